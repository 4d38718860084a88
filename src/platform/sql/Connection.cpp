/*
 * Turns database errors into user messages in Portuguese and manages the one backend session
 * behind a Connection. open() creates the backend, applies the statement timeout and runs
 * afterConnect, and closes again if either step fails. backendForStatement() reopens a session the
 * server has lost, but only when no transaction is open. watched() times each server call against
 * the timeout. runReadOnly and runSnapshot use m_readOnlyDepth so that nested calls share the
 * outermost read-only setup, and use m_readTransaction so that lostMessage can tell a read
 * transaction from a writing one.
 */
#include "Connection.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include "Error.h"
#include "platform/Busy.h"

#include <QSqlField>

namespace sql {

// Known refusals are checked first: foreign-key failures and writes to a read-only database. Next
// come SQLite's statement texts, matched by pattern. Anything else returns the database's own
// text, or the driver's whole text when the database gave none.
QString Backend::errorText(const QSqlError& error) const
{
    const QString text = error.databaseText().trimmed();
    if (text.contains(QLatin1String("FOREIGN KEY constraint failed")))
        return referenceRefused(text);
    if (text.contains(QLatin1String("attempt to write a readonly database")))
        return writeRefused(text);
    // SQLite's own texts, which it never translates.
    static const struct {
        const char* pattern;
        StatementFault fault;
    } faults[] = {
        {"^near \"(.*)\": syntax error", StatementFault::Syntax},
        {"^incomplete input", StatementFault::Incomplete},
        {"^unrecognized token: \"(.*)\"", StatementFault::Syntax},
        {"^no such table: (\\S+)", StatementFault::NoTable},
        {"^no such column: (\\S+)", StatementFault::NoColumn},
        {"^no such function: (\\S+)", StatementFault::NoFunction},
        {"^ambiguous column name: (\\S+)", StatementFault::Ambiguous},
    };
    for (const auto& f : faults) {
        // Each expression is compiled again for every entry on every call.
        const QRegularExpression re(QLatin1String(f.pattern));
        if (const QRegularExpressionMatch m = re.match(text); m.hasMatch())
            return statementFault(f.fault, m.captured(1), text);
    }
    return text.isEmpty() ? error.text().trimmed() : text;
}

// Builds the sentence for one fault kind and appends the server's text in parentheses on a new
// line. A Syntax fault with an empty name drops the quoted token from the sentence.
QString Backend::statementFault(StatementFault fault, const QString& name, const QString& serverText)
{
    QString what;
    switch (fault) {
    case StatementFault::Syntax:
        what = name.isEmpty() ? QStringLiteral("O comando tem um erro de escrita.")
                              : QStringLiteral("O comando tem um erro de escrita perto de \"%1\".").arg(name);
        what += QStringLiteral(" Confira as palavras, vírgulas e parênteses nesse ponto.");
        break;
    case StatementFault::Incomplete:
        what = QStringLiteral("O comando termina antes da hora: falta o fim de uma cláusula, um parêntese ou uma "
                              "aspa. Complete o comando.");
        break;
    case StatementFault::NoTable:
        what = QStringLiteral("A tabela %1 não existe. Confira o nome e o esquema (por exemplo ZEKTA.CLIENTE).")
                   .arg(name);
        break;
    case StatementFault::NoColumn:
        what = QStringLiteral("A coluna %1 não existe nas tabelas do comando. Confira o nome da coluna e o apelido "
                              "da tabela.")
                   .arg(name);
        break;
    case StatementFault::NoFunction:
        what = QStringLiteral("A função %1 não existe neste banco, ou não recebe esses valores. Confira o nome e os "
                              "valores passados.")
                   .arg(name);
        break;
    case StatementFault::Ambiguous:
        what = QStringLiteral("A coluna %1 existe em mais de uma tabela do comando: escreva antes dela o nome ou o "
                              "apelido da tabela.")
                   .arg(name);
        break;
    case StatementFault::ZeroDivision:
        what = QStringLiteral("O comando dividiu um valor por zero. Trate o divisor zero no comando (por exemplo com "
                              "NULLIF).");
        break;
    case StatementFault::TypeMismatch:
        what = QStringLiteral("O comando compara ou soma valores de tipos diferentes (texto com número, por "
                              "exemplo). Converta um deles no comando.");
        break;
    }
    // Example: NoTable with name T and server text "no such table: T" gives the sentence followed
    // by "\n(no such table: T)".
    return what + QStringLiteral("\n(%1)").arg(serverText);
}

QString Backend::referenceRefused(const QString& serverText)
{
    return QStringLiteral("O banco de dados recusou a operação porque o registro está ligado a outros: um registro "
                          "do qual outros dependem não pode ser excluído, e um registro não pode apontar para outro "
                          "que não existe. Exclua antes os registros que dependem dele.\n(%1)")
        .arg(serverText);
}

// Throws on every call, whatever the arguments, so handing a value over here always ends in
// sql::Error.
void Backend::handOver(const QString&, const QString&)
{
    throw Error(QStringLiteral("Este servidor não recebe valores fora do texto dos comandos."));
}

QString Backend::writeRefused(const QString& serverText)
{
    return QStringLiteral("O comando tentou alterar o banco de dados, e as consultas dos modelos e das pesquisas "
                          "só podem ler dados. Peça ao administrador que corrija o comando na janela \"Consulta "
                          "SQL\" do modelo.\n(%1)")
        .arg(serverText);
}

QString Backend::accessRefused(const QString& serverText)
{
    return QStringLiteral("Você não tem permissão para esta alteração: só os administradores criam, renomeiam "
                          "e excluem grupos de documentos, e as pastas, os usuários e os modelos de um grupo só "
                          "são alterados por um administrador ou por um usuário do grupo. Peça a alteração a um "
                          "administrador.\n(%1)")
        .arg(serverText);
}

// Gives one type per record field, taken from the driver's field metadata. The statement text is
// not used here.
QList<QMetaType> Backend::columnTypes(const QString&, const QSqlRecord& record) const
{
    QList<QMetaType> types;
    for (int i = 0; i < record.count(); ++i)
        types << record.field(i).metaType();
    return types;
}

// Gives a condition that matches no rows. Oracle gets ROWNUM = 0; every other dialect gets 1 = 0.
QString Backend::noRowsCondition() const
{
    return dialect() == Dialect::Oracle ? QStringLiteral("ROWNUM = 0") : QStringLiteral("1 = 0");
}

Connection::Connection(QObject* parent) : QObject(parent) {}

// Closing here rolls back an open transaction and emits closing before the object goes away.
Connection::~Connection()
{
    close();
}

QString Connection::param(const QString& name) const
{
    // Names are upper-cased both here and in setParam, so "user_name" and "USER_NAME" reach the
    // same entry. An absent name gives an empty string.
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
    // m_backend is replaced only after open() succeeds, so an open that throws leaves m_backend as
    // it was.
    m_backend = std::move(backend);
    // A timeout that cannot be set closes the connection and rethrows, the same as a failed
    // afterConnect.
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
    // An open transaction is rolled back unless the session is already lost. closing is emitted
    // while the backend still exists, so attached statements can close against it.
    if (m_inTransaction && !m_backend->lost())
        m_backend->database().rollback();
    m_inTransaction = false;
    emit closing();
    m_backend->close();
    m_backend.reset();
}

bool Connection::connected() const
{
    // A backend that exists but is not open counts as disconnected, so open() builds a new one.
    return m_backend && m_backend->isOpen();
}

Dialect Connection::dialect() const
{
    // With no backend the dialect reads as Sqlite.
    return m_backend ? m_backend->dialect() : Dialect::Sqlite;
}

void Connection::startTransaction()
{
    if (m_inTransaction)
        throw Error(QStringLiteral("Já existe uma transação ativa nesta conexão."));
    // No transaction is open yet, so a lost session may be reopened here before the transaction
    // starts.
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
        // The message is computed before the flag is cleared, because lostMessage reads
        // m_inTransaction to say the server undid the transaction.
        const QString message = lostMessage(QString());
        m_inTransaction = false;
        throw Error(message);
    }
    // The flag is cleared before the commit call, so a commit that fails still leaves the
    // connection outside a transaction.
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
    // A failed rollback is raised only if the session is still alive afterwards.
    if (!watched(b, [&] { return db.rollback(); }) && !b.lost())
        throw Error(b.errorText(db.lastError()));
}

