#include "Cursor.h"

#include "Connection.h"
#include "Error.h"
#include "Query.h"
#include "SqlText.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include <atomic>

namespace sql {

namespace {

std::atomic<int> cursorNumber{0};

} // namespace

Cursor::Cursor(Connection& connection, const QString& text) : m_connection(&connection), m_text(text) {}

Cursor::~Cursor()
{
    closeServerCursor();
}

void Cursor::bindAt(int index, const QVariant& value)
{
    m_binds.insert(index, value);
}

void Cursor::exec()
{
    Connection& c = *m_connection;
    if (!c.backend().streamsRows() && c.dialect() == Dialect::Postgres) {
        Backend& backend = c.backendForStatement();
        // The values go into the text as the driver writes its own literals: a cursor's
        // statement cannot be prepared with parameters. Only tokens in code take a value, each
        // set apart from what would join it, and the text is sent as it is.
        QSqlDriver* driver = backend.database().driver();
        int index = 0;
        const QString text = writeValues(m_text, c.dialect(), [&](const QString&) -> std::optional<TextValue> {
            const QVariant v = backend.bindValue(m_binds.value(index++));
            QSqlField field(QString(), v.metaType());
            if (v.isNull() || !v.isValid())
                field.clear();
            else
                field.setValue(v);
            return TextValue{TextValue::Expression, driver->formatValue(field)};
        });
        const QString name = QStringLiteral("zekta_cursor_%1").arg(++cursorNumber);
        QSqlQuery declare(backend.database());
        const QString declaration = QStringLiteral("DECLARE %1 NO SCROLL CURSOR WITH HOLD FOR ").arg(name) + text;
        if (!c.watched(backend, [&] { return declare.exec(declaration); }))
            fail(backend, declare);
        m_serverCursor = name;
        emit c.executed(m_text);
        // The first row tells the columns; it is handed out with the first packet.
        QSqlQuery first(backend.database());
        first.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!c.watched(backend, [&] { return first.exec(QStringLiteral("FETCH FORWARD 1 FROM ") + name); }))
            fail(backend, first);
        m_record = first.record();
        m_types = backend.columnTypes(text, m_record);
        m_pending = read(first, 1);
        if (m_pending.isEmpty()) {
            m_atEnd = true;
            closeServerCursor();
        }
        return;
    }
    m_query = std::make_unique<Query>(c, m_text);
    for (auto it = m_binds.cbegin(); it != m_binds.cend(); ++it)
        m_query->bindAt(it.key(), it.value());
    m_query->exec();
    m_record = m_query->record();
    m_types = m_query->columnTypes();
}

QList<QVector<QVariant>> Cursor::read(QSqlQuery& q, int count)
{
    QList<QVector<QVariant>> rows;
    const int n = m_record.count();
    while (int(rows.size()) < count && q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = q.value(i);
        rows << row;
    }
    return rows;
}

QList<QVector<QVariant>> Cursor::fetch(int count)
{
    QList<QVector<QVariant>> rows;
    if (m_atEnd && m_pending.isEmpty())
        return rows;
    if (!m_connection)
        throw Error(QStringLiteral("A conexão do cursor foi fechada."));
    rows = std::move(m_pending);
    m_pending.clear();
    if (m_atEnd)
        return rows;
    const int wanted = count - int(rows.size());
    if (!m_serverCursor.isEmpty()) {
        if (wanted > 0) {
            Backend& backend = m_connection->backend();
            QSqlQuery q(backend.database());
            q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
            const QString fetchText = QStringLiteral("FETCH FORWARD %1 FROM %2").arg(wanted).arg(m_serverCursor);
            if (!m_connection->watched(backend, [&] { return q.exec(fetchText); }))
                fail(backend, q);
            const QList<QVector<QVariant>> more = read(q, wanted);
            rows += more;
            if (int(more.size()) < wanted) {
                m_atEnd = true;
                closeServerCursor();
            }
        }
        return rows;
    }
    for (int i = 0; i < wanted && m_query; ++i) {
        if (!m_query->next()) {
            m_atEnd = true;
            m_query.reset();
            break;
        }
        QVector<QVariant> row(m_record.count());
        for (int f = 0; f < row.size(); ++f)
            row[f] = m_query->value(f);
        rows << row;
    }
    return rows;
}

void Cursor::fail(Backend& backend, const QSqlQuery& q)
{
    const QString text = backend.errorText(q.lastError());
    throw Error(backend.lost() ? m_connection->lostMessage(text) : text);
}

void Cursor::closeServerCursor()
{
    if (m_serverCursor.isEmpty())
        return;
    const QString name = m_serverCursor;
    m_serverCursor.clear();
    // A failed transaction takes its cursors with it when it ends; a cursor a rolled-back
    // transaction took away is not closed again. The server would log either attempt as an error.
    if (!m_connection || !m_connection->connected() || m_connection->backend().transactionFailed())
        return;
    QSqlQuery close(m_connection->backend().database());
    close.prepare(QStringLiteral("SELECT 1 FROM pg_catalog.pg_cursors WHERE name = ?"));
    close.addBindValue(name);
    if (close.exec() && close.next())
        close.exec(QStringLiteral("CLOSE ") + name); // gone with a lost session: nothing to free
}

} // namespace sql
