/*
 * Holds the rows of one SQL read in memory, with a cursor over them, an edit buffer and a log of
 * local inserts, modifies and deletes that applyUpdates later writes to the update table. Rows
 * flow from fetch through fetchRows or fetchMore into m_rows; a filter moves non-matching rows to
 * m_hidden, and withAllRows brings them back for operations that must see every row. Each change
 * carries a sequence number, so the writes reach the server in the order the user made them.
 * Refused writes go to onReconcileError through reconcile. In forward-only mode rows arrive in
 * packets through a cursor and those behind it are dropped, with m_released turning absolute row
 * numbers into indexes. A data set needs setConnection and setCommandText before open, and edit or
 * insert before setValue and post.
 */
#include "DataSet.h"

#include "DataSource.h"
#include "Filter.h"
#include "platform/Busy.h"
#include "platform/sql/Connection.h"
#include "platform/sql/Cursor.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "platform/sql/ReadStatement.h"
#include "platform/sql/SqlText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace data {

namespace {

// Every error raised here is an sql::Error, so callers catch one type; being [[noreturn]] lets
// functions such as fieldByName end on it without a return.
[[noreturn]] void fail(const QString& message)
{
    throw sql::Error(message);
}

// A null and an invalid QVariant count as equal to each other and to nothing else; any other pair
// compares with QVariant equality. Used to find which fields a modify changed and which fields the
// server changed.
bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool an = a.isNull() || !a.isValid();
    const bool bn = b.isNull() || !b.isValid();
    if (an || bn)
        return an == bn;
    return a == b;
}

// "yyyy-MM-dd[ HH:mm:ss]" as the embedded server stores dates; anything else the slow way.
QVariant fetchDateTime(const QVariant& v)
{
    // Values that already hold a date and time pass through; a plain date becomes the start of
    // that day in local time.
    if (v.typeId() == QMetaType::QDateTime)
        return v;
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString s = v.toString();
    // Rows often repeat a date: the last one read is kept (a local time is slow to make).
    thread_local struct {
        // One cache per thread, so concurrent reads on other threads neither see nor overwrite it.
        QString text;
        QVariant value;
    } last;
    // The cache starts with a null text, so this check keeps it from answering before anything was
    // stored.
    if (!last.text.isNull() && s == last.text)
        return last.value;
    // Reads n characters from pos as a decimal number and fails on any non-digit; for example,
    // with "07" at positions 5 and 6, digits(5, 2, &mo) sets mo to 7.
    auto digits = [&](int pos, int n, int* out) {
        int r = 0;
        for (int i = pos; i < pos + n; ++i) {
            const QChar c = s[i];
            if (!c.isDigit())
                return false;
            r = r * 10 + c.digitValue();
        }
        *out = r;
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0;
    // The size test comes first, so s[10], s[4] and s[7] are read only on a text long enough to
    // hold them; a 10-character text leaves the time at 00:00:00.
    if ((s.size() == 10 || (s.size() == 19 && (s[10] == u' ' || s[10] == u'T'))) && s[4] == u'-'
        && s[7] == u'-' && digits(0, 4, &y) && digits(5, 2, &mo) && digits(8, 2, &d)
        && (s.size() == 10 || (digits(11, 2, &h) && digits(14, 2, &mi) && digits(17, 2, &se)))) {
        const QDateTime dt(QDate(y, mo, d), QTime(h, mi, se));
        // A text of the right shape can still give an invalid value, such as month 13 or a local
        // time that does not exist; it then falls through to convertTo.
        if (dt.isValid()) {
            // Only a successful fast parse is cached; texts that need convertTo are converted
            // again each time.
            last = {s, dt};
            return dt;
        }
    }
    try {
        return convertTo(FieldType::DateTime, v);
    } catch (const sql::Error&) {
        // A text convertTo cannot read stays as the string itself rather than failing the whole
        // read.
        return v; // keep what the server holds
    }
}

// Turns a raw value into the representation its field type uses; a null of any type becomes an
// invalid QVariant, and an Unknown type leaves the value as read.
QVariant fetchValue(FieldType type, const QVariant& v)
{
    if (v.isNull())
        return QVariant();
    switch (type) {
    case FieldType::Float:
        return v.typeId() == QMetaType::Double ? v : QVariant(v.toDouble());
    case FieldType::Integer:
        return v.typeId() == QMetaType::Int ? v : QVariant(v.toInt());
    case FieldType::DateTime:
        return fetchDateTime(v);
    case FieldType::Blob:
        return v.toByteArray();
    case FieldType::String:
        return v.typeId() == QMetaType::QString ? v : QVariant(v.toString());
    case FieldType::Unknown:
        break;
    }
    return v;
}

// Decides the type of a column whose type the driver did not give, from its first non-null value;
// every integer and double maps to Float, so an inferred numeric column is never Integer.
FieldType typeFromValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return FieldType::Float;
    case QMetaType::QByteArray:
        return FieldType::Blob;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return FieldType::DateTime;
    default:
        return FieldType::String;
    }
}

// Rows a forward-only data set reads at a time.
constexpr int ForwardPacket = 500;

} // namespace

DataSet::DataSet(QObject* parent) : QObject(parent) {}

DataSet::~DataSet() = default;

template <class F>
void DataSet::withAllRows(F&& operation)
{
    fetchAll();
    const bool filteredOut = !m_hidden.empty();
    unhideRows();
    auto filterAgain = [&] {
        if (!filteredOut)
            return;
        // Each row's order becomes its position, so rows the operation inserted or moved keep
        // their place when a later unhideRows sorts by order.
        for (int i = 0; i < int(m_rows.size()); ++i)
            m_rows[i].order = i;
        hideRows();
        emit rowsChanged();
        emit currentChanged();
    };
    try {
        operation();
    } catch (...) {
        filterAgain();
        throw;
    }
    filterAgain();
}

// Qt::UniqueConnection keeps repeated calls from connecting close to the closing signal more than
// once.
void DataSet::setConnection(sql::Connection* connection)
{
    m_connection = connection;
    if (connection)
        connect(connection, &sql::Connection::closing, this, &DataSet::close, Qt::UniqueConnection);
    // The slots follow the tokens as this connection's server reads the text.
    if (!m_sql.isEmpty()) {
        // The text is parsed again under the new connection's dialect; the existing parameters,
        // with their bound values, are kept when the names match in count and order.
        const Params reread = Params::parse(m_sql, dialect());
        bool same = reread.count() == m_params.count();
        for (int i = 0; same && i < reread.count(); ++i)
            same = reread[i].name() == m_params[i].name();
        if (!same)
            m_params = reread;
    }
}

// Without a connection, text is parsed as Oracle; setConnection parses it again once the real
// dialect is known.
sql::Dialect DataSet::dialect() const
{
    return m_connection ? m_connection->dialect() : sql::Dialect::Oracle;
}

// An open data set closes first, so its rows never belong to a text other than m_sql; the new
// parse drops any values bound to the previous parameters.
void DataSet::setCommandText(const QString& sql)
{
    if (active())
        close();
    m_sql = sql;
    m_params = Params::parse(sql, dialect());
}

void DataSet::setMasterSource(DataSource* source)
{
    m_master = source;
}

