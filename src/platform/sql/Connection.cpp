#include "Connection.h"

#include <QSqlQuery>

#include "Error.h"

#include <QSqlField>

namespace sql {

QString Backend::errorText(const QSqlError& error) const
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

QList<QMetaType> Backend::columnTypes(const QString&, const QSqlRecord& record) const
{
    QList<QMetaType> types;
    for (int i = 0; i < record.count(); ++i)
        types << record.field(i).metaType();
    return types;
}

QString Backend::noRowsCondition() const
{
    return dialect() == Dialect::Oracle ? QStringLiteral("ROWNUM = 0") : QStringLiteral("1 = 0");
}

Connection::Connection(QObject* parent) : QObject(parent) {}

Connection::~Connection()
{
    close();
}

QString Connection::param(const QString& name) const
{
    return m_params.value(name.toUpper());
}

void Connection::setParam(const QString& name, const QString& value)
{
    m_params.insert(name.toUpper(), value);
}

void Connection::open()
{
    if (connected())
        return;
    auto backend = createBackend(param(QStringLiteral("DATABASE")));
    backend->open({param(QStringLiteral("DATABASE")), param(QStringLiteral("USER_NAME")),
                   param(QStringLiteral("PASSWORD"))});
    m_backend = std::move(backend);
    if (afterConnect) {
        try {
            afterConnect(*this);
        } catch (...) {
            // Never leave a connection open that lacks its role, settings or company.
            close();
            throw;
        }
    }
}

void Connection::close()
{
    if (!m_backend)
        return;
    if (m_inTransaction) {
        m_backend->database().rollback();
        m_inTransaction = false;
    }
    emit closing();
    m_backend->close();
    m_backend.reset();
}

bool Connection::connected() const
{
    return m_backend && m_backend->isOpen();
}

Dialect Connection::dialect() const
{
    return m_backend ? m_backend->dialect() : Dialect::Sqlite;
}

void Connection::startTransaction()
{
    if (m_inTransaction)
        throw Error(QStringLiteral("Já existe uma transação ativa nesta conexão."));
    QSqlDatabase db = backend().database();
    if (!db.transaction())
        throw Error(backend().errorText(db.lastError()));
    m_inTransaction = true;
}

void Connection::commit()
{
    QSqlDatabase db = backend().database();
    m_inTransaction = false;
    if (!db.commit())
        throw Error(backend().errorText(db.lastError()));
}

void Connection::rollback()
{
    QSqlDatabase db = backend().database();
    m_inTransaction = false;
    if (!db.rollback())
        throw Error(backend().errorText(db.lastError()));
}

namespace {

void execDirect(Backend& backend, const QString& text)
{
    QSqlQuery q(backend.database());
    if (!q.exec(text))
        throw Error(backend.errorText(q.lastError()));
}

} // namespace

void Connection::savepoint(const QString& name)
{
    execDirect(backend(), QStringLiteral("SAVEPOINT ") + name);
}

void Connection::rollbackToSavepoint(const QString& name)
{
    execDirect(backend(), QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
}

void Connection::releaseSavepoint(const QString& name)
{
    if (dialect() != Dialect::Oracle) // Oracle keeps savepoints to the end of the transaction
        execDirect(backend(), QStringLiteral("RELEASE SAVEPOINT ") + name);
}

Backend& Connection::backend() const
{
    if (!m_backend)
        throw Error(QStringLiteral("A conexão com o banco de dados não está aberta."));
    return *m_backend;
}

} // namespace sql
