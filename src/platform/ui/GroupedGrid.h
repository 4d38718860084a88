#pragma once

#include "platform/dataset/TableModel.h"

#include <QPointer>
#include <QTreeWidget>

namespace data {
class DataSource;
}

namespace ui {

// A read-only grid over a data source whose rows sit under group rows: one level per group
// field, in the order the rows come. The current record follows the cursor and moves it.
class GroupedGrid : public QTreeWidget {
    Q_OBJECT
public:
    explicit GroupedGrid(QWidget* parent = nullptr);

    void setDataSource(data::DataSource* source);
    // The group fields with their captions, outermost first, and the columns of each record.
    void setLayout(const QList<data::TableModel::Column>& groups, const QList<data::TableModel::Column>& columns);

    // The record row of an item; -1 for a group row.
    static int recordOf(const QTreeWidgetItem* item);

private:
    void rebuild();
    void updateCurrent();
    void followDataSet();
    void moveDataSet(QTreeWidgetItem* item);

    QPointer<data::DataSource> m_source;
    QList<QMetaObject::Connection> m_links;
    QList<data::TableModel::Column> m_groups;
    QList<data::TableModel::Column> m_columns;
    QList<QTreeWidgetItem*> m_records; // the item of each record row
    bool m_syncing = false;
};

} // namespace ui