// The table writes go to: the set name if any, else the first name after FROM in the command text.
// For example "SELECT 'FROM x' FROM T1 -- FROM y" has the literal and the comment blanked and
// yields T1. An empty result makes execChange raise.
QString DataSet::updateTableName() const
{
    if (!m_updateTable.isEmpty())
        return m_updateTable;
    // The name may hold dots and double quotes, so a schema-qualified or quoted name is taken
    // whole.
    static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([A-Za-z0-9_$#.\"]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Comments and literals do not count: blank them out first.
    QString text = m_sql;
    // Block comments (across lines, by DotMatchesEverythingOption), line comments up to the
    // newline, and single-quoted literals with doubled quotes inside.
    static const QRegularExpression noise(QStringLiteral("/\\*.*?\\*/|--[^\\n]*|'(?:[^']|'')*'"),
                                          QRegularExpression::DotMatchesEverythingOption);
    text.replace(noise, QStringLiteral(" "));
    const auto m = from.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

void DataSet::requireActive() const
{
    if (!active())
        fail(QStringLiteral("Não é possível executar esta operação com o conjunto de dados %1 fechado.")
                 .arg(objectName()));
}

void DataSet::requireChangeable() const
{
    if (m_forwardOnly)
        fail(QStringLiteral("O conjunto de dados %1 só avança e não pode ser alterado.").arg(objectName()));
}

// Turns an absolute row number into an index in m_rows. For example, with m_released 500, row 503
// gives index 3, and row 499 raises, reporting row 500 because the message counts from one.
int DataSet::heldIndex(int row) const
{
    if (row < m_released)
        fail(QStringLiteral("O conjunto de dados %1 só avança: a linha %2 já foi lida e não está mais em memória.")
                 .arg(objectName())
                 .arg(row + 1));
    return row - m_released;
}

// Drops the rows before the cursor and leaves the current row at index 0; with m_cursor 499, 499
// rows go, m_released grows by 499 and m_cursor becomes 0.
void DataSet::releaseBehindCursor()
{
    if (m_cursor <= 0)
        return;
    m_rows.erase(m_rows.begin(), m_rows.begin() + m_cursor);
    m_released += m_cursor;
    m_cursor = 0;
}

void DataSet::requireEditing() const
{
    if (m_state != State::Edit && m_state != State::Insert)
        fail(QStringLiteral("O conjunto de dados %1 não está em modo de edição ou inclusão.").arg(objectName()));
}

void DataSet::open()
{
    if (active())
        return;
    if (!m_connection)
        fail(QStringLiteral("O conjunto de dados %1 não tem conexão.").arg(objectName()));
    readReconnecting([this] { fetch(); });
    opened();
}

void DataSet::opened()
{
    hideRows();
    m_state = State::Browse;
    m_cursor = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    emit rowsChanged();
    emit stateChanged();
    emit currentChanged();
    if (afterOpen)
        afterOpen(*this);
    if (afterScroll)
        afterScroll(*this);
}

// Fills the data set from given values without touching the database. m_more is reset, so no
// further packets follow, and the field types come from the caller with no inference. A row
// shorter than the field list gets invalid values in the remaining fields.
void DataSet::load(const QList<Field>& fields, const std::vector<QVector<QVariant>>& rows)
{
    close();
    m_more.reset();
    m_fields = fields;
    m_fetched = 0;
    m_released = 0;
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (const QVector<QVariant>& values : rows) {
        Row row;
        row.order = double(m_fetched++);
        row.values.resize(m_fields.size());
        for (int i = 0; i < m_fields.size(); ++i)
            row.values[i] = fetchValue(m_fields[i].type, values.value(i));
        m_rows.push_back(std::move(row));
    }
    opened();
}

// Binds each parameter by position: its own bound value, else the master's current value of the
// field with the same name, converted to the parameter's type, else a null. A closed master or a
// missing master field raises before any statement runs.
void DataSet::fetch()
{
    // The rows are read as well as the statement run: the user waits for both.
    const platform::BusyScope busy;
    m_more.reset();
    QMap<int, QVariant> binds;
    DataSet* master = m_master ? m_master->dataSet() : nullptr;
    for (int i = 0; i < m_params.count(); ++i) {
        const Param& p = m_params[i];
        if (p.bound()) {
            binds.insert(i, p.bindValue());
        } else if (master) {
            if (!master->active())
                fail(QStringLiteral("O conjunto de dados mestre %1 está fechado.").arg(master->objectName()));
            const int f = master->fieldIndex(p.name());
            if (f < 0)
                fail(QStringLiteral("Campo '%1' não encontrado.").arg(p.name()));
            binds.insert(i, convertTo(p.dataType(), master->value(f)));
        } else {
            binds.insert(i, QVariant());
        }
    }
    // Nothing a data set reads may change the database: a stored query that tries is refused.
    sql::requireReadStatement(m_sql);
    m_connection->runReadOnly([&] { fetchRows(binds); });
}

// The packet size is m_packetRecords when positive, else ForwardPacket for a forward-only set,
// else 0, which reads every row through a Query. Existing fields are kept when the columns match
// them by name, ignoring case, in count and order, so flags set on them survive a refresh;
// otherwise they are rebuilt from the column types.
void DataSet::fetchRows(const QMap<int, QVariant>& binds)
{
    std::unique_ptr<sql::Query> q;
    std::unique_ptr<sql::Cursor> cursor;
    QSqlRecord rec;
    QList<QMetaType> types;
    const int packet = m_packetRecords > 0 ? m_packetRecords : m_forwardOnly ? ForwardPacket : 0;
    if (packet > 0) {
        cursor = std::make_unique<sql::Cursor>(*m_connection, m_sql);
        for (auto it = binds.cbegin(); it != binds.cend(); ++it)
            cursor->bindAt(it.key(), it.value());
        cursor->exec();
        rec = cursor->record();
        types = cursor->columnTypes();
    } else {
        q = std::make_unique<sql::Query>(*m_connection, m_sql);
        for (auto it = binds.cbegin(); it != binds.cend(); ++it)
            q->bindAt(it.key(), it.value());
        q->exec();
        rec = q->record();
        types = q->columnTypes();
    }

    bool same = rec.count() == m_fields.size();
    for (int i = 0; same && i < rec.count(); ++i)
        same = rec.fieldName(i).compare(m_fields[i].name, Qt::CaseInsensitive) == 0;
    if (!same) {
        m_fields.clear();
        for (int i = 0; i < rec.count(); ++i) {
            Field f;
            f.name = rec.fieldName(i);
            // A column with no driver type stays Unknown until fetchedRow sees its first non-null
            // value.
            f.type = i < types.size() ? fieldTypeOf(types[i]) : FieldType::Unknown;
            m_fields << f;
        }
    }
    QList<bool> infer;
    for (const Field& f : m_fields)
        infer << (f.type == FieldType::Unknown);

    // A new read discards the held rows, the hidden ones and the change log together.
    m_rows.clear();
    m_hidden.clear();
    m_deleted.clear();
    m_fetched = 0;
    m_released = 0;
    if (cursor) {
        for (const QVector<QVariant>& values : cursor->fetch(packet))
            m_rows.push_back(fetchedRow(values, infer));
        // The cursor is kept for fetchMore only when rows remain; otherwise it is destroyed with
        // this scope.
        if (!cursor->atEnd())
            m_more = std::move(cursor);
        return;
    }
    const int n = int(m_fields.size());
    // One buffer serves every row; fetchedRow copies what it needs out of it.
    QVector<QVariant> values(n);
    while (q->next()) {
        for (int i = 0; i < n; ++i)
            values[i] = q->value(i);
        m_rows.push_back(fetchedRow(values, infer));
    }
}

// Runs a read and, if it fails, runs it once more only when the session was up before the read, is
// reported lost now, no transaction is open and the connection did not cut the read off. A failure
// of the second read reaches the caller.
void DataSet::readReconnecting(const std::function<void()>& read)
{
    sql::Connection& c = *m_connection;
    // A backend that cannot even answer whether it is lost is taken as lost.
    auto lost = [&c] {
        try {
            return c.backend().lost();
        } catch (const sql::Error&) {
            return true;
        }
    };
    const bool wasUp = !lost();
    try {
        read();
    } catch (const sql::Error&) {
        // The read met a session the server had ended (a restart, an administrator): it runs
        // again, with the same parameters, on the session the connection opens anew. Not within
        // a transaction (the server undid it), and not after the time limit cut a read that did
        // not answer: then the user is told.
        if (!wasUp || !lost() || c.inTransaction() || c.cutOff())
            throw;
        read();
    }
}

// order is a running count across packets, so it follows server order even after rows were
// released or hidden. infer is shared by reference: the first non-null value fixes a column's type
// for the rest of the read. For example, an Unknown column reading null then 3.5 becomes Float,
// and the first row keeps its null.
DataSet::Row DataSet::fetchedRow(const QVector<QVariant>& values, QList<bool>& infer)
{
    const int n = int(m_fields.size());
    Row row;
    row.order = double(m_fetched++);
    row.values.resize(n);
    for (int i = 0; i < n; ++i) {
        const QVariant v = values.value(i);
        if (infer[i] && !v.isNull()) {
            m_fields[i].type = typeFromValue(v);
            infer[i] = false;
        }
        row.values[i] = fetchValue(m_fields[i].type, v);
    }
    return row;
}

// Does nothing without a pending cursor or on a closed data set. A count of zero or less means one
// packet, or every remaining row when no packet size applies.
void DataSet::fetchMore(int count)
{
    if (!m_more || !active())
        return;
    if (count <= 0) {
        count = m_packetRecords > 0 ? m_packetRecords
            : m_forwardOnly         ? ForwardPacket
                                    : std::numeric_limits<int>::max();
    }
    QList<QVector<QVariant>> values;
    m_connection->runReadOnly([&] { values = m_more->fetch(count); });
    if (m_more->atEnd())
        m_more.reset();
    QList<bool> infer;
    for (const Field& f : m_fields)
        infer << (f.type == FieldType::Unknown);
    std::vector<Row> shown;
    // New rows are filtered as they arrive; rows that fail go to m_hidden, except in forward-only
    // mode, where they are dropped.
    const bool filtering = m_filtered && !m_filter.trimmed().isEmpty();
    const FilterExpression expression = filtering ? FilterExpression::parse(m_filter, m_fields) : FilterExpression();
    for (const QVector<QVariant>& v : values) {
        Row row = fetchedRow(v, infer);
        if (!filtering || expression.matches(row.values))
            shown.push_back(std::move(row));
        else if (!m_forwardOnly) // nothing to put back: the rows cannot change
            m_hidden.push_back(std::move(row));
    }
    if (shown.empty())
        return;
    // The range is inclusive: with 10 rows held and 3 shown, the signal carries 10 and 12.
    const int first = int(m_rows.size());
    emit rowsAboutToBeAppended(first, first + int(shown.size()) - 1);
    for (Row& r : shown)
        m_rows.push_back(std::move(r));
    // m_eof clears only when a row is current; with no current row it stays as it was.
    if (m_cursor >= 0)
        m_eof = false;
    emit rowsAppended();
}

void DataSet::fetchAll()
{
    fetchMore(std::numeric_limits<int>::max());
}

void DataSet::close()
{
    if (!active())
        return;
    m_more.reset();
    m_state = State::Inactive;
    m_rows.clear();
    m_released = 0;
    m_hidden.clear();
    m_deleted.clear();
    m_buffer.clear();
    m_bufferModified = false;
    m_cursor = -1;
    m_bof = m_eof = true;
    emit rowsChanged();
    emit stateChanged();
    if (afterClose)
        afterClose(*this);
}

// Reads the text again and keeps the cursor at the same index, clamped to the new rows: at 7 with
// 5 rows it lands on 4. The change log goes with the old rows, and a pending edit is posted or
// cancelled first.
void DataSet::refresh()
{
    requireActive();
    checkBrowseMode();
    const int at = m_cursor;
    readReconnecting([this] { fetch(); });
    hideRows();
    m_cursor = m_rows.empty() ? -1 : std::clamp(at, 0, int(m_rows.size()) - 1);
    m_bof = m_cursor <= 0;
    m_eof = m_rows.empty();
    emit rowsChanged();
    emit currentChanged();
    if (afterScroll)
        afterScroll(*this);
}

// The first field whose name matches ignoring case, or -1.
int DataSet::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The pointer is into m_fields and lasts only until the fields are rebuilt by fetchRows or load.
Field* DataSet::findField(const QString& name)
{
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &m_fields[i];
}

Field& DataSet::fieldByName(const QString& name)
{
    if (Field* f = findField(name))
        return *f;
    fail(QStringLiteral("Campo '%1' não encontrado.").arg(name));
}

// currentChanged is always emitted; afterScroll runs only when scroll is set.
void DataSet::setCursor(int row, bool scroll)
{
    m_cursor = row;
    emit currentChanged();
    if (scroll && afterScroll)
        afterScroll(*this);
}

// In forward-only mode, heldIndex(0) raises once row 0 has been released.
void DataSet::first()
{
    requireActive();
    checkBrowseMode();
    heldIndex(0);
    m_bof = true;
    m_eof = m_rows.empty();
    setCursor(m_rows.empty() ? -1 : 0);
}

// Forward-only: before each packet, the cursor moves to the last held row and the rows before it
// are released, so memory holds about one packet at a time. Otherwise every row is read at once;
// an empty data set ends with the cursor at -1.
void DataSet::last()
{
    requireActive();
    checkBrowseMode();
    if (m_forwardOnly) {
        while (canFetchMore()) {
            m_cursor = int(m_rows.size()) - 1;
            releaseBehindCursor();
            fetchMore();
        }
    } else {
        fetchAll();
    }
    m_eof = true;
    m_bof = m_rows.empty();
    setCursor(int(m_rows.size()) - 1);
}

// Moving past the held rows reads one more packet first. If it brings nothing, only m_eof is set:
// the cursor stays and no signal goes out.
void DataSet::next()
{
    requireActive();
    checkBrowseMode();
    const bool pastHeld = m_cursor + 1 >= int(m_rows.size());
    if (pastHeld)
        fetchMore();
    if (m_cursor + 1 < int(m_rows.size())) {
        m_bof = false;
        if (m_forwardOnly && pastHeld) {
            // On to a new packet: the rows read before it go.
            m_released += m_cursor + 1;
            m_rows.erase(m_rows.begin(), m_rows.begin() + (m_cursor + 1));
            m_cursor = -1;
        }
        setCursor(m_cursor + 1);
    } else {
        m_eof = true;
    }
}

void DataSet::prior()
{
    requireActive();
    checkBrowseMode();
    if (m_cursor > 0) {
        m_eof = false;
        setCursor(m_cursor - 1);
    } else {
        // In forward-only mode the previous row is already gone, so heldIndex raises instead of
        // setting m_bof.
        if (m_released > 0)
            heldIndex(m_released - 1);
        m_bof = true;
    }
}

// row is absolute: negatives become 0, numbers past the end go to the last row, and rows already
// released raise. With 5 rows held, moveTo(9) lands on index 4. Moving to the current row returns
// before checkBrowseMode, so an edit in progress is kept.
void DataSet::moveTo(int row)
{
    requireActive();
    if (m_rows.empty())
        return;
    row = heldIndex(std::max(row, 0));
    if (row == m_cursor)
        return;
    checkBrowseMode();
    m_bof = m_eof = false;
    setCursor(std::min(row, int(m_rows.size()) - 1));
}

QVariant DataSet::value(const QString& field) const
{
    const int i = fieldIndex(field);
    if (i < 0)
        fail(QStringLiteral("Campo '%1' não encontrado.").arg(field));
    return value(i);
}

// While editing, the buffer answers, so unposted values show; an out-of-range field or no current
// row gives an invalid QVariant.
QVariant DataSet::value(int field) const
{
    if (editing())
        return m_buffer.value(field);
    if (m_cursor < 0 || m_cursor >= int(m_rows.size()))
        return QVariant();
    return m_rows[m_cursor].values.value(field);
}

// row is absolute; a negative row skips heldIndex and reaches the range check, which gives an
// invalid QVariant.
QVariant DataSet::valueAt(int row, int field) const
{
    if (row >= 0)
        row = heldIndex(row);
    if (row == m_cursor && editing())
        return m_buffer.value(field);
    if (row < 0 || row >= int(m_rows.size()))
        return QVariant();
    return m_rows[row].values.value(field);
}

void DataSet::setValue(const QString& field, const QVariant& value)
{
    const int i = fieldIndex(field);
    if (i < 0)
        fail(QStringLiteral("Campo '%1' não encontrado.").arg(field));
    setValue(i, value);
}

// Only in Edit or Insert state; the value is converted to the field's type, so a value convertTo
// rejects raises before the buffer changes.
void DataSet::setValue(int field, const QVariant& value)
{
    requireEditing();
    m_buffer[field] = convertTo(m_fields[field].type, value);
    m_bufferModified = true;
    emit fieldChanged(field);
}

// The new row goes before the current one, or at 0 when no row is current.
void DataSet::insert()
{
    requireActive();
    requireChangeable();
    checkBrowseMode();
    beginInsert(m_cursor < 0 ? 0 : m_cursor);
}

void DataSet::append()
{
    requireActive();
    requireChangeable();
    checkBrowseMode();
    beginInsert(int(m_rows.size()));
}

// beforeInsert runs before anything changes, so raising from it stops the insert. order falls
// between the neighbours so unhideRows keeps the row in place: between orders 3 and 4 it gets 3.5,
// and before a first row with order 0 it gets -1. The row sits in m_rows with an empty buffer
// until post or cancel.
void DataSet::beginInsert(int position)
{
    if (beforeInsert)
        beforeInsert(*this);
    Row row;
    row.values.resize(m_fields.size());
    row.status = RowStatus::Inserted;
    if (m_rows.empty())
        row.order = 0;
    else if (position == 0)
        row.order = m_rows.front().order - 1;
    else if (position >= int(m_rows.size()))
        row.order = m_rows.back().order + 1;
    else
        row.order = (m_rows[position - 1].order + m_rows[position].order) / 2;
    m_rows.insert(m_rows.begin() + position, std::move(row));
    m_buffer = QVector<QVariant>(m_fields.size());
    m_bufferModified = false;
    m_state = State::Insert;
    m_cursor = position;
    m_bof = m_eof = false;
    emit rowsChanged();
    emit stateChanged();
    emit currentChanged();
    if (afterInsert)
        afterInsert(*this);
    if (afterScroll)
        afterScroll(*this);
}

// Editing an empty data set turns into an insert. The buffer starts as a copy of the current row,
// so post can compare it against the stored values.
void DataSet::edit()
{
    requireActive();
    requireChangeable();
    if (editing())
        return;
    if (m_rows.empty()) {
        insert();
        return;
    }
    m_buffer = m_rows[m_cursor].values;
    m_bufferModified = false;
    m_state = State::Edit;
    emit stateChanged();
}

// updateRecord goes first, so editors push their values into the buffer before beforePost and the
// required check. A missing required value raises and leaves the data set in Edit or Insert state.
void DataSet::post()
{
    requireEditing();
    emit updateRecord();
    if (beforePost)
        beforePost(*this);
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].required && (m_buffer[i].isNull() || !m_buffer[i].isValid()))
            fail(QStringLiteral("O campo '%1' deve ter um valor.").arg(m_fields[i].displayName()));
    }
    Row& row = m_rows[m_cursor];
    // An insert takes its sequence number when first posted; posting it again later keeps status
    // Inserted and the same number.
    if (m_state == State::Insert) {
        row.values = m_buffer;
        row.seq = m_nextSeq++;
    } else if (m_bufferModified) {
        // Only the first modify keeps the row as read and takes a sequence number; later ones keep
        // both, so the write expects what was read and runs in the order of the first change.
        if (row.status == RowStatus::Unmodified) {
            row.original = row.values;
            row.status = RowStatus::Modified;
            row.seq = m_nextSeq++;
        }
        row.values = m_buffer;
    }
    m_state = State::Browse;
    m_buffer.clear();
    m_bufferModified = false;
    emit stateChanged();
    emit rowsChanged();
    if (afterPost)
        afterPost(*this);
}

