#pragma once

#include <QDialog>
#include <QPointer>

#include "platform/report/Layout.h"
#include "platform/report/Report.h"

#include <functional>
#include <memory>

class QAction;

namespace report {
class Report;
}

namespace report::designer {

class DesignDocument;
struct ObjectRef;
class DesignCanvas;
class DataView;
class PropertyPanel;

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
    // Runs after "Salvar" has written the layout into the report: the owner stores it.
    std::function<void(Designer& designer)> OnSave;

    // Preview of the designed layout with live data: by default the preview window, modally.
    // Tests replace it.
    std::function<void(Report& report)> showPreview;

    // The window's parts.
    DesignCanvas* canvas() const;
    DataView* dataView() const;
    PropertyPanel* propertyPanel() const;
    // The tool bar's action of that object name ("placeLabel", "undo", "preview", ...).
    QAction* action(const QString& name) const;

    // Preview: the designed layout run over the report's pipelines, shown by showPreview.
    void preview();
    // Print to file: the file chosen through the dialogs service, written in the format of its
    // extension.
    void printToFile();
    // Adds a band of the type; a group band asks for its field among the data view's fields.
    void addBand(BandType type);
    // Designs the layout of the sub-report in a designer of its own, over the same pipelines;
    // what it holds when closed replaces the sub-report's layout in one step.
    void designSubReport(ObjectRef ref);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    struct Parts;
    void buildToolBars();
    void updateActions();
    // The zoom at which the page's width fills the view.
    int pageWidthZoom() const;
    // The report with the designed layout, generated; false (after saying why) when it fails.
    bool generate();

    QPointer<Report> m_report;
    DesignDocument* m_document;
    std::unique_ptr<Parts> m_parts;
};

} // namespace report::designer
