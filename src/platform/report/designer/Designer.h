#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

namespace report {
class Report;
}

namespace report::designer {

class DesignDocument;

// The end-user report designer, "Gerador de Relatórios": a page with rulers and zoom showing
// the bands of the report's layout, a tool bar to place each kind of object, the data view of
// the report's visible pipelines and their fields, a property panel, preview with live data and
// print to file. It edits report()->layout() through its DesignDocument; the report's pipelines
// give the data view (each pipeline's data set is opened to read its columns).
class Designer : public QDialog {
    Q_OBJECT
public:
    explicit Designer(QWidget* parent = nullptr);
    ~Designer() override;

    // The report whose layout is designed; the layout is read at once.
    void setReport(Report* report);
    Report* report() const { return m_report; }
    DesignDocument& document() const { return *m_document; }

    // The layout was changed since it was loaded or last saved.
    bool modified() const;
    // Writes the designed layout into the report (report()->layout()) and marks it saved.
    void applyToReport();

    // Saving to a file ("Salvar como arquivo") allowed.
    bool allowSaveToFile = true;

    // The close handler, as the program's windows have: action false keeps the designer open.
    std::function<void(Designer& designer, bool& close)> OnClose;

    // Preview of the designed layout with live data: by default the preview window, modally.
    // Tests replace it.
    std::function<void(Report& report)> showPreview;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QPointer<Report> m_report;
    DesignDocument* m_document;
};

} // namespace report::designer