// Cancelling an insert removes the pending row; the cursor stays at its index or moves to the new
// last row, and an emptied data set gets -1. In Browse state nothing happens.
void DataSet::cancel()
{
    if (m_state == State::Insert) {
        m_rows.erase(m_rows.begin() + m_cursor);
        m_state = State::Browse;
        m_buffer.clear();
        m_bufferModified = false;
        m_cursor = std::min(m_cursor, int(m_rows.size()) - 1);
        m_eof = m_rows.empty();
        emit rowsChanged();
        emit stateChanged();
        emit currentChanged();
        if (afterCancel)
            afterCancel(*this);
        if (afterScroll)
            afterScroll(*this);
    } else if (m_state == State::Edit) {
        m_state = State::Browse;
        m_buffer.clear();
        m_bufferModified = false;
        emit stateChanged();
        emit currentChanged();
        if (afterCancel)
            afterCancel(*this);
    }
}

// A pending insert is cancelled instead, and an edit is dropped without posting. The log keeps the
// values the server is expected to hold, the row as read for a modified row, with the row's
// position for cancelDeletes. An inserted row leaves no entry, since it never reached the server.
void DataSet::deleteRecord()
{
    requireActive();
    requireChangeable();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty())
        fail(QStringLiteral("Não há registro para excluir em %1.").arg(objectName()));
    if (beforeDelete)
        beforeDelete(*this);
    if (m_state == State::Edit) {
        m_state = State::Browse;
        m_buffer.clear();
        m_bufferModified = false;
    }
    Row& row = m_rows[m_cursor];
    if (row.status != RowStatus::Inserted)
        m_deleted.push_back({row.status == RowStatus::Modified ? row.original : row.values, m_nextSeq++, m_cursor});
    m_rows.erase(m_rows.begin() + m_cursor);
    // The cursor moves to the row that took the deleted one's place, or to the new last row when
    // the deleted one was last.
    m_cursor = std::min(m_cursor, int(m_rows.size()) - 1);
    m_eof = m_rows.empty();
    emit rowsChanged();
    emit stateChanged();
    emit currentChanged();
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
}

