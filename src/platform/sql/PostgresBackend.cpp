/*
 * Turns the login's database text into a PgAddress (a URI or a pg_service name), opens a QPSQL
 * connection from it, and then works on the libpq PGconn under Qt's driver for what the driver
 * lacks: terse errors, COPY hand-over of secrets, password verifiers and transaction status.
 * PostgresBackend keeps one named Qt connection, m_name; open() closes any earlier one first, and
 * database() looks the connection up again by that name. Errors pass through postgresErrorText and
 * errorText, which strip the severity label and SQLSTATE and sort known SQLSTATEs into the
 * Backend's fault kinds. startWatch/stopWatch bracket blocking calls so that a silent server has
 * its socket shut down.
 */
#include "PostgresBackend.h"

#include "Error.h"
#include "Scram.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <QSqlQuery>

#include <libpq-fe.h>
#include <sys/socket.h>

namespace sql {

namespace {

const QRegularExpression& serviceName()
{
    // Service names start with a letter, digit or underscore and may then also hold dots and
    // hyphens, so "my.svc-1" passes while ".x" and "a b" do not; the pattern is static so it is
    // compiled once.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return re;
}

bool isUri(const QString& text)
{
    // Only the scheme prefix is checked, without regard to case; PgAddress::parse validates the
    // rest.
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// A bare word that is no file: a service name, as an Oracle TNS name would be.
bool isBareServiceName(const QString& text)
{
    // Stricter than serviceName(): it must start with a letter and admits no dot, so "base.db" is
    // never a service, and an existing file of that name is left to the embedded database.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*$"));
    return word.match(text).hasMatch() && !QFileInfo::exists(text);
}

// A libpq conninfo value: quoted, with backslashes and quotes escaped.
QString quoted(const QString& value)
{
    QString v = value;
    v.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
    return u'\'' + v + u'\'';
}

} // namespace

bool isPostgresAddress(const QString& database)
{
    const QString text = database.trimmed();
    return isUri(text) || text.startsWith(QLatin1String("service="), Qt::CaseInsensitive)
        || isBareServiceName(text);
}

PgAddress PgAddress::parse(const QString& text)
{
    const QString t = text.trimmed();
    PgAddress a;
    if (!isUri(t)) {
        // "service=" is 8 characters, so mid(8) drops exactly the prefix; a bare name is taken
        // whole and must still match serviceName().
        a.service = t.startsWith(QLatin1String("service="), Qt::CaseInsensitive) ? t.mid(8).trimmed() : t;
        if (!serviceName().match(a.service).hasMatch())
            throw Error(QStringLiteral("Nome de serviço PostgreSQL inválido: \"%1\".").arg(a.service));
        return a;
    }
    const QString example = QStringLiteral("postgresql://servidor:porta/banco");
    // StrictMode makes QUrl report malformed text as invalid instead of correcting it.
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid())
        throw Error(QStringLiteral("Endereço PostgreSQL inválido: \"%1\" (use %2).").arg(t, example));
    // Credentials in the URI are refused, so the login's user and password are the only ones libpq
    // receives.
    if (!url.userInfo().isEmpty())
        throw Error(QStringLiteral("O endereço do banco não leva usuário nem senha; informe-os nos campos "
                                   "Usuário e Senha."));
    if (!url.fragment().isEmpty())
        throw Error(QStringLiteral("Endereço PostgreSQL inválido: \"%1\" (use %2).").arg(t, example));
    a.host = url.host();
    a.port = url.port(-1);
    // The path begins with '/', which mid(1) drops: "/vendas" gives "vendas"; an empty path or one
    // with a further slash such as "/a/b" is refused.
    a.database = url.path(QUrl::FullyDecoded).mid(1);
    if (a.database.isEmpty() || a.database.contains(u'/'))
        throw Error(QStringLiteral("Informe o nome do banco no endereço: %1.").arg(example));
    // Option names may hold only lower-case letters and underscores, and the four names that would
    // override the account, password, database or service are refused; a ';' in a value is refused
    // because openPostgres joins the options with ';'.
    static const QRegularExpression key(QStringLiteral("^[a-z_]+$"));
    static const QStringList reserved = {QStringLiteral("user"), QStringLiteral("password"),
                                         QStringLiteral("dbname"), QStringLiteral("service")};
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (!key.match(name).hasMatch() || reserved.contains(name))
            throw Error(QStringLiteral("Opção \"%1\" não aceita no endereço do banco.").arg(name));
        if (value.contains(u';'))
            throw Error(QStringLiteral("Valor inválido para a opção \"%1\" do endereço do banco.").arg(name));
        // Options keep their URI order, and a repeated option is kept each time it appears.
        a.options.append({name, value});
    }
    return a;
}