Backend& Connection::backendForStatement()
{
    Backend& b = backend();
    if (!b.lost())
        return b;
    // Inside a transaction the server's work is already gone, so reopening would hide that; the
    // call throws instead.
    if (m_inTransaction)
        throw Error(lostMessage(QString()));
    reconnect();
    // reconnect replaced m_backend, so b would refer to the closed backend; the new one is
    // returned.
    return *m_backend;
}

QString Connection::lostMessage(const QString& serverText) const
{
    // Example: server text "  timeout " becomes "timeout\n" followed by a sentence. The
    // transaction-undone sentence appears only inside a transaction that is not runReadOnly's own.
    QString text = serverText.trimmed();
    if (!text.isEmpty())
        text += u'\n';
    text += m_inTransaction && !m_readTransaction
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
    // If the new open fails, m_backend stays the closed old backend, so the next statement tries
    // reconnecting again. The login hint is appended to the error.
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
    // Negative values become 0, meaning no limit. The value is stored even without a backend and
    // is applied on every later open and reconnect.
    m_statementTimeoutMs = std::max(0, ms);
    if (m_backend && !m_backend->lost())
        m_backend->setStatementTimeout(m_statementTimeoutMs);
}

bool Connection::watched(Backend& backend, const std::function<bool()>& call)
{
    const platform::BusyScope busy;
    // The watch is stopped on every path. If call throws, its exception passes on without the
    // cut-off check. Otherwise stopWatch returning true means the call was cut off.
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
        // The limit is rounded up to whole seconds: 1500 ms shows 2 s, and 1000 ms shows 1 s.
        const int seconds = (m_statementTimeoutMs + 999) / 1000;
        throw Error(QStringLiteral("O servidor do banco de dados não respondeu em %1 s e o comando foi "
                                   "interrompido; a conexão com ele foi encerrada. Repita a operação: o "
                                   "programa se conecta de novo. Se o servidor continuar sem responder, "
                                   "avise o administrador do banco de dados.").arg(seconds));
    }
    return ok;
}