// Posts a modified buffer and cancels an unmodified one; post can raise on a missing required
// value, so every caller that moves the cursor raises before moving.
void DataSet::checkBrowseMode()
{
    if (editing()) {
        if (m_bufferModified)
            post();
        else
            cancel();
    }
}

// Counts each logged delete plus each row not Unmodified, hidden rows included.
int DataSet::changeCount() const
{
    int n = int(m_deleted.size());
    for (const Row& r : m_rows)
        n += r.status != RowStatus::Unmodified;
    for (const Row& r : m_hidden)
        n += r.status != RowStatus::Unmodified;
    return n;
}

// Runs through withAllRows, so changes to hidden rows are undone as well.
void DataSet::cancelUpdates()
{
    if (editing())
        cancel();
    withAllRows([this] { cancelAllUpdates(); });
}

void DataSet::cancelDeletes()
{
    if (m_deleted.empty())
        return;
    withAllRows([this] {
        // Each row goes back where it stood, the cursor on the last one deleted: what is done
        // next is aimed at the row the user chose, not at its neighbour.
        for (auto d = m_deleted.rbegin(); d != m_deleted.rend(); ++d) {
            Row r;
            r.values = d->original;
            // A position beyond the current end puts the row last.
            const size_t at = std::min<size_t>(d->position, m_rows.size());
            m_rows.insert(m_rows.begin() + at, std::move(r));
            if (d == m_deleted.rbegin())
                m_cursor = int(at);
            else if (int(at) <= m_cursor)
                ++m_cursor;
        }
        m_deleted.clear();
        m_cursor = m_rows.empty() ? -1 : std::clamp(m_cursor, 0, int(m_rows.size()) - 1);
        m_eof = m_rows.empty();
        emit rowsChanged();
        emit currentChanged();
    });
}