PgAddress PgAddress::withDatabase(const QString& name) const
{
    // Host, port, service and options are copied; only the database changes.
    PgAddress a = *this;
    a.database = name;
    return a;
}

QString postgresErrorText(const QSqlError& error)
{
    // databaseText is the server's message; driverText, the client-side one, is used only when the
    // server gave none.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    // Qt appends "(SQLSTATE)", or "()" when the client library lost the server; the server's
    // text starts with its severity ("ERROR:  ").
    const QString code = error.nativeErrorCode();
    // With code "42P01" a text ending in "(42P01)" loses those 7 characters; with an empty code
    // the trailing "()" loses 2.
    if (text.endsWith(u'(' + code + u')'))
        text = text.chopped(code.size() + 2).trimmed();
    // The label is one word without blanks or colons followed by a colon and two spaces, and only
    // at the start is it removed: "ERROR:  x" becomes "x".
    static const QRegularExpression severity(QStringLiteral("^[^\\s:]+:  "));
    text.remove(severity);
    // libpq's continuation lines are indented with tabs.
    text.replace(QLatin1String("\n\t"), QLatin1String("\n"));
    return text;
}

PGconn* postgresHandle(const QSqlDatabase& db)
{
    // An invalid or driverless database gives null, so each caller must handle a null handle.
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver's handle is taken as a PGconn pointer only under either spelling of its type
    // name; any other driver gives null rather than a wrong cast.
    if (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0)
        return *static_cast<PGconn* const*>(handle.data());
    return nullptr;
}

void postgresHandOver(const QSqlDatabase& db, const QString& secret)
{
    PGconn* conn = postgresHandle(db);
    // A closed or broken session is refused before any COPY is sent.
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw Error(QStringLiteral("A conexão com o banco de dados não está aberta."));
    // Prefers the result's message, then the connection's, and cleans it as postgresErrorText
    // does.
    const auto message = [conn](PGresult* r) {
        QString text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        static const QRegularExpression severity(QStringLiteral("^[^\\s:]+:  "));
        return text.remove(severity).replace(QLatin1String("\n\t"), QLatin1String("\n"));
    };
    // With COPY FROM STDIN the secret travels in the data stream, not in the statement text.
    PGresult* r = PQexec(conn, "COPY zekta.zk_entrega_segredo (valor) FROM STDIN");
    // Any status other than COPY_IN, such as a missing table or privilege, is a failure; the
    // result is freed before the throw.
    if (PQresultStatus(r) != PGRES_COPY_IN) {
        const QString text = message(r);
        PQclear(r);
        throw Error(text);
    }
    PQclear(r);
    // One row in COPY's text form.
    QByteArray row;
    // COPY text form: backslash, newline, carriage return and tab are escaped so the secret stays
    // one column of one row; a TAB is sent as backslash-t. Bytes of multibyte UTF-8 characters
    // never equal these ASCII values and pass through unchanged.
    for (const char ch : secret.toUtf8()) {
        switch (ch) {
        case '\\': row += "\\\\"; break;
        case '\n': row += "\\n"; break;
        case '\r': row += "\\r"; break;
        case '\t': row += "\\t"; break;
        default: row += ch;
        }
    }
    // The newline ends the row.
    row += '\n';
    QString failure;
    // A send failure keeps the connection's message, but the loop below still runs so the
    // connection leaves the COPY state.
    if (PQputCopyData(conn, row.constData(), int(row.size())) != 1 || PQputCopyEnd(conn, nullptr) != 1)
        failure = message(nullptr);
    // PQgetResult must be read until it returns null before the connection takes another command;
    // only the first failing result's message is kept, and every result is freed.
    while ((r = PQgetResult(conn))) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && failure.isEmpty())
            failure = message(r);
        PQclear(r);
    }
    if (!failure.isEmpty())
        throw Error(failure);
}

