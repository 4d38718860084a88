#pragma once

#include "platform/dataset/TableModel.h"

#include <QPointer>
#include <QTableView>

namespace data {
class DataSource;
}

namespace ui {

// A grid's click moves the data set's cursor to the row: a pending change that cannot be
// posted is shown (over the grid's window) and the cursor stays.
void moveToRecord(QWidget* grid, data::DataSet& dataSet, int row);

// A grid over a data source: one row per record, its current row following the data set's
// cursor and moving it. A cell still being typed into is written into its record when the data
// set is about to post, so a save from a button never loses it.
class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);

    void setDataSource(data::DataSource* source);
    data::DataSource* dataSource() const { return m_source; }
    data::TableModel* tableModel() const { return m_model; }
    void setColumns(const QList<data::TableModel::Column>& columns);

    // Writes an open cell editor's text into the record.
    void commitEditor();
    bool editorOpen() const { return state() == QAbstractItemView::EditingState; }
    // Closes an open cell editor without writing its text.
    void cancelEditor();
    // Moves the cell cursor to the first editable cell of the current record.
    void focusFirstCell();

private:
    void followDataSet();
    void moveDataSet(const QModelIndex& current);

    QPointer<data::DataSource> m_source;
    data::TableModel* m_model = nullptr;
    QList<QMetaObject::Connection> m_links;
    bool m_syncing = false;
};

} // namespace ui