// Inserted rows are dropped, modified rows take their values as read, and every row kept becomes
// Unmodified. Deleted rows come back as in cancelDeletes. When any came back, the cursor lands on
// the last one deleted; otherwise it is clamped to the remaining rows.
void DataSet::cancelAllUpdates()
{
    std::vector<Row> kept;
    for (Row& r : m_rows) {
        if (r.status == RowStatus::Inserted)
            continue;
        if (r.status == RowStatus::Modified)
            r.values = r.original;
        r.original.clear();
        r.status = RowStatus::Unmodified;
        kept.push_back(std::move(r));
    }
    int restored = -1; // where the last row deleted goes back
    for (auto d = m_deleted.rbegin(); d != m_deleted.rend(); ++d) {
        Row r;
        r.values = d->original;
        const size_t at = std::min<size_t>(d->position, kept.size());
        kept.insert(kept.begin() + at, std::move(r));
        if (d == m_deleted.rbegin())
            restored = int(at);
        else if (int(at) <= restored)
            ++restored;
    }
    m_rows = std::move(kept);
    m_deleted.clear();
    if (active()) {
        if (restored >= 0)
            m_cursor = restored;
        m_cursor = m_rows.empty() ? -1 : std::clamp(m_cursor, 0, int(m_rows.size()) - 1);
        m_eof = m_rows.empty();
    }
    emit rowsChanged();
    emit currentChanged();
}

// Fields flagged InKey, in field order; none at all raises, naming the update table.
QList<int> DataSet::keyFields() const
{
    QList<int> keys;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].providerFlags & InKey)
            keys << i;
    }
    if (keys.isEmpty())
        fail(QStringLiteral("Não há campo chave para localizar o registro em %1.").arg(updateTableName()));
    return keys;
}

// Builds a WHERE clause that matches the row as read: each key field, then each checked field,
// compared to original. Bind names number on from the binds already in the list, so after two SET
// values :V0 and :V1 the first key becomes :W2, and binding by position stays aligned.
QString DataSet::rowCondition(const QVector<QVariant>& original, const QList<int>& checked,
                              QVariantList& binds) const
{
    const sql::Dialect dialect = this->dialect();
    auto mark = [&](const QVariant& value) {
        binds << value;
        return QStringLiteral(":W") + QString::number(binds.size() - 1);
    };
    QStringList terms;
    for (int k : keyFields()) {
        const QVariant& v = original[k];
        // A null key is matched with IS NULL, since = never matches a null.
        terms << (v.isNull() || !v.isValid() ? m_fields[k].name + QStringLiteral(" IS NULL")
                                             : m_fields[k].name + QStringLiteral(" = ") + mark(v));
    }
    for (int i : checked) {
        const Field& f = m_fields[i];
        const QVariant& v = original[i];
        const bool empty = v.isNull() || !v.isValid() || (f.type == FieldType::String && v.toString().isEmpty());
        if (empty) {
            // The program stores an empty text as a null, as Oracle does; another client may not.
            terms << (f.type == FieldType::String ? QStringLiteral("(%1 IS NULL OR %1 = '')").arg(f.name)
                                                  : f.name + QStringLiteral(" IS NULL"));
            continue;
        }
        QString term;
        // Text, numbers and other types compare with a plain equality on the bound value.
        switch (f.type) {
        case FieldType::Blob:
            // A template can be large: PostgreSQL compares digests, so the original does not travel
            // again; the embedded server compares the bytes in the program's own memory.
            if (dialect == sql::Dialect::Postgres)
                term = QStringLiteral("sha256(%1) = %2")
                           .arg(f.name, mark(QCryptographicHash::hash(v.toByteArray(), QCryptographicHash::Sha256)));
            else if (dialect == sql::Dialect::Sqlite)
                term = QStringLiteral("CAST(%1 AS BLOB) = %2").arg(f.name, mark(v.toByteArray()));
            else
                term = QStringLiteral("DBMS_LOB.COMPARE(%1, %2) = 0").arg(f.name, mark(v.toByteArray()));
            break;
        case FieldType::DateTime:
            // The embedded server keeps dates as text, with or without the time.
            term = dialect == sql::Dialect::Sqlite ? QStringLiteral("datetime(%1) = datetime(%2)").arg(f.name, mark(v))
                                                   : f.name + QStringLiteral(" = ") + mark(v);
            break;
        default:
            term = f.name + QStringLiteral(" = ") + mark(v);
            break;
        }
        terms << term;
    }
    return terms.join(QStringLiteral(" AND "));
}

// Whether a row with the same key still exists; with no fields checked, the clause compares keys
// only, which tells a changed row from a removed one.
bool DataSet::rowExists(const QVector<QVariant>& original) const
{
    QVariantList binds;
    sql::Query q(*m_connection, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                                    .arg(updateTableName(), rowCondition(original, {}, binds)));
    for (int i = 0; i < binds.size(); ++i)
        q.bindAt(i, binds[i]);
    q.exec();
    return q.next() && q.value(0).toInt() > 0;
}

