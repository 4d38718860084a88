/*
 * Query renders a catalogue Statement for the connection's dialect, or takes raw text, then
 * collects named and positional bindings. exec() hands over any secret, rewrites named parameter
 * tokens as positional driver text, and prepares, binds and executes, each step inside
 * Connection::watched. Results are read from the owned QSqlQuery only after a successful exec; a
 * failed exec drops it, so next() returns false and value() throws.
 */
#include "Query.h"

#include "Connection.h"
#include "Error.h"
#include "SqlText.h"

#include <QSqlError>

namespace sql {

Query::Query(Connection& connection, const Statement& statement, const QStringList& args)
    : m_connection(connection),
      m_text(statement.render(connection.dialect(), args)),
      m_label(QLatin1String(statement.unit) + u'.' + QLatin1String(statement.name))
{
    // secretArgument is 1-based: with k = 2 and a dialect text (its equivalent, or the Oracle text
    // when there is none) that never uses "%2", args[1] becomes the secret, or an empty string
    // when args is shorter.
    const int k = statement.secretArgument;
    if (k > 0 && !statement.equivalents.value(connection.dialect(), statement.oracle).contains(u'%' + QString::number(k))) {
        m_secret = args.value(k - 1);
        m_secretRole = QLatin1String(statement.secretRole);
    }
}

Query::Query(Connection& connection, const QString& text)
    : m_connection(connection), m_text(text), m_label(text)
{
}

Query::~Query() = default;

QStringList Query::parameterNames() const
{
    QStringList names;
    for (const ParamToken& t : parameterTokens(m_text, m_connection.dialect()))
        names << t.name;
    return names;
}

void Query::bind(const QString& name, const QVariant& value)
{
    // Names are stored upper-case and tokens are upper-cased at lookup, so case never matters;
    // binding a name again replaces its value.
    m_binds.insert(name.toUpper(), value);
}

void Query::bindAt(int index, const QVariant& value)
{
    m_positional.insert(index, value);
}

void Query::exec()
{
    Backend& backend = m_connection.backendForStatement();
    if (m_secret) {
        try {
            // The hand-over is watched like the statement; when the backend is lost afterwards,
            // the message becomes the connection's lost message.
            m_connection.watched(backend, [&] {
                backend.handOver(*m_secret, m_secretRole);
                return true;
            });
        } catch (const Error& e) {
            throw Error(backend.lost() ? m_connection.lostMessage(e.message()) : e.message());
        }
    }
    const QList<ParamToken> tokens = parameterTokens(m_text, m_connection.dialect());
    // Each exec builds a new QSqlQuery, discarding any earlier result.
    m_query = std::make_unique<QSqlQuery>(backend.database());
    // Forward-only exactly when the backend streams rows.
    m_query->setForwardOnly(backend.streamsRows());
    m_prepared = driverText(toPositional(m_text, tokens), m_connection.dialect());
    m_query->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!m_connection.watched(backend, [&] { return m_query->prepare(m_prepared); }))
        fail(backend);
    // Token i binds at position i: a bindAt value first, then the named value; an unbound name
    // passes an invalid QVariant to bindValue. ":A … :a" gives two tokens that both take
    // m_binds["A"].
    for (int i = 0; i < tokens.size(); ++i)
        m_query->bindValue(i, backend.bindValue(m_positional.contains(i)
                                                    ? m_positional.value(i)
                                                    : m_binds.value(tokens[i].name.toUpper())));
    if (!m_connection.watched(backend, [&] { return m_query->exec(); }))
        fail(backend);
    // Emitted only after a successful exec.
    emit m_connection.executed(m_label);
}

void Query::fail(Backend& backend)
{
    const QString text = backend.errorText(m_query->lastError());
    // Reset before the throw so later next() and value() calls see no query.
    m_query.reset();
    throw Error(backend.lost() ? m_connection.lostMessage(text) : text);
}

bool Query::next()
{
    return m_query && m_query->next();
}

QVariant Query::value(const QString& column) const
{
    if (!m_query)
        throw Error(QStringLiteral("Campo %1 não encontrado.").arg(column));
    const QSqlRecord rec = m_query->record();
    // The first column whose name matches without regard to case wins.
    for (int i = 0; i < rec.count(); ++i) {
        if (rec.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
            return m_query->value(i);
    }
    throw Error(QStringLiteral("Campo %1 não encontrado.").arg(column));
}

QVariant Query::value(int index) const
{
    return m_query ? m_query->value(index) : QVariant();
}

QSqlRecord Query::record() const
{
    return m_query ? m_query->record() : QSqlRecord();
}

QList<QMetaType> Query::columnTypes() const
{
    // m_prepared is the driver text of the last exec and stays empty before one.
    return m_connection.backend().columnTypes(m_prepared, record());
}

int Query::numRowsAffected() const
{
    return m_query ? m_query->numRowsAffected() : 0;
}

} // namespace sql
