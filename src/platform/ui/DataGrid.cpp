#include "DataGrid.h"

#include "Dialogs.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"

#include <QHeaderView>

namespace ui {

DataGrid::DataGrid(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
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
    delete m_model;
    m_model = nullptr;
    if (!ds) {
        setModel(nullptr);
        return;
    }
    m_model = new data::TableModel(ds, this);
    setModel(m_model);
    m_links << connect(ds, &data::DataSet::currentChanged, this, &DataGrid::followDataSet)
            << connect(ds, &data::DataSet::rowsChanged, this, &DataGrid::followDataSet)
            << connect(ds, &data::DataSet::updateRecord, this, &DataGrid::commitEditor)
            << connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                       [this](const QModelIndex& current) { moveDataSet(current); });
    followDataSet();
}

void DataGrid::setColumns(const QList<data::TableModel::Column>& columns)
{
    if (m_model)
        m_model->setColumns(columns);
    followDataSet();
}

void DataGrid::commitEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    for (QWidget* editor : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (editor->isVisible())
            commitData(editor);
    }
}

void DataGrid::focusFirstCell()
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !m_model || ds->recNo() < 0)
        return;
    int column = 0;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_model->flags(m_model->index(ds->recNo(), c)) & Qt::ItemIsEditable) {
            column = c;
            break;
        }
    }
    setFocus(Qt::OtherFocusReason);
    m_syncing = true;
    setCurrentIndex(m_model->index(ds->recNo(), column));
    m_syncing = false;
}

void DataGrid::followDataSet()
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (m_syncing || !ds || !m_model || !ds->active() || ds->recNo() < 0 || ds->recNo() >= m_model->rowCount())
        return;
    const QModelIndex now = currentIndex();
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
    try {
        ds->moveTo(current.row());
    } catch (const data::AbortError&) {
    } catch (const std::exception& e) {
        showException(window(), QString::fromUtf8(e.what()));
    }
    m_syncing = false;
    followDataSet();
}

} // namespace ui