// Builds and runs one logged change. An insert writes every InUpdate field, nulls included. A
// modify sets only the changed InUpdate fields and requires the changed non-key ones to still hold
// what was read. A delete requires every non-key InUpdate field to match. A modify that changed no
// such field runs nothing.
void DataSet::execChange(const Change& c)
{
    const QString table = updateTableName();
    if (table.isEmpty())
        fail(QStringLiteral("O conjunto de dados %1 não tem tabela de atualização.").arg(objectName()));
    QString text;
    QVariantList binds;
    const QVector<QVariant>* original = nullptr;
    if (c.kind == UpdateKind::Insert) {
        const Row& row = m_rows[c.row];
        QStringList cols, marks;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i].providerFlags & InUpdate) {
                cols << m_fields[i].name;
                marks << QStringLiteral(":V") + QString::number(binds.size());
                binds << row.values[i];
            }
        }
        text = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(", "), marks.join(", "));
    } else if (c.kind == UpdateKind::Modify) {
        // The fields written must still hold what was read; the others may have changed.
        const Row& row = m_rows[c.row];
        QStringList sets;
        QList<int> checked;
        for (int i = 0; i < m_fields.size(); ++i) {
            if ((m_fields[i].providerFlags & InUpdate) && !sameValue(row.values[i], row.original[i])) {
                sets << m_fields[i].name + QStringLiteral(" = :V") + QString::number(binds.size());
                binds << row.values[i];
                if (!(m_fields[i].providerFlags & InKey))
                    checked << i;
            }
        }
        if (sets.isEmpty())
            return;
        original = &row.original;
        text = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(", "), rowCondition(row.original, checked, binds));
    } else {
        // A row is deleted only as it was read.
        QList<int> checked;
        for (int i = 0; i < m_fields.size(); ++i) {
            if ((m_fields[i].providerFlags & InUpdate) && !(m_fields[i].providerFlags & InKey))
                checked << i;
        }
        original = &m_deleted[c.deleted].original;
        text = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, rowCondition(*original, checked, binds));
    }
    sql::Query q(*m_connection, text);
    for (int i = 0; i < binds.size(); ++i)
        q.bindAt(i, binds[i]);
    // A refused change is undone alone; the transaction goes on with the others.
    const QString savepoint = QStringLiteral("ZEKTA_CHANGE");
    // The savepoint is used only inside an open transaction; outside one, the statement stands
    // alone.
    const bool inTransaction = m_connection->inTransaction();
    if (inTransaction)
        m_connection->savepoint(savepoint);
    try {
        q.exec();
    } catch (...) {
        if (inTransaction)
            m_connection->rollbackToSavepoint(savepoint);
        throw;
    }
    if (inTransaction)
        m_connection->releaseSavepoint(savepoint);
    // A modify or delete that matched no row is refused as RowChanged when the key still finds a
    // row, else as RowGone; an insert leaves original null and is never refused this way.
    if (original && q.numRowsAffected() == 0)
        throw RowRefused{rowExists(*original) ? Refusal::RowChanged : Refusal::RowGone};
}

// Reads the InUpdate columns of the row whose keys equal those in keySource, into a vector indexed
// like m_fields, where other fields stay invalid. Keys compare with =, so a null key finds
// nothing. Any exception, including one from keyFields, gives found false and all-invalid values.
QVector<QVariant> DataSet::fetchServerRow(const QVector<QVariant>& keySource, bool* found) const
{
    *found = false;
    QVector<QVariant> result(m_fields.size());
    try {
        QStringList cols;
        QList<int> index;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i].providerFlags & InUpdate) {
                cols << m_fields[i].name;
                index << i;
            }
        }
        QStringList terms;
        QVariantList binds;
        for (int k : keyFields()) {
            terms << m_fields[k].name + QStringLiteral(" = :K") + QString::number(binds.size());
            binds << keySource[k];
        }
        sql::Query q(*m_connection, QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                        .arg(cols.join(", "), updateTableName(), terms.join(" AND ")));
        for (int i = 0; i < binds.size(); ++i)
            q.bindAt(i, binds[i]);
        q.exec();
        if (q.next()) {
            *found = true;
            for (int j = 0; j < index.size(); ++j)
                result[index[j]] = fetchValue(m_fields[index[j]].type, q.value(j));
        }
    } catch (const std::exception&) {
        *found = false;
    }
    return result;
}

// Fills a record for onReconcileError and carries out its answer. The return value asks for one
// more write: true after Merge on a changed row for a modify or delete, and after Correct on an
// insert or modify. Rows and log entries to remove go into erase and eraseDeleted as indexes, and
// removal waits for the caller.
bool DataSet::reconcile(const Change& c, const QString& error, Refusal refusal, ReconcileAction* action,
                        QList<int>* erase, QList<int>* eraseDeleted)
{
    const int n = int(m_fields.size());
    ReconcileRecord rec;
    rec.newValues.resize(n);
    rec.oldValues.resize(n);
    rec.curValues.resize(n);
    // Unassigned record entries stay default-constructed; assigned puts nullValue() in place of an
    // invalid value that is assigned.
    auto assigned = [](const QVariant& v) { return v.isValid() ? v : nullValue(); };
    QVector<QVariant> base;
    // base holds the values the server should have: the new values for an insert, the row as read
    // otherwise.
    if (c.kind == UpdateKind::Insert) {
        base = m_rows[c.row].values;
        for (int i = 0; i < n; ++i)
            rec.newValues[i] = assigned(base.value(i));
    } else if (c.kind == UpdateKind::Modify) {
        const Row& row = m_rows[c.row];
        for (int i = 0; i < n; ++i) {
            rec.oldValues[i] = assigned(row.original.value(i));
            if (!sameValue(row.values[i], row.original[i]))
                rec.newValues[i] = assigned(row.values[i]);
        }
        base = row.original;
    } else {
        base = m_deleted[c.deleted].original;
        for (int i = 0; i < n; ++i)
            rec.oldValues[i] = assigned(base.value(i));
    }
    QStringList key;
    for (int k : keyFields())
        key << m_fields[k].name + QStringLiteral(" = ") + (base[k].isNull() ? QStringLiteral("NULL") : displayText(base[k]));
    // For example, a key ID holding 7 in table T gives "T: ID = 7".
    rec.context = updateTableName() + (key.isEmpty() ? QString() : QStringLiteral(": ") + key.join(QStringLiteral(", ")));
    bool found = false;
    const QVector<QVariant> server = fetchServerRow(base, &found);
    // Only InUpdate fields the server holds differently from base go into curValues, and any such
    // field marks a conflict.
    if (found) {
        for (int i = 0; i < n; ++i) {
            if ((m_fields[i].providerFlags & InUpdate) && !sameValue(server[i], base[i])) {
                rec.curValues[i] = assigned(server[i]);
                rec.conflict = true;
            }
        }
    }
    // The server's row as the data set holds it: its values in the fields it writes.
    auto serverRow = [&](QVector<QVariant> values) {
        for (int i = 0; i < n; ++i) {
            if (m_fields[i].providerFlags & InUpdate)
                values[i] = server[i];
        }
        return values;
    };
    // A row counts as gone only when the write found none and it still cannot be read.
    const bool gone = refusal == Refusal::RowGone && !found;

    // The user's changes go over the row as it is now: the fields he did not change take the
    // server's values, and the server's values become the ones the write expects to find.
    auto overCurrentRow = [&] {
        if (c.kind == UpdateKind::Modify) {
            Row& row = m_rows[c.row];
            for (int i = 0; i < n; ++i) {
                if (!(m_fields[i].providerFlags & InUpdate))
                    continue;
                if (!rec.newValues[i].isValid())
                    row.values[i] = server[i];
                row.original[i] = server[i];
            }
        } else if (c.kind == UpdateKind::Delete) {
            m_deleted[c.deleted].original = serverRow(m_deleted[c.deleted].original);
        }
    };

    *action = onReconcileError(*this, c.kind, error, rec);
    switch (*action) {
    case ReconcileAction::Skip:
    case ReconcileAction::Abort:
        break;
    case ReconcileAction::Merge:
        // Merge needs the server's row; without it the change stays in the log.
        if (!found)
            break;
        overCurrentRow();
        // An insert that found a row does not write again, since the row now stands as the server
        // holds it.
        return refusal == Refusal::RowChanged && c.kind != UpdateKind::Insert;
    case ReconcileAction::Correct:
        if (c.kind != UpdateKind::Delete) {
            // After a conflict the corrected values, too, go over the row as it is now.
            if (refusal == Refusal::RowChanged && found)
                overCurrentRow();
            // Only values the handler left valid overwrite the row, each converted to its field's
            // type.
            Row& row = m_rows[c.row];
            for (int i = 0; i < n; ++i) {
                if (rec.newValues[i].isValid())
                    row.values[i] = convertTo(m_fields[i].type, rec.newValues[i]);
            }
            return true;
        }
        break;
    case ReconcileAction::Cancel:
        if (c.kind == UpdateKind::Insert) {
            *erase << c.row;
        } else if (c.kind == UpdateKind::Modify) {
            // A row another user deleted leaves the list with the change.
            if (gone) {
                *erase << c.row;
                break;
            }
            Row& row = m_rows[c.row];
            row.values = row.original;
            row.original.clear();
            row.status = RowStatus::Unmodified;
        } else {
            // A refused delete puts the row back at the end with restoreAt; finish moves it to its
            // old position. Appending keeps the indexes other changes hold valid.
            if (!gone) {
                Row row;
                row.values = m_deleted[c.deleted].original;
                row.restoreAt = m_deleted[c.deleted].position;
                m_rows.push_back(std::move(row));
            }
            *eraseDeleted << c.deleted;
        }
        break;
    case ReconcileAction::Refresh:
        // Refresh takes the server's values: a delete whose row still exists returns as the server
        // holds it, and a row the server no longer holds leaves the list.
        if (c.kind == UpdateKind::Delete) {
            if (found) {
                Row row;
                row.values = serverRow(m_deleted[c.deleted].original);
                row.restoreAt = m_deleted[c.deleted].position;
                m_rows.push_back(std::move(row));
            }
            *eraseDeleted << c.deleted;
        } else if (!found) {
            *erase << c.row;
        } else {
            Row& row = m_rows[c.row];
            row.values = serverRow(row.values);
            row.original.clear();
            row.status = RowStatus::Unmodified;
        }
        break;
    }
    return false;
}

