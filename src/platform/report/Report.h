#pragma once

#include "Layout.h"
#include "Pipeline.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

class QPainter;
class QPrinter;

namespace report {

// One thing drawn on a page, in millimetres from the page's top left.
struct DrawItem {
    enum class Kind { Text, Line, Rect, Image };
    Kind kind = Kind::Text;
    QRectF rect;
    QString text;
    Font font;
    int alignment = Qt::AlignLeft;
    bool wordWrap = false;
    double penWidth = 0.3;
    QColor penColor = Qt::black;
    LineStyle lineStyle = LineStyle::Solid;
    bool keepAspect = false; // image: in its proportions, centred in the box
    bool filled = false;
    QColor fillColor;
    QImage image;
    bool needsPageCount = false; // text filled in when the page is drawn ("page N of M")
    SystemVariable variable = SystemVariable::PageNumber;
    QString component; // the layout component it came from
    BandType band = BandType::Detail;
};

struct Page {
    int number = 0;
    QSizeF size; // millimetres
    QList<DrawItem> items;
};

// A kind of file a report is saved as: the name the user picks, the file dialog's filter and the
// suffix a file of that kind ends with.
struct ExportFormat {
    QString name;
    QString filter;
    QString suffix;
};

// Millimetres a text in the font needs on one line (its longest line), as the engine draws an
// object that fits its text.
double textWidth(const Font& font, const QString& text);
// The largest part of the box with the proportions of the size, centred in it (an image that
// keeps its proportions).
QRectF aspectRect(const QRectF& box, const QSizeF& size);

// Every kind of file Report::exportTo writes, PDF first.
QList<ExportFormat> exportFormats();

// A report: a layout, the pipelines it reads by user name, and the pages it generates.
class Report : public QObject {
    Q_OBJECT
public:
    explicit Report(QObject* parent = nullptr);

    Layout& layout() { return m_layout; }
    void setLayout(const Layout& layout) { m_layout = layout; }

    // Pipelines are found by user name (without regard to case) among those added and the
    // children of the pipeline owner.
    void addPipeline(Pipeline* pipeline);
    void setPipelineOwner(QObject* owner) { m_pipelineOwner = owner; }
    Pipeline* findPipeline(const QString& userName) const;
    // Every pipeline the report can find: those added, then the owner's children.
    QList<Pipeline*> pipelines() const;

    // Template storage: the layout is read from and written to the record of the storage
    // pipeline whose name field equals the layout name.
    struct Template {
        QString nameField = QStringLiteral("DESCRICAO");
        QString templateField = QStringLiteral("MODELO");
        QPointer<Pipeline> storage;
        QString layoutName;
        bool textFormat = true;
    };
    Template& reportTemplate() { return m_template; }
    void newLayout() { m_layout = Layout(); }
    void loadFromDatabase();
    void saveToDatabase();

    bool allowPrintToArchive = true;
    bool allowPrintToFile = true;
    bool cachePages = true;
    int passes = 1;
    // "Screen" or "Printer".
    QString deviceType = QStringLiteral("Screen");

    // Runs the layout over the pipelines and keeps the pages.
    void generate();
    const QList<Page>& pages() const { return m_pages; }
    int pageCount() const { return int(m_pages.size()); }

    // Draws a page at the painter's resolution (dots per millimetre).
    void paintPage(QPainter& painter, int pageIndex, double dotsPerMm) const;
    QImage renderPage(int pageIndex, double dpi) const;
    // Prints pages (0-based, inclusive) on a printer already set up.
    void printPages(QPrinter& printer, int from, int to) const;
    void exportPdf(const QString& path) const;
    // The table exports head their columns with the captions of the page header band (the fields'
    // names when it has none); a column is the room of a data field of the detail band.
    // CSV: one line per detail row, the values of its groups in the first columns.
    void exportCsv(const QString& path) const;
    // HTML and Excel: the main layout's bands in order, one row each (group headings, detail rows,
    // group totals, the summary), every text under the column it stands in on the page; the title
    // is the layout's name, else the stored layout's name.
    void exportHtml(const QString& path) const;
    // Numbers and dates are typed cells in the display format of their component.
    void exportXlsx(const QString& path) const;
    // One image per page at 150 dpi; with several pages "name.png" gives name_1.png, name_2.png...
    // Returns the files written.
    QStringList exportPng(const QString& path) const;
    // Each page's texts in reading order, pages separated by a form feed, in UTF-8.
    void exportText(const QString& path) const;
    // Writes the file of the kind the suffix names (one of exportFormats()). Images and text
    // generate the pages first when there are none; a PDF is then written page by page as they are
    // laid out, without keeping them (pages() stays empty), and the main data set, when the PDF
    // opens it, is read forward only and closed again; the tables read the data themselves.
    void exportTo(const QString& path, const QString& suffix);
    // "Printer": the print dialog through the dialogs service, then the chosen pages.
    bool printWithDialog(QWidget* parent);

    // The text of a page's item as drawn.
    QString itemText(const DrawItem& item, int pageIndex) const;

private:
    // Lays the pages out and writes each to the PDF at once.
    void writePdf(const QString& path);
    QString exportTitle() const;

    Layout m_layout;
    QList<QPointer<Pipeline>> m_pipelines;
    QPointer<QObject> m_pipelineOwner;
    Template m_template;
    QList<Page> m_pages;
};

} // namespace report
