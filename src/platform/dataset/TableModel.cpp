/*
 * Adapts a DataSet to Qt item views. Rows are the data set's records, and columns are either the
 * chosen Column list or, when none is set, each visible field. m_columns maps a view column to a
 * field index, and m_chosenOf maps it to its entry in m_chosen; rebuild recomputes both inside a
 * model reset. Data set signals keep the view in step, and edits move the data set to the edited
 * row before writing.
 */
#include "TableModel.h"

#include "DataSet.h"
#include "Field.h"

#include <QBrush>
#include <QDateTime>
#include <QFont>
#include <QLocale>

namespace data {

TableModel::TableModel(DataSet* dataSet, QObject* parent) : QAbstractTableModel(parent), m_dataSet(dataSet)
{
    rebuild();
    connect(dataSet, &DataSet::rowsChanged, this, &TableModel::rebuild);
    // When the record count no longer matches the view's row count, a reset is needed. Otherwise
    // every cell is marked changed so the view repaints it.
    connect(dataSet, &DataSet::stateChanged, this, [this] {
        if (m_dataSet && m_dataSet->recordCount() != rowCount())
            rebuild();
        else if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    });
    // The begin and end calls bracket an append, so each rowsAboutToBeAppended must be followed by
    // rowsAppended before the model is queried.
    connect(dataSet, &DataSet::rowsAboutToBeAppended, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(dataSet, &DataSet::rowsAppended, this, [this] { endInsertRows(); });
    // Only the current record's cell is refreshed, because the signal carries just the field and
    // the row comes from recNo. A field that is not shown, or no current record, changes nothing.
    connect(dataSet, &DataSet::fieldChanged, this, [this](int field) {
        const int col = int(m_columns.indexOf(field));
        const int row = m_dataSet->recNo();
        if (col >= 0 && row >= 0)
            emit dataChanged(index(row, col), index(row, col));
    });
}

// Chosen columns whose field the data set lacks are skipped, which keeps m_columns and m_chosenOf
// the same length. For example, chosen [A, X, B] with no field X gives two columns mapped to
// chosen entries 0 and 2. Without chosen columns m_chosenOf stays empty, and columnAt returns
// null.
void TableModel::rebuild()
{
    beginResetModel();
    m_columns.clear();
    m_chosenOf.clear();
    if (m_dataSet && !m_chosen.isEmpty()) {
        for (int c = 0; c < m_chosen.size(); ++c) {
            const int field = m_dataSet->fieldIndex(m_chosen[c].field);
            if (field >= 0) {
                m_columns << field;
                m_chosenOf << c;
            }
        }
    } else if (m_dataSet) {
        for (int i = 0; i < m_dataSet->fields().size(); ++i) {
            if (m_dataSet->fields()[i].visible)
                m_columns << i;
        }
    }
    endResetModel();
}

bool TableModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_dataSet && m_dataSet->active() && m_dataSet->canFetchMore();
}

void TableModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // The view triggers fetching, so exceptions are caught here. They go to onFetchError when it
    // is set, and to the warning log otherwise.
    try {
        m_dataSet->fetchMore();
    } catch (const std::exception& e) {
        if (onFetchError)
            onFetchError(QString::fromUtf8(e.what()));
        else
            qWarning("%s", e.what());
    }
}

void TableModel::setColumns(const QList<Column>& columns)
{
    m_chosen = columns;
    rebuild();
}

int TableModel::fieldOf(int column) const
{
    return m_columns.value(column, -1);
}

int TableModel::rowCount(const QModelIndex& parent) const
{
    // An inactive data set shows no rows, whatever its record count.
    return parent.isValid() || !m_dataSet || !m_dataSet->active() ? 0 : m_dataSet->recordCount();
}

int TableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_dataSet)
        return {};
    const QVariant v = m_dataSet->valueAt(index.row(), m_columns[index.column()]);
    const Column* chosen = columnAt(index.column());
    const Column::Kind kind = chosen ? chosen->kind : Column::Kind::Text;
    // Check columns show only a box, with no text. The box is checked only when the value converts
    // to 1.
    if (kind == Column::Kind::Check && (role == Qt::DisplayRole || role == Qt::EditRole))
        return {};
    if (kind == Column::Kind::Lookup && role == Qt::DisplayRole)
        return lookupText(*chosen, v);
    switch (role) {
    case Qt::CheckStateRole:
        if (kind == Column::Kind::Check)
            return v.toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DisplayRole:
        if (v.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            return dt.time() == QTime(0, 0) ? QLocale().toString(dt.date(), QLocale::ShortFormat)
                                            : QLocale().toString(dt, QLocale::ShortFormat);
        }
        if (v.typeId() == QMetaType::Double)
            return QLocale().toString(v.toDouble(), 'g', 15);
        if (v.typeId() == QMetaType::QByteArray)
            return QStringLiteral("(Binary)");
        return v;
    case Qt::EditRole:
        return v;
    case Qt::BackgroundRole:
        // Read-only chosen columns get a fixed colour and font; other cells leave these roles to
        // the view.
        if (columnReadOnly(index.column()))
            return QBrush(Qt::white);
        return {};
    case Qt::ForegroundRole:
        if (columnReadOnly(index.column()))
            return QBrush(Qt::black);
        return {};
    case Qt::FontRole:
        if (columnReadOnly(index.column()))
            return QFont(QStringLiteral("Verdana"), 8);
        return {};
    case Qt::TextAlignmentRole:
        // Only Double and Int values align right; other integer types such as LongLong keep the
        // default alignment.
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_dataSet && section < m_columns.size()) {
        // A chosen column's non-empty title wins over the field's display name. Without chosen
        // columns m_chosenOf is empty, so the field name is used.
        if (section < m_chosenOf.size() && !m_chosen[m_chosenOf[section]].title.isEmpty())
            return m_chosen[m_chosenOf[section]].title;
        return m_dataSet->fields()[m_columns[section]].displayName();
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const Column* chosen = columnAt(index.column());
    const bool check = chosen && chosen->kind == Column::Kind::Check;
    // A Check column accepts only CheckStateRole, and other columns accept only EditRole. Both the
    // model-wide and the per-column read-only flags refuse the write.
    if (!index.isValid() || role != (check ? Qt::CheckStateRole : Qt::EditRole) || m_readOnly
        || columnReadOnly(index.column()) || !m_dataSet)
        return false;
    // Values are written through the current record, so the data set first moves to the edited row
    // and enters edit state if it is browsing. A check box stores 1 for Checked and 0 otherwise.
    m_dataSet->moveTo(index.row());
    if (m_dataSet->state() == DataSet::State::Browse)
        m_dataSet->edit();
    if (check)
        m_dataSet->setValue(m_columns[index.column()], value.toInt() == Qt::Checked ? 1 : 0);
    else
        m_dataSet->setValue(m_columns[index.column()], value);
    return true;
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!m_readOnly && !columnReadOnly(index.column())) {
        const Column* chosen = columnAt(index.column());
        f |= chosen && chosen->kind == Column::Kind::Check ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    }
    return f;
}

const TableModel::Column* TableModel::columnAt(int column) const
{
    return column >= 0 && column < m_chosenOf.size() ? &m_chosen[m_chosenOf[column]] : nullptr;
}

void TableModel::setColumnReadOnly(const QString& field, bool readOnly)
{
    // Only chosen columns that are shown are searched, and names are matched ignoring case. A
    // changed column repaints all its rows.
    for (int c = 0; c < m_chosenOf.size(); ++c) {
        Column& column = m_chosen[m_chosenOf[c]];
        if (column.field.compare(field, Qt::CaseInsensitive) == 0 && column.readOnly != readOnly) {
            column.readOnly = readOnly;
            if (rowCount() > 0)
                emit dataChanged(index(0, c), index(rowCount() - 1, c));
        }
    }
}

// Scans the lookup data set's loaded records in order and compares keys as text, so a key stored
// as 5 matches one stored as '5'. The first match's display field is formatted with displayText.
// No match, a missing field, a null value or an inactive lookup all give empty text.
QString TableModel::lookupText(const Column& column, const QVariant& value) const
{
    DataSet* lookup = column.lookup;
    if (!lookup || !lookup->active() || value.isNull() || !value.isValid())
        return {};
    const int key = lookup->fieldIndex(column.lookupKey);
    const int shown = lookup->fieldIndex(column.lookupDisplay);
    if (key < 0 || shown < 0)
        return {};
    for (int r = 0; r < lookup->recordCount(); ++r) {
        if (lookup->valueAt(r, key).toString() == value.toString())
            return displayText(lookup->valueAt(r, shown));
    }
    return {};
}

bool TableModel::columnReadOnly(int column) const
{
    return column >= 0 && column < m_chosenOf.size() && m_chosen[m_chosenOf[column]].readOnly;
}

} // namespace data