// Writes the log with every row in view, hidden ones included; the count returned is the refusals
// of the first pass, not of any retry.
int DataSet::applyUpdates(int maxErrors)
{
    requireActive();
    checkBrowseMode();
    int refused = 0;
    withAllRows([&] { refused = applyAllUpdates(maxErrors, nullptr, true); });
    return refused;
}

namespace {

// What the user reads about a row another user changed or deleted; with a handler, the choices
// of the update-conflict window.
QString refusalText(UpdateKind kind, bool gone, bool handled)
{
    const bool del = kind == UpdateKind::Delete;
    QString text;
    if (gone)
        text = del ? QStringLiteral("O registro já foi excluído por outro usuário.")
                   : QStringLiteral("O registro foi excluído por outro usuário depois de lido; a sua alteração não "
                                    "foi gravada.");
    else
        text = del ? QStringLiteral("O registro foi alterado por outro usuário depois de lido e não foi excluído.")
                   : QStringLiteral("O registro foi alterado por outro usuário depois de lido; a sua alteração não "
                                    "foi gravada.");
    if (!handled)
        return text + QStringLiteral(" Feche a janela e abra-a de novo para ler os dados atuais, e repita a operação.");
    if (gone)
        return text + (del ? QStringLiteral(" Escolha \"Cancelar\": não há mais nada a excluir.")
                           : QStringLiteral(" Escolha \"Cancelar\" para desfazê-la; o registro sai da lista."));
    return text + (del ? QStringLiteral(" Escolha \"Atualizar\" para manter o registro como ele o gravou, \"Juntar\" "
                                        "para excluí-lo assim mesmo ou \"Cancelar\" para desistir da exclusão.")
                       : QStringLiteral(" Escolha \"Atualizar\" para ficar com os valores que ele gravou, \"Juntar\" "
                                        "para gravar os campos que você alterou sobre eles ou \"Cancelar\" para "
                                        "desfazer a sua alteração."));
}

} // namespace

// Changes are collected from rows and the delete log, optionally only those whose sequence number
// is in only, and written in sequence order. A transaction is opened when none is, and hitting
// maxErrors then rolls everything back. Refusals go to reconcile after the transaction ends; Merge
// or Correct answers are written once more unless retry is false.
int DataSet::applyAllUpdates(int maxErrors, const QSet<quint64>* only, bool retry)
{
    std::vector<Change> changes;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        // A change refers to rows by index, so m_rows must not change order until finish.
        const Row& r = m_rows[i];
        if (r.status != RowStatus::Unmodified && (!only || only->contains(r.seq)))
            changes.push_back({r.status == RowStatus::Inserted ? UpdateKind::Insert : UpdateKind::Modify, i, -1, r.seq});
    }
    for (int i = 0; i < int(m_deleted.size()); ++i) {
        if (!only || only->contains(m_deleted[i].seq))
            changes.push_back({UpdateKind::Delete, -1, i, m_deleted[i].seq});
    }
    if (changes.empty())
        return 0;
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.seq < b.seq; });

    struct Refused {
        Change change;
        QString message;
        Refusal refusal;
    };
    const bool ownTransaction = !m_connection->inTransaction();
    if (ownTransaction)
        m_connection->startTransaction();
    std::vector<Change> applied;
    std::vector<Refused> refused;
    // A negative maxErrors never stops; 0 counts as 1. With 3, writing stops at the third refusal.
    const int limit = maxErrors < 0 ? -1 : std::max(1, maxErrors);
    bool stopped = false;
    for (const Change& c : changes) {
        try {
            execChange(c);
            applied.push_back(c);
        } catch (const RowRefused& r) {
            refused.push_back({c, QString(), r.refusal});
        } catch (const std::exception& e) {
            refused.push_back({c, QString::fromUtf8(e.what()), Refusal::Error});
        }
        if (limit > 0 && int(refused.size()) >= limit) {
            stopped = true;
            break;
        }
    }
    // Refusals from an exception keep the exception's text.
    for (Refused& r : refused) {
        if (r.refusal != Refusal::Error)
            r.message = refusalText(r.change.kind, r.refusal == Refusal::RowGone, bool(onReconcileError));
    }
    if (ownTransaction) {
        try {
            if (stopped)
                m_connection->rollback();
            else
                m_connection->commit();
        } catch (...) {
            // After a failed commit the transaction is rolled back if still open, and the log
            // stays whole.
            if (!stopped && m_connection->inTransaction())
                m_connection->rollback();
            throw;
        }
    }

    // In the caller's transaction nothing is written for good until the caller commits: an apply
    // that raises leaves the whole log, for the caller to roll back and cancel.
    const bool deferMarking = !ownTransaction;
    QList<int> eraseRows, eraseDeleted;
    auto markApplied = [&] {
        for (const Change& c : applied) {
            if (c.kind == UpdateKind::Delete) {
                eraseDeleted << c.deleted;
            } else {
                Row& r = m_rows[c.row];
                r.original.clear();
                r.status = RowStatus::Unmodified;
            }
        }
    };
    // Erasures run from the highest index down, duplicates dropped, so each index still points at
    // its row. Rows with restoreAt are then inserted in ascending position: with 4 rows and
    // restoreAt 2 and 5, one goes to 2, the next to 5, and the cursor ends at 5.
    auto finish = [&] {
        std::sort(eraseRows.begin(), eraseRows.end(), std::greater<int>());
        eraseRows.erase(std::unique(eraseRows.begin(), eraseRows.end()), eraseRows.end());
        for (int i : eraseRows)
            m_rows.erase(m_rows.begin() + i);
        std::sort(eraseDeleted.begin(), eraseDeleted.end(), std::greater<int>());
        eraseDeleted.erase(std::unique(eraseDeleted.begin(), eraseDeleted.end()), eraseDeleted.end());
        for (int i : eraseDeleted)
            m_deleted.erase(m_deleted.begin() + i);
        // Rows whose delete was refused go back where they stood, the cursor on the last one:
        // the next delete is aimed at the row the user chose, not at its neighbour.
        std::vector<Row> restored;
        while (!m_rows.empty() && m_rows.back().restoreAt >= 0) {
            restored.push_back(std::move(m_rows.back()));
            m_rows.pop_back();
        }
        std::sort(restored.begin(), restored.end(), [](const Row& a, const Row& b) { return a.restoreAt < b.restoreAt; });
        for (Row& r : restored) {
            const int at = std::clamp(r.restoreAt, 0, int(m_rows.size()));
            r.restoreAt = -1;
            m_rows.insert(m_rows.begin() + at, std::move(r));
            m_cursor = at;
        }
        m_cursor = m_rows.empty() ? -1 : std::clamp(m_cursor, 0, int(m_rows.size()) - 1);
        m_eof = m_rows.empty();
        emit rowsChanged();
        emit currentChanged();
    };
    // A committed transaction of its own marks the written changes before any handler runs.
    if (!stopped && !deferMarking)
        markApplied();

    bool aborted = false;
    QString unhandled;
    QSet<quint64> again; // answered Merge or Correct: written once more at once
    // If a handler raises, the erasures gathered so far still happen before the exception goes on.
    try {
        for (const Refused& r : refused) {
            if (!onReconcileError) {
                if (unhandled.isEmpty())
                    unhandled = r.message;
                continue;
            }
            ReconcileAction action = ReconcileAction::Skip;
            if (reconcile(r.change, r.message, r.refusal, &action, &eraseRows, &eraseDeleted))
                again << r.change.seq;
            if (action == ReconcileAction::Abort) {
                aborted = true;
                break;
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    // In the caller's transaction, written changes leave the log only when no refusal stopped,
    // aborted or went unhandled.
    if (!stopped && deferMarking && !aborted && unhandled.isEmpty())
        markApplied();
    finish();

    // Abort raises first, then the first unhandled refusal's message, then the stop in the
    // caller's transaction.
    if (aborted)
        throw AbortError();
    if (!unhandled.isEmpty())
        fail(unhandled);
    if (stopped && !ownTransaction)
        fail(QStringLiteral("A gravação de %1 foi interrompida por erros.").arg(objectName()));
    // The nested call passes retry false, so a change refused again is written at most twice.
    if (retry && !again.isEmpty()) {
        // After a stop nothing was written: the whole log goes again, when every refused change
        // is to be written again.
        if (!stopped)
            applyAllUpdates(maxErrors, &again, false);
        else if (again.size() == int(refused.size()))
            applyAllUpdates(maxErrors, nullptr, false);
    }
    return int(refused.size());
}

// The text is stored before applyFilter runs; if parsing raises, the previous text returns and the
// exception goes on. An unchanged text does nothing.
void DataSet::setFilter(const QString& expression)
{
    if (expression == m_filter)
        return;
    const QString previous = m_filter;
    m_filter = expression;
    try {
        applyFilter();
    } catch (...) {
        m_filter = previous;
        throw;
    }
}

// As setFilter: the flag goes back if applyFilter raises.
void DataSet::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    m_filtered = on;
    try {
        applyFilter();
    } catch (...) {
        m_filtered = !on;
        throw;
    }
}

// A closed data set only stores the filter; opened applies it. Parsing before unhideRows means a
// bad expression raises with the rows untouched.
void DataSet::applyFilter()
{
    if (!active())
        return;
    checkBrowseMode();
    if (m_filtered && !m_filter.trimmed().isEmpty())
        FilterExpression::parse(m_filter, m_fields); // raises before anything changes
    unhideRows();
    hideRows();
    emit rowsChanged();
    emit currentChanged();
    if (afterScroll)
        afterScroll(*this);
}

// Hidden rows rejoin and a stable sort on order restores reading order, inserted rows between
// their neighbours. The cursor follows the current row by its order; with no current row, the NAN
// never equals any order, so the index is only clamped.
void DataSet::unhideRows()
{
    if (m_hidden.empty())
        return;
    const double current = m_cursor >= 0 && m_cursor < int(m_rows.size()) ? m_rows[m_cursor].order : NAN;
    for (Row& r : m_hidden)
        m_rows.push_back(std::move(r));
    m_hidden.clear();
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) { return a.order < b.order; });
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (m_rows[i].order == current)
            m_cursor = i;
    }
    m_cursor = m_rows.empty() ? -1 : std::clamp(m_cursor, 0, int(m_rows.size()) - 1);
    m_eof = m_rows.empty();
}

