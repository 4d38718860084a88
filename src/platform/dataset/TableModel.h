#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include "DataSet.h"

#include <functional>

namespace data {

class DataSet;

// Shows a data set in a grid: one row per record, one column per visible field, headings from
// the display labels. Editing a cell edits that record (posted when the cursor leaves it).
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TableModel(DataSet* dataSet, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The data set's next packet, when it fetches in packets. The grid asks for it from its
    // own events, so a failure goes to onFetchError (the window shows it).
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    std::function<void(const QString& message)> onFetchError;

    // Columns chosen by the window: the field (any letter case), its heading (empty: the
    // field's display name) and whether it is read-only (painted as the program's read-only
    // cells: black Verdana on white). Without a choice every visible field is a column.
    struct Column {
        enum class Kind { Text, Check, Choice, Lookup };
        QString field;
        QString title;
        bool readOnly = false;
        Kind kind = Kind::Text;
        QStringList choices = {};          // Choice: the values offered
        QPointer<DataSet> lookup = {};     // Lookup: the rows offered; the value is their key
        QString lookupKey = {};
        QString lookupDisplay = {};        // the lookup field shown for a value
    };
    void setColumns(const QList<Column>& columns);
    // The window's column of a grid column, if columns were chosen.
    const Column* columnAt(int column) const;
    // Locks or unlocks a chosen column (painted as read-only while locked).
    void setColumnReadOnly(const QString& field, bool readOnly);
    // The text a lookup column shows for a value.
    QString lookupText(const Column& column, const QVariant& value) const;

    // The data set field shown in a column.
    int fieldOf(int column) const;
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

private:
    void rebuild();
    bool columnReadOnly(int column) const;

    QPointer<DataSet> m_dataSet;
    QList<int> m_columns;
    QList<Column> m_chosen;
    QList<int> m_chosenOf; // the chosen column of each column
    bool m_readOnly = false;
};

} // namespace data
