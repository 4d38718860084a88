/*
 * Fills a tree with one row per visible pipeline of a report and one draggable child row per field
 * of its data set, and turns a dragged field into the design canvas's field MIME data. load
 * rebuilds the tree from scratch and returns the same pipelines and field names for the caller to
 * keep. A pipeline without a data set, or whose data set fails to open, gets a red row holding the
 * reason and no fields. Every row stores the pipeline's user name under PipelineRole, and field
 * rows also store the field's column name under FieldRole, which mimeData reads back.
 */
#include "DataView.h"

#include "DesignCanvas.h"
#include "platform/dataset/DataSet.h"
#include "platform/report/Report.h"

#include <QHeaderView>

namespace report::designer {

namespace {
// Item data roles; FieldRole stays empty on pipeline and error rows, which is how mimeData skips
// them.
constexpr int PipelineRole = Qt::UserRole;
constexpr int FieldRole = Qt::UserRole + 1;
} // namespace

DataView::DataView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("dataView"));
    setHeaderLabel(QStringLiteral("Dados"));
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setToolTip(QStringLiteral("Arraste um campo para uma banda para criar um campo de dados ligado a ele."));
}

QList<DataViewPipeline> DataView::load(Report* report)
{
    clear();
    QList<DataViewPipeline> view;
    if (!report)
        return view;
    for (Pipeline* pipeline : report->pipelines()) {
        if (!pipeline->visible())
            continue;
        DataViewPipeline entry;
        entry.userName = pipeline->userName();
        QString error;
        // No data source, or one without a data set, ends in the error row below.
        data::DataSet* ds = pipeline->dataSource() ? pipeline->dataSource()->dataSet() : nullptr;
        if (!ds) {
            error = QStringLiteral("O pipeline não tem conjunto de dados.");
        } else if (ds->fields().isEmpty()) {
            // The columns are known once the data set has been opened; it is closed again if it
            // was closed, so the report opens it as it always does.
            const bool wasActive = ds->active();
            try {
                // Opening is only needed to learn the columns; a data set that was already open
                // stays open.
                ds->open();
                if (!wasActive)
                    ds->close();
            } catch (const std::exception& e) {
                // The exception's message becomes the text of the red row, and the pipeline gets
                // no field rows.
                error = QString::fromStdString(e.what());
            }
        }
        if (ds && error.isEmpty()) {
            // The names listed and dragged are those data::ColumnName gives for each field, not
            // the raw field names.
            for (const data::Field& f : ds->fields())
                entry.fields << data::ColumnName(*ds, f.name);
        }
        auto* top = new QTreeWidgetItem(this, {entry.userName});
        // Pipeline rows are enabled but neither selectable nor draggable, so only fields can be
        // dragged.
        top->setFlags(Qt::ItemIsEnabled);
        top->setData(0, PipelineRole, entry.userName);
        if (!error.isEmpty()) {
            auto* item = new QTreeWidgetItem(top, {error});
            item->setFlags(Qt::ItemIsEnabled);
            item->setForeground(0, Qt::red);
            item->setToolTip(0, error);
        }
        for (const QString& field : entry.fields) {
            auto* item = new QTreeWidgetItem(top, {field});
            // Field rows are the only selectable and draggable ones.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            item->setData(0, PipelineRole, entry.userName);
            item->setData(0, FieldRole, field);
        }
        view << entry;
    }
    expandAll();
    return view;
}

QStringList DataView::mimeTypes() const
{
    return {DesignCanvas::fieldMimeType()};
}

QMimeData* DataView::mimeData(const QList<QTreeWidgetItem*>& items) const
{
    for (QTreeWidgetItem* item : items) {
        const QString field = item->data(0, FieldRole).toString();
        // The first dragged row that holds a field wins; with none, returning null starts no drag.
        if (!field.isEmpty())
            return DesignCanvas::fieldMimeData(item->data(0, PipelineRole).toString(), field);
    }
    return nullptr;
}

} // namespace report::designer