// Matching rows stay and the rest go to m_hidden, added to any already there. The cursor stays on
// the current row when it still shows, else moves to the first row, or to -1 when none show.
void DataSet::hideRows()
{
    if (!m_filtered || m_filter.trimmed().isEmpty())
        return;
    const FilterExpression expression = FilterExpression::parse(m_filter, m_fields);
    const double current = m_cursor >= 0 && m_cursor < int(m_rows.size()) ? m_rows[m_cursor].order : NAN;
    std::vector<Row> shown;
    for (Row& r : m_rows)
        (expression.matches(r.values) ? shown : m_hidden).push_back(std::move(r));
    m_rows = std::move(shown);
    if (m_forwardOnly)
        m_hidden.clear();
    m_cursor = m_rows.empty() ? -1 : 0;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (m_rows[i].order == current)
            m_cursor = i;
    }
    m_bof = m_cursor <= 0;
    m_eof = m_rows.empty();
}

// Reads every row, then moves to the smallest value not below the key, keeping the first on ties;
// if every value is below, to the greatest, the last on ties. Values 10, 30, 20 with key 15 give
// index 2; with key 40, index 1.
void DataSet::findNearest(int field, const QVariant& value)
{
    requireActive();
    if (field < 0 || field >= m_fields.size())
        fail(QStringLiteral("Índice de campo fora dos limites (%1).").arg(field));
    fetchAll();
    if (m_rows.empty())
        return;
    checkBrowseMode();
    const FieldType type = m_fields[field].type;
    const QVariant key = convertTo(type, value);
    int best = -1;
    int greatest = -1;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const QVariant& v = m_rows[i].values[field];
        if (compareValues(type, v, key) >= 0
            && (best < 0 || compareValues(type, v, m_rows[best].values[field]) < 0))
            best = i;
        if (greatest < 0 || compareValues(type, v, m_rows[greatest].values[field]) >= 0)
            greatest = i;
    }
    m_bof = m_eof = false;
    setCursor(best >= 0 ? best : greatest);
}

// Replaces each named field's flags wholesale and clears required, so post no longer demands a
// value there. An unknown name raises, and fields named before it keep their new flags.
void SetProviderFlags(DataSet& dataSet, const QStringList& fieldNames, ProviderFlags flags)
{
    for (const QString& name : fieldNames) {
        Field& f = dataSet.fieldByName(name);
        f.providerFlags = flags;
        f.required = false;
    }
}

// On a connected PostgreSQL connection an all-lowercase name is returned in upper case, so "id"
// becomes "ID" while "Id" stays; anywhere else the name is unchanged.
QString ColumnName(const DataSet& dataSet, const QString& name)
{
    const bool folds = dataSet.connection() && dataSet.connection()->connected()
        && dataSet.connection()->dialect() == sql::Dialect::Postgres;
    return folds && name == name.toLower() ? name.toUpper() : name;
}

void SetKeyFields(DataSet& dataSet, const QStringList& fieldNames)
{
    // Names compare with case, as the company server names the columns.
    for (Field& f : dataSet.fields()) {
        // Listed fields get exactly InUpdate, InWhere and InKey; every other field loses only
        // InWhere and keeps its other flags.
        if (fieldNames.contains(ColumnName(dataSet, f.name), Qt::CaseSensitive))
            f.providerFlags = InUpdate | InWhere | InKey;
        else
            f.providerFlags &= ~InWhere;
    }
}

} // namespace data