QString postgresPasswordVerifier(const QSqlDatabase& db, const QString& user, const QString& password)
{
    PGconn* conn = postgresHandle(db);
    if (!conn)
        throw Error(QStringLiteral("A conexão com o banco de dados não está aberta."));
    // The verifier string is allocated by libpq, so it is copied into a QString and then freed
    // with PQfreemem.
    char* verifier = PQencryptPasswordConn(conn, password.toUtf8().constData(), user.toUtf8().constData(), "scram-sha-256");
    if (!verifier)
        throw Error(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    const QString text = QString::fromUtf8(verifier);
    PQfreemem(verifier);
    return text;
}

QSqlDatabase openPostgres(const QString& connectionName, const PgAddress& address,
                          const QString& user, const QString& password)
{
    // Checked first so that a missing plugin gets its own message instead of a failed open.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw Error(QStringLiteral("O driver PostgreSQL do Qt (QPSQL) não está instalado "
                                   "(pacote Debian libqt6sql6-psql)."));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    QStringList options;
    bool timeout = false;
    // The service goes into the conninfo options, not into setDatabaseName, and every option value
    // is quoted.
    if (!address.service.isEmpty())
        options << QStringLiteral("service=") + quoted(address.service);
    for (const auto& [name, value] : address.options) {
        options << name + u'=' + quoted(value);
        // Notes whether the address set connect_timeout; only when it did not is
        // ConnectTimeoutSeconds (5) added.
        timeout = timeout || name == QLatin1String("connect_timeout");
    }
    if (!timeout)
        options << QStringLiteral("connect_timeout=%1").arg(PostgresBackend::ConnectTimeoutSeconds);
    // libpq uses fallback_application_name only when no application_name is given, so an
    // application_name option in the address still wins.
    options << QStringLiteral("fallback_application_name=zekta");
    db.setConnectOptions(options.join(u';'));
    db.setHostName(address.host);
    // Port -1, meaning none in the URI, leaves the driver's default port.
    if (address.port > 0)
        db.setPort(address.port);
    db.setDatabaseName(address.database);
    db.setUserName(user);
    db.setPassword(password);
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    // On failure the local QSqlDatabase is emptied before removeDatabase, so no copy still refers
    // to the connection when its name is removed.
    if (!db.open()) {
        const QString message = postgresErrorText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw Error(message);
    }
    // One-line messages, as the server's primary text.
    if (PGconn* conn = postgresHandle(db))
        PQsetErrorVerbosity(conn, PQERRORS_TERSE);
    // Plain literals keep backslashes as they are, which the program's text substitution relies on.
    QSqlQuery settings(db);
    // If the setting fails, the query, the connection and its registration are undone in that
    // order, so a failed open leaves no named connection behind.
    if (!settings.exec(QStringLiteral("SET standard_conforming_strings = on"))) {
        const QString message = postgresErrorText(settings.lastError());
        settings = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw Error(message);
    }
    return db;
}

