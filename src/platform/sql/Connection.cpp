#include "Connection.h"

#include <QSqlQuery>

#include "Error.h"
#include "platform/Busy.h"

#include <QSqlField>

namespace sql {

QString Backend::errorText(const QSqlError& error) const
{
    const QString text = error.databaseText().trimmed();
    if (text.contains(QLatin1String("FOREIGN KEY constraint failed")))
        return referenceRefused(text);
    return text.isEmpty() ? error.text().trimmed() : text;
}

QString Backend::referenceRefused(const QString& serverText)
{
    return QStringLiteral("O banco de dados recusou a operação porque o registro está ligado a outros: um registro "
                          "do qual outros dependem não pode ser excluído, e um registro não pode apontar para outro "
                          "que não existe. Exclua antes os registros que dependem dele.\n(%1)")
        .arg(serverText);
}

void Backend::handOver(const QString&)
{
    throw Error(QStringLiteral("Este servidor não recebe valores fora do texto dos comandos."));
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
    const platform::BusyScope busy;
    auto backend = createBackend(param(QStringLiteral("DATABASE")));
    backend->open({param(QStringLiteral("DATABASE")), param(QStringLiteral("USER_NAME")),
                   param(QStringLiteral("PASSWORD"))});
    m_backend = std::move(backend);
    try {
        m_backend->setStatementTimeout(m_statementTimeoutMs);
    } catch (...) {
        close();
        throw;
    }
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
    if (m_inTransaction && !m_backend->lost())
        m_backend->database().rollback();
    m_inTransaction = false;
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
    Backend& b = backendForStatement();
    QSqlDatabase db = b.database();
    if (!watched(b, [&] { return db.transaction(); })) {
        const QString text = b.errorText(db.lastError());
        throw Error(b.lost() ? lostMessage(text) : text);
    }
    m_inTransaction = true;
}

void Connection::commit()
{
    Backend& b = backend();
    if (b.lost()) {
        const QString message = lostMessage(QString());
        m_inTransaction = false;
        throw Error(message);
    }
    m_inTransaction = false;
    QSqlDatabase db = b.database();
    if (!watched(b, [&] { return db.commit(); })) {
        const QString text = b.errorText(db.lastError());
        throw Error(b.lost() ? lostMessage(text) : text);
    }
}

void Connection::rollback()
{
    Backend& b = backend();
    m_inTransaction = false;
    // A session the server has ended has nothing left to undo.
    if (b.lost())
        return;
    QSqlDatabase db = b.database();
    if (!watched(b, [&] { return db.rollback(); }) && !b.lost())
        throw Error(b.errorText(db.lastError()));
}

Backend& Connection::backendForStatement()
{
    Backend& b = backend();
    if (!b.lost())
        return b;
    if (m_inTransaction)
        throw Error(lostMessage(QString()));
    reconnect();
    return *m_backend;
}

QString Connection::lostMessage(const QString& serverText) const
{
    QString text = serverText.trimmed();
    if (!text.isEmpty())
        text += u'\n';
    text += m_inTransaction
        ? QStringLiteral("A conexão com o banco de dados foi perdida e o servidor desfez a transação em "
                         "andamento. Repita a operação: o programa se conecta de novo.")
        : QStringLiteral("A conexão com o banco de dados foi perdida. Repita a operação: o programa se "
                         "conecta de novo.");
    return text;
}

void Connection::reconnect()
{
    const QString hint = QStringLiteral("Não foi possível refazer a conexão com o banco de dados. Entre "
                                        "novamente pela janela de login (\"&Conexão\") quando o servidor "
                                        "estiver disponível.");
    const platform::BusyScope busy;
    m_backend->close();
    auto backend = createBackend(param(QStringLiteral("DATABASE")));
    try {
        backend->open({param(QStringLiteral("DATABASE")), param(QStringLiteral("USER_NAME")),
                       param(QStringLiteral("PASSWORD"))});
    } catch (const Error& e) {
        throw Error(e.message() + u'\n' + hint);
    }
    m_backend = std::move(backend);
    try {
        m_backend->setStatementTimeout(m_statementTimeoutMs);
        if (afterConnect)
            afterConnect(*this);
    } catch (const std::exception& e) {
        // Unprepared, it counts as lost: the next statement tries again.
        m_backend->close();
        throw Error(QString::fromUtf8(e.what()) + u'\n' + hint);
    }
}

void Connection::setStatementTimeout(int ms)
{
    m_statementTimeoutMs = std::max(0, ms);
    if (m_backend && !m_backend->lost())
        m_backend->setStatementTimeout(m_statementTimeoutMs);
}

bool Connection::watched(Backend& backend, const std::function<bool()>& call)
{
    const platform::BusyScope busy;
    m_cutOff = false;
    backend.startWatch();
    bool ok = false;
    try {
        ok = call();
    } catch (...) {
        backend.stopWatch();
        throw;
    }
    if (backend.stopWatch()) {
        m_cutOff = true;
        const int seconds = (m_statementTimeoutMs + 999) / 1000;
        throw Error(QStringLiteral("O servidor do banco de dados não respondeu em %1 s e o comando foi "
                                   "interrompido; a conexão com ele foi encerrada. Repita a operação: o "
                                   "programa se conecta de novo. Se o servidor continuar sem responder, "
                                   "avise o administrador do banco de dados.").arg(seconds));
    }
    return ok;
}

namespace {

void execDirect(Backend& backend, const QString& text)
{
    const platform::BusyScope busy;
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
