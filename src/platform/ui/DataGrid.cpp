/*
 * A table view that shows a data set through a TableModel it makes for each data source, and keeps
 * the view's current row and the data set's record in step in both directions. followDataSet moves
 * the view to the data set's record, and moveDataSet moves the data set to the row the user
 * picked; m_syncing stops either move from setting off the other. Choice and lookup columns are
 * edited with ChoiceDelegate's combo box, and open editors are committed when the data set sends
 * updateRecord.
 */
#include "DataGrid.h"

#include "Dialogs.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyledItemDelegate>

namespace ui {

namespace {

// Choice and lookup columns are edited in a drop-down list: the values offered, or the lookup's
// rows by their shown field, writing their key.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static const data::TableModel::Column* columnOf(const QModelIndex& index)
    {
        auto* model = qobject_cast<const data::TableModel*>(index.model());
        return model ? model->columnAt(index.column()) : nullptr;
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const data::TableModel::Column* c = columnOf(index);
        // Columns of any other kind get the default editor.
        if (!c || (c->kind != data::TableModel::Column::Kind::Choice && c->kind != data::TableModel::Column::Kind::Lookup))
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("choiceEditor"));
        if (c->kind == data::TableModel::Column::Kind::Choice) {
            // The leading empty item holds a null value, which lets the user clear the field.
            combo->addItem(QString(), QVariant());
            for (const QString& choice : c->choices)
                combo->addItem(choice, choice);
        } else if (data::DataSet* lookup = c->lookup; lookup && lookup->active()) {
            combo->addItem(QString(), QVariant());
            const int key = lookup->fieldIndex(c->lookupKey);
            const int shown = lookup->fieldIndex(c->lookupDisplay);
            // If either lookup field is unknown, only the blank item is offered.
            for (int r = 0; key >= 0 && shown >= 0 && r < lookup->recordCount(); ++r)
                combo->addItem(data::displayText(lookup->valueAt(r, shown)), lookup->valueAt(r, key));
        }
        return combo;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = qobject_cast<QComboBox*>(editor);
        if (!combo || !columnOf(index))
            return QStyledItemDelegate::setEditorData(editor, index);
        const QVariant value = index.data(Qt::EditRole);
        int found = 0;
        for (int i = 1; i < combo->count(); ++i) {
            // Values are compared as strings, so a stored 3 matches item data "3"; when several
            // items match, the last one is chosen, and when none matches the blank item at index 0
            // is.
            if (combo->itemData(i).toString() == value.toString())
                found = i;
        }
        combo->setCurrentIndex(found);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* combo = qobject_cast<QComboBox*>(editor);
        if (!combo || !columnOf(index))
            return QStyledItemDelegate::setModelData(editor, model, index);
        // Choosing the blank item writes a null value.
        const QVariant chosen = combo->currentData();
        model->setData(index, chosen, Qt::EditRole);
    }
};

} // namespace

void moveToRecord(QWidget* grid, data::DataSet& dataSet, int row)
{
    try {
        // An aborted move is ignored and any other error is shown; in both cases the data set
        // keeps its record.
        dataSet.moveTo(row);
    } catch (const data::AbortError&) {
    } catch (const std::exception& e) {
        showException(grid->window(), QString::fromUtf8(e.what()));
    }
}

DataGrid::DataGrid(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new ChoiceDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed starts editing as soon as a key is typed on a cell.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    // Each row is 6 pixels taller than a line of text, and the row header is kept to a 12-pixel
    // strip.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(12);
    horizontalHeader()->setStretchLastSection(true);
}

void DataGrid::setDataSource(data::DataSource* source)
{
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    m_source = source;
    data::DataSet* ds = source ? source->dataSet() : nullptr;
    // A new model is made for each data set, and the grid is left with no model when the source
    // has no data set.
    delete m_model;
    m_model = nullptr;
    if (!ds) {
        setModel(nullptr);
        return;
    }
    m_model = new data::TableModel(ds, this);
    setModel(m_model);
    // Each heading shows whole.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        for (int c = 0; c < m_model->columnCount(); ++c) {
            const int needed = fontMetrics().horizontalAdvance(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 24;
            if (columnWidth(c) < needed)
                setColumnWidth(c, needed);
        }
    });
    m_links << connect(ds, &data::DataSet::currentChanged, this, &DataGrid::followDataSet)
            << connect(ds, &data::DataSet::rowsChanged, this, &DataGrid::followDataSet)
            << connect(ds, &data::DataSet::updateRecord, this, &DataGrid::commitEditor)
            << connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                       [this](const QModelIndex& current) { moveDataSet(current); });
    followDataSet();
}

void DataGrid::setColumns(const QList<data::TableModel::Column>& columns)
{
    // Without a model there are no columns to set, and only the sync is run.
    if (m_model)
        m_model->setColumns(columns);
    followDataSet();
}

void DataGrid::commitEditor()
{
    // commitData writes each visible editor's contents into the model, so a value still being
    // edited is written before the record is posted.
    if (state() != QAbstractItemView::EditingState)
        return;
    for (QWidget* editor : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (editor->isVisible())
            commitData(editor);
    }
}

void DataGrid::cancelEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    for (QWidget* editor : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (editor->isVisible())
            closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

void DataGrid::focusFirstCell()
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !m_model || ds->recNo() < 0)
        return;
    // If no cell of the row is editable, column 0 is used.
    int column = 0;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_model->flags(m_model->index(ds->recNo(), c)) & Qt::ItemIsEditable) {
            column = c;
            break;
        }
    }
    setFocus(Qt::OtherFocusReason);
    // The data set is already on this row, so m_syncing keeps moveDataSet from acting on the
    // change.
    m_syncing = true;
    setCurrentIndex(m_model->index(ds->recNo(), column));
    m_syncing = false;
}

void DataGrid::followDataSet()
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    // The row bound matters because the model can hold fewer rows than the data set while a change
    // is still arriving.
    if (m_syncing || !ds || !m_model || !ds->active() || ds->recNo() < 0 || ds->recNo() >= m_model->rowCount())
        return;
    const QModelIndex now = currentIndex();
    // If the view is already on the data set's row, its column is left as it is.
    if (now.isValid() && now.row() == ds->recNo())
        return;
    m_syncing = true;
    setCurrentIndex(m_model->index(ds->recNo(), now.isValid() ? now.column() : 0));
    m_syncing = false;
}

void DataGrid::moveDataSet(const QModelIndex& current)
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (m_syncing || !ds || !ds->active() || !current.isValid() || current.row() == ds->recNo())
        return;
    m_syncing = true;
    moveToRecord(this, *ds, current.row());
    m_syncing = false;
    // After a refused or aborted move the view is taken back to the data set's record: if a click
    // on row 5 is refused while the record is 2, the view returns to row 2.
    followDataSet();
}

} // namespace ui
