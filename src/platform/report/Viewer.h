#pragma once

#include <QPointer>
#include <QScrollArea>

class QLabel;

namespace report {

class Report;

// Shows a report's pages one at a time, zoomed, and prints it.
class Viewer : public QScrollArea {
    Q_OBJECT
public:
    enum class ZoomSetting { PageWidth, WholePage, Percentage };

    explicit Viewer(QWidget* parent = nullptr);

    void setReport(Report* report);
    Report* report() const { return m_report; }

    int currentPage() const { return m_page; } // 1-based; 0 without pages
    int pageCount() const;
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void gotoPage(int page); // out of range: the nearest page

    ZoomSetting zoomSetting() const { return m_zoomSetting; }
    void setZoomSetting(ZoomSetting setting);
    void setZoomPercentage(int percent);
    int zoomPercentage() const; // the effective percentage

    QString statusText() const { return m_status; }

    // Generates the pages again and shows the first one.
    void printToDevices();
    // Prints through the print dialog, from the page on view; then back to the screen.
    void print();

signals:
    void pageChanged(int page);
    void statusChanged(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPage(int page);
    void render();
    void setStatus(const QString& text);

    QPointer<Report> m_report;
    QLabel* m_canvas;
    int m_page = 0;
    ZoomSetting m_zoomSetting = ZoomSetting::PageWidth;
    int m_percent = 100;
    QString m_status;
};

} // namespace report