// A UUID makes each backend's connection name unique in Qt's registry of connections.
PostgresBackend::PostgresBackend()
    : m_name(QStringLiteral("zekta-pg-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

PostgresBackend::~PostgresBackend()
{
    close();
}

void PostgresBackend::open(const LoginParams& login)
{
    // Closing first lets a second open() reuse m_name.
    close();
    const PgAddress address = PgAddress::parse(login.database);
    // " joao " becomes "JOAO"; the empty-user and empty-password checks run before any connection
    // is tried and answer with Oracle's logon messages.
    const QString user = login.userName.trimmed().toUpper();
    // Never let the client library fall back on another account or a stored password.
    if (user.isEmpty())
        throw Error(QStringLiteral("ORA-01017: invalid username/password; logon denied"));
    if (login.password.isEmpty())
        throw Error(QStringLiteral("ORA-01005: null password given; logon denied"));
    // The returned copy is discarded; the connection stays registered under m_name for database()
    // to find.
    openPostgres(m_name, address, user, login.password);
}

void PostgresBackend::close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        // The inner block destroys this copy before removeDatabase, which Qt otherwise reports as
        // a connection still in use; false keeps it from opening.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool PostgresBackend::isOpen() const
{
    // contains() is checked first so that an unknown name is never looked up.
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

bool PostgresBackend::lost() const
{
    // A closed connection counts as lost, and so does an open one whose libpq status is
    // CONNECTION_BAD, as after the watchdog shuts the socket.
    if (!isOpen())
        return true;
    PGconn* conn = postgresHandle(database());
    return !conn || PQstatus(conn) == CONNECTION_BAD;
}

QSqlDatabase PostgresBackend::database() const
{
    return QSqlDatabase::database(m_name, false);
}

QVariant PostgresBackend::bindValue(const QVariant& value) const
{
    // Dates travel as plain text the server reads in its own time zone; an empty text is a
    // null, as Oracle stores it.
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // Milliseconds are written only when nonzero; an invalid date, time or datetime becomes a
        // null. Booleans become 1 or 0, and an empty string becomes a null.
        return dt.isValid() ? QVariant(dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                                    : QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                            : QVariant();
    }
    case QMetaType::QDate:
        return value.toDate().isValid() ? QVariant(value.toDate().toString(QStringLiteral("yyyy-MM-dd"))) : QVariant();
    case QMetaType::QTime:
        return value.toTime().isValid() ? QVariant(value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"))) : QVariant();
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QString:
        return value.toString().isEmpty() ? QVariant() : value;
    default:
        return value;
    }
}

QString PostgresBackend::errorText(const QSqlError& error) const
{
    QString text = postgresErrorText(error);
    // These three SQLSTATEs are sorted before the "ORA-" test below, so they apply to the
    // database's own functions too.
    if (error.nativeErrorCode() == QLatin1String("23503"))
        return referenceRefused(text);
    if (error.nativeErrorCode() == QLatin1String("25006") || text.contains(QLatin1String("data-modifying statements")))
        return writeRefused(text);
    if (error.nativeErrorCode() == QLatin1String("42501") && text.contains(QLatin1String("row-level security")))
        return accessRefused(text);
    // The server's name for the object is its first quoted word, in any language it speaks.
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    // Empty when the text has no quoted word.
    const QString name = quoted.match(text).captured(1);
    // The database's own functions speak as Oracle does ("ORA-…") and are left as they are.
    const QString code = text.startsWith(QLatin1String("ORA-")) ? QString() : error.nativeErrorCode();
    if (code == QLatin1String("42601"))
        return statementFault(name.isEmpty() ? StatementFault::Incomplete : StatementFault::Syntax, name, text);
    if (code == QLatin1String("42P01"))
        return statementFault(StatementFault::NoTable, name, text);
    if (code == QLatin1String("42703"))
        return statementFault(StatementFault::NoColumn, name, text);
    if (code == QLatin1String("42702"))
        return statementFault(StatementFault::Ambiguous, name, text);
    if (code == QLatin1String("22012"))
        return statementFault(StatementFault::ZeroDivision, name, text);
    // 42883 covers both a missing operator, treated as a type mismatch, and a missing function.
    if (code == QLatin1String("42883") && text.contains(QLatin1String("operator")))
        return statementFault(StatementFault::TypeMismatch, name, text);
    if (code == QLatin1String("42883")) {
        // Takes the name up to a blank or '(': "function foo(integer) does not exist" gives "foo".
        static const QRegularExpression function(QStringLiteral("function ([^\\s(]+)"));
        return statementFault(StatementFault::NoFunction, function.match(text).captured(1), text);
    }
    if (code == QLatin1String("57014") && text.contains(QLatin1String("statement timeout")))
        text += QStringLiteral("\nO comando passou do tempo limite de %1 s (STATEMENT TIMEOUT no zekta.ini) e o "
                               "servidor o cancelou. Repita a operação com filtros que tragam menos linhas, ou "
                               "peça um limite maior ao administrador.")
                    .arg((m_timeoutMs + 999) / 1000);
    return text;
}

void PostgresBackend::setStatementTimeout(int ms)
{
    // Stored even when closed, since startWatch and errorText read it.
    m_timeoutMs = ms;
    if (!isOpen())
        return;
    QSqlQuery q(database());
    // The SET itself is watched; if the watchdog cut the socket, the message says the server did
    // not answer rather than repeating the driver's error.
    startWatch();
    const bool ok = q.exec(QStringLiteral("SET statement_timeout = %1").arg(ms));
    const bool cut = stopWatch();
    if (cut || !ok)
        throw Error(cut ? QStringLiteral("O servidor do banco de dados não respondeu.") : errorText(q.lastError()));
}

void PostgresBackend::startWatch()
{
    PGconn* conn = postgresHandle(database());
    const int fd = conn ? PQsocket(conn) : -1;
    // Closing the socket makes the blocked call return with "server closed the connection".
    m_watchdog.arm(fd >= 0 && m_timeoutMs > 0 ? m_timeoutMs + WatchMarginMs : 0,
                   [fd] { ::shutdown(fd, SHUT_RDWR); });
}

bool PostgresBackend::stopWatch()
{
    // setStatementTimeout reads a true result as the watchdog having cut the connection.
    return m_watchdog.disarm();
}

bool PostgresBackend::transactionFailed() const
{
    PGconn* conn = postgresHandle(database());
    // True only while the session is inside an aborted transaction, where the server refuses
    // statements until a rollback.
    return conn && PQtransactionStatus(conn) == PQTRANS_INERROR;
}

void PostgresBackend::handOver(const QString& secret, const QString& role)
{
    // Without a role, the secret itself goes through COPY.
    if (role.isEmpty())
        return postgresHandOver(database(), secret);
    QSqlQuery q(database());
    // Fetches the role's SCRAM iterations and salt; an undefined function (42883) gets its own
    // message naming the role.
    q.prepare(QStringLiteral("SELECT zekta.zk_sal_papel(?)"));
    q.addBindValue(role);
    if (!q.exec() || !q.next()) {
        if (q.lastError().nativeErrorCode() == QLatin1String("42883"))
            throw Error(QStringLiteral("Este banco foi criado por uma versão anterior do ZEKTA e não tem a função "
                                       "zekta.zk_sal_papel. Peça ao administrador que crie as funções de senha do "
                                       "script zekta.sql e defina de novo a senha do papel %1.")
                            .arg(role));
        throw Error(errorText(q.lastError()));
    }
    // The null test is read before toString; a null result or parameters that do not parse hand
    // over an empty secret.
    const bool none = q.value(0).isNull();
    const QString parameters = q.value(0).toString();
    // Releases the result before COPY runs on the same connection.
    q.finish();
    int iterations = 0;
    QByteArray salt;
    if (none || !scramParameters(parameters, &iterations, &salt))
        return postgresHandOver(database(), QString()); // a role without password
    // Only the base64 client key derived from the salt and iterations leaves the client, never the
    // password.
    postgresHandOver(database(), QString::fromLatin1(scramKeys(secret, salt, iterations).clientKey.toBase64()));
}

} // namespace sql
