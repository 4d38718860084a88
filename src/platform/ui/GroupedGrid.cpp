/*
 * Shows a data set's records as a tree: one level of group rows per group column and a leaf per
 * record, with the current item kept in step with the data set's cursor both ways. m_records holds
 * each record's leaf at the record's row, so a row number reaches its item without a search, and
 * each leaf stores row + 1 under RecordRole to lead back. m_syncing is raised while the tree or
 * the cursor is moved here, so the signal that each move fires is not answered with a move the
 * other way.
 */
#include "GroupedGrid.h"

#include "DataGrid.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"

#include <QHeaderView>

namespace ui {

namespace {
constexpr int RecordRole = Qt::UserRole + 1;
}

GroupedGrid::GroupedGrid(QWidget* parent) : QTreeWidget(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { moveDataSet(current); });
}

int GroupedGrid::recordOf(const QTreeWidgetItem* item)
{
    // Rows are stored plus one, so a group item, which has no RecordRole, reads as 0 and gives -1,
    // while row 0 is stored as 1.
    return item ? item->data(0, RecordRole).toInt() - 1 : -1;
}

void GroupedGrid::setDataSource(data::DataSource* source)
{
    // Connections to the previous data set are dropped before the new ones are made.
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    m_source = source;
    if (data::DataSet* ds = source ? source->dataSet() : nullptr) {
        m_links << connect(ds, &data::DataSet::rowsChanged, this, &GroupedGrid::rebuild)
                << connect(ds, &data::DataSet::rowsAppended, this, &GroupedGrid::rebuild)
                << connect(ds, &data::DataSet::stateChanged, this, [this, ds] {
                       // A state change that changed the record count needs a rebuild; otherwise
                       // only the current record's texts are refreshed.
                       if (ds->recordCount() != m_records.size())
                           rebuild();
                       else
                           updateCurrent();
                   })
                << connect(ds, &data::DataSet::fieldChanged, this, &GroupedGrid::updateCurrent)
                << connect(ds, &data::DataSet::currentChanged, this, &GroupedGrid::followDataSet);
    }
    rebuild();
}

void GroupedGrid::setLayout(const QList<data::TableModel::Column>& groups, const QList<data::TableModel::Column>& columns)
{
    m_groups = groups;
    m_columns = columns;
    QStringList titles;
    for (const auto& c : columns)
        titles << (c.title.isEmpty() ? c.field : c.title);
    setColumnCount(int(titles.size()));
    setHeaderLabels(titles);
    rebuild();
}

void GroupedGrid::rebuild()
{
    // clear and the adding of items change the current item; with the flag raised, those changes
    // do not move the data set.
    m_syncing = true;
    clear();
    m_records.clear();
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (ds && ds->active()) {
        QHash<QString, QTreeWidgetItem*> groups; // by the path of group values
        for (int row = 0; row < ds->recordCount(); ++row) {
            QTreeWidgetItem* parent = nullptr;
            QString path;
            for (const data::TableModel::Column& level : m_groups) {
                const int f = ds->fieldIndex(level.field);
                const QString value = f >= 0 ? data::displayText(ds->valueAt(row, f)) : QString();
                // A separator after each value keeps paths apart: values "a","bc" and "ab","c"
                // would otherwise both give "abc".
                path += value + QChar(0x1f);
                // A reference into the hash, so a new group item is stored under its path in the
                // same step.
                QTreeWidgetItem*& group = groups[path];
                if (!group) {
                    const QString caption = (level.title.isEmpty() ? level.field : level.title) + QStringLiteral(": ") + value;
                    group = parent ? new QTreeWidgetItem(parent, {caption}) : new QTreeWidgetItem(this, {caption});
                    group->setFirstColumnSpanned(true);
                    QFont bold = font();
                    bold.setBold(true);
                    group->setFont(0, bold);
                    group->setExpanded(true);
                }
                parent = group;
            }
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
            item->setData(0, RecordRole, row + 1);
            m_records << item;
            for (int c = 0; c < m_columns.size(); ++c) {
                const int f = ds->fieldIndex(m_columns[c].field);
                const QVariant v = f >= 0 ? ds->valueAt(row, f) : QVariant();
                item->setText(c, data::displayText(v));
                if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int)
                    item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
            }
        }
        expandAll();
    }
    m_syncing = false;
    // Puts the new tree on the data set's current record.
    followDataSet();
}

void GroupedGrid::updateCurrent()
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->active() || ds->recNo() < 0 || ds->recNo() >= m_records.size())
        return;
    // Only this record's texts change; its place among the groups stays as built.
    QTreeWidgetItem* item = m_records[ds->recNo()];
    for (int c = 0; c < m_columns.size(); ++c)
        item->setText(c, data::displayText(ds->value(m_columns[c].field)));
}

void GroupedGrid::followDataSet()
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (m_syncing || !ds || !ds->active() || ds->recNo() < 0 || ds->recNo() >= m_records.size())
        return;
    m_syncing = true;
    setCurrentItem(m_records[ds->recNo()]);
    m_syncing = false;
}

void GroupedGrid::moveDataSet(QTreeWidgetItem* item)
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    const int row = recordOf(item);
    if (m_syncing || !ds || !ds->active() || row < 0 || row == ds->recNo())
        return;
    m_syncing = true;
    // The currentChanged this move fires is ignored while m_syncing is up; followDataSet then puts
    // the tree on the data set's record, which is still the old one if moveToRecord kept the
    // cursor.
    moveToRecord(this, *ds, row);
    m_syncing = false;
    followDataSet();
}

} // namespace ui