namespace {

// Runs the text directly, without watched() or the lost-session check, and throws the backend's
// translated error on failure.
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
    // The name is joined into the statement text as it stands, so it must be a valid identifier.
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

namespace {

// Raises the counter for the life of the scope and lowers it on every exit, including exceptions.
struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
};

} // namespace

void Connection::runReadOnly(const std::function<void()>& work)
{
    // A nested call runs the work directly under the outer call's read-only state.
    if (m_readOnlyDepth > 0) {
        work();
        return;
    }
    if (dialect() == Dialect::Sqlite) {
        // The switch belongs to the connection: it is put back however the work ends.
        Backend& b = backendForStatement();
        execDirect(b, QStringLiteral("PRAGMA query_only = 1"));
        const Depth depth(m_readOnlyDepth);
        // The destructor runs on both return and exception. It skips a closed or lost backend and
        // ignores a failed reset.
        struct Restore {
            Connection& c;
            ~Restore()
            {
                if (c.m_backend && !c.m_backend->lost()) {
                    QSqlQuery q(c.m_backend->database());
                    q.exec(QStringLiteral("PRAGMA query_only = 0"));
                }
            }
        } restore{*this};
        work();
        return;
    }
    if (m_inTransaction) {
        // Inside a transaction of the program's own: a savepoint read-only for the work, which
        // leaves the transaction as it was.
        static const QString name = QStringLiteral("zekta_leitura");
        savepoint(name);
        const Depth depth(m_readOnlyDepth);
        try {
            // Only PostgreSQL gets a read-only setting inside the savepoint. On other servers the
            // work runs under the savepoint alone.
            if (dialect() == Dialect::Postgres)
                execDirect(backend(), QStringLiteral("SET LOCAL transaction_read_only = on"));
            work();
        } catch (...) {
            // A failing work is rolled back to the savepoint and the savepoint is released. Errors
            // from either step are swallowed so the work's own exception is the one that
            // propagates.
            if (!backend().lost()) {
                try {
                    rollbackToSavepoint(name);
                    releaseSavepoint(name);
                } catch (const Error&) {
                }
            }
            throw;
        }
        // On success the savepoint is released, and the transaction stays as it was.
        releaseSavepoint(name);
        return;
    }
    inReadTransaction(QStringLiteral("SET TRANSACTION READ ONLY"), work);
}

void Connection::runSnapshot(const std::function<void()>& work)
{
    // Inside a transaction or a read-only run, a fresh snapshot transaction cannot start, so
    // runReadOnly's handling is used.
    if (m_inTransaction || m_readOnlyDepth > 0) {
        runReadOnly(work);
        return;
    }
    // On the embedded server what the first read finds stays until the transaction ends: a
    // writer waits for it. Oracle's read-only transactions see one state already.
    const Dialect d = dialect();
    // The empty setting for Sqlite makes inReadTransaction apply query_only through runReadOnly.
    inReadTransaction(d == Dialect::Sqlite   ? QString()
                      : d == Dialect::Oracle ? QStringLiteral("SET TRANSACTION READ ONLY")
                                             : QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"),
                      work);
}

void Connection::inReadTransaction(const QString& setting, const std::function<void()>& work)
{
    startTransaction();
    // The flag is set after startTransaction. While it is on, a lost session reports without the
    // sentence saying a transaction was undone.
    m_readTransaction = true;
    try {
        if (setting.isEmpty()) {
            runReadOnly(work);
        } else {
            // Depth is raised before the setting runs, so runReadOnly calls inside work run
            // directly.
            const Depth depth(m_readOnlyDepth);
            execDirect(backend(), setting);
            work();
        }
    } catch (...) {
        m_readTransaction = false;
        try {
            // A rollback error is swallowed so that the work's exception reaches the caller.
            rollback();
        } catch (const Error&) {
        }
        throw;
    }
    try {
        commit();
    } catch (...) {
        m_readTransaction = false;
        throw;
    }
    m_readTransaction = false;
}

Backend& Connection::backend() const
{
    // Throws when never opened or already closed, instead of handing out an empty reference.
    if (!m_backend)
        throw Error(QStringLiteral("A conexão com o banco de dados não está aberta."));
    return *m_backend;
}

} // namespace sql
