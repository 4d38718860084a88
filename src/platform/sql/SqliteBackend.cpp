/*
 * Opens a SQLite database file and its ".sys" catalog file as two attached schemas on an in-memory
 * Qt connection, then checks the login against the catalog's user table. Before attaching, it
 * registers SQL functions on the raw sqlite3 handle; each gets a pointer to the backend's one
 * Session, which authenticate fills with the user name and id and which SET_ROLE, SET_EMPRESA and
 * SET_NLS_PARAMETERS change. The functions run their own lookups through selectOne on that same
 * handle and report failures as ORA- style error texts. open must succeed before database,
 * bindValue or columnTypes are of use, and close removes the Qt connection and resets the session.
 */
#include "SqliteBackend.h"

#include "Error.h"
#include "PasswordHash.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <sqlite3.h>

namespace sql {

namespace {

using Session = SqliteBackend::Session;

// The user data is the Session pointer given in registerFunctions, which points into the backend
// object itself.
Session* session(sqlite3_context* ctx)
{
    return static_cast<Session*>(sqlite3_user_data(ctx));
}

// SQLite hands text over as UTF-8; a null pointer, as for SQL NULL, becomes a null QString.
QString textArg(sqlite3_value* v)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p) : QString();
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because b is freed when this
// function returns.
void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray b = s.toUtf8();
    sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

void resultError(sqlite3_context* ctx, const QString& s)
{
    const QByteArray b = s.toUtf8();
    sqlite3_result_error(ctx, b.constData(), int(b.size()));
}

// Runs a one-row statement on the function's own connection; returns false when no row.
bool selectOne(sqlite3* db, const char* text, const QList<QVariant>& binds, QList<QVariant>* row,
               QString* error)
{
    sqlite3_stmt* st = nullptr;
    // A prepare failure sets error and returns false, while "no row" returns false with error
    // empty; callers tell the two cases apart that way.
    if (sqlite3_prepare_v2(db, text, -1, &st, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    // Binds are numbered from 1 (?1, ?2) in list order; a QString binds as text and anything else
    // as an int64 through toLongLong, so a null value binds as 0.
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant& v = binds[i];
        if (v.typeId() == QMetaType::QString) {
            const QByteArray b = v.toString().toUtf8();
            sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
        }
    }
    // Only the first row is read, even when the statement would give more.
    const int rc = sqlite3_step(st);
    bool found = false;
    if (rc == SQLITE_ROW) {
        found = true;
        // Each column maps by storage class: NULL to an invalid QVariant, INTEGER to qint64, FLOAT
        // to double, and text or blob to a QString.
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_NULL: row->append(QVariant()); break;
            case SQLITE_INTEGER: row->append(qint64(sqlite3_column_int64(st, c))); break;
            case SQLITE_FLOAT: row->append(sqlite3_column_double(st, c)); break;
            default:
                row->append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
            }
        }
    } else if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    // Reached on every path after a successful prepare, so no statement is left open on the
    // handle.
    sqlite3_finalize(st);
    return found;
}

void fnUser(sqlite3_context* ctx, int, sqlite3_value**)
{
    // The upper-cased name set by authenticate; it is empty before a login.
    resultText(ctx, session(ctx)->user);
}

void fnNvl(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // NVL(a, b) returns b when a is SQL NULL, otherwise a, keeping the value's own type.
    sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

// UPPER and LOWER of every letter, not only ASCII ones, as the company server folds them.
void fnUpper(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // NULL stays NULL; any other value is read as text first, so UPPER(12) gives '12'.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        sqlite3_result_null(ctx);
    else
        resultText(ctx, textArg(argv[0]).toUpper());
}

void fnLower(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        sqlite3_result_null(ctx);
    else
        resultText(ctx, textArg(argv[0]).toLower());
}

void fnNextval(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The name is trimmed and upper-cased, so nextval(' seq_a ') finds SEQ_A.
    const QString name = textArg(argv[0]).trimmed().toUpper();
    QList<QVariant> row;
    QString error;
    // UPDATE with RETURNING bumps and reads in one statement: LAST_NUMBER 10 with INCREMENT_BY 1
    // stores and returns 11. No matching row and no error means the sequence is unknown.
    if (!selectOne(sqlite3_context_db_handle(ctx),
                   "UPDATE ZEKTA.ZK_SEQUENCE SET LAST_NUMBER = LAST_NUMBER + INCREMENT_BY "
                   "WHERE SEQUENCE_NAME = ?1 RETURNING LAST_NUMBER",
                   {name}, &row, &error)) {
        resultError(ctx, error.isEmpty() ? QStringLiteral("ORA-02289: sequence does not exist") : error);
        return;
    }
    sqlite3_result_int64(ctx, row[0].toLongLong());
}

void fnSetRole(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    Session* s = session(ctx);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    const QString role = textArg(argv[0]).trimmed().toUpper();
    const QString password = textArg(argv[1]);
    QList<QVariant> row;
    QString error;
    // A grant exists when a role row (TYPE# 0) with that name is granted to the session's user id.
    const bool granted = selectOne(db,
        "SELECT R.PASSWORD FROM SYS.\"USER$\" R, SYS.\"SYSAUTH$\" A "
        "WHERE R.NAME = ?1 AND R.\"TYPE#\" = 0 AND A.\"PRIVILEGE#\" = R.\"USER#\" AND A.\"GRANTEE#\" = ?2",
        {role, s->userId}, &row, &error);
    // A failing query is reported as itself, before the not-granted case is considered.
    if (!error.isEmpty()) {
        resultError(ctx, error);
        return;
    }
    if (!granted) {
        resultError(ctx, QStringLiteral("ORA-01924: role '%1' not granted or does not exist").arg(role));
        return;
    }
    const QString stored = row[0].toString();
    // An empty stored password means the role needs none; otherwise the given password must verify
    // against the stored hash.
    if (!stored.isEmpty() && !verifyPassword(password, stored)) {
        resultError(ctx, QStringLiteral("ORA-01979: missing or invalid password for role '%1'").arg(role));
        return;
    }
    // The enabled roles become this one role alone; earlier roles are dropped, not kept.
    s->enabledRoles = QStringList{role};
    sqlite3_result_null(ctx);
}

void fnSetNls(sqlite3_context* ctx, int, sqlite3_value**)
{
    // Only marks the session; no setting is read or changed.
    session(ctx)->nlsSet = true;
    sqlite3_result_null(ctx);
}

void fnSetEmpresa(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    Session* s = session(ctx);
    // NULL clears the company; numbers are kept as double (3 becomes 3.0); text is trimmed, so ''
    // clears, ' 12 ' gives 12.0, and 'abc' raises ORA-06502 with the company left as it was.
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        s->company = QVariant();
        break;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        s->company = sqlite3_value_double(argv[0]);
        break;
    default: {
        const QString text = textArg(argv[0]).trimmed();
        bool ok = text.isEmpty();
        double value = 0;
        if (!ok)
            value = text.toDouble(&ok);
        if (!ok) {
            resultError(ctx, QStringLiteral("ORA-06502: PL/SQL: numeric or value error: "
                                            "character to number conversion error"));
            return;
        }
        s->company = text.isEmpty() ? QVariant() : QVariant(value);
    }
    }
    sqlite3_result_null(ctx);
}

// Runs the query with the session user as ?1 and returns its first column as an integer; no row or
// a NULL value gives SQL NULL, and a query error is passed on.
void permission(sqlite3_context* ctx, const char* text)
{
    QList<QVariant> row;
    QString error;
    if (selectOne(sqlite3_context_db_handle(ctx), text, {session(ctx)->user}, &row, &error)
        && !row[0].isNull()) {
        sqlite3_result_int64(ctx, row[0].toLongLong());
        return;
    }
    if (!error.isEmpty())
        resultError(ctx, error);
    else
        sqlite3_result_null(ctx);
}

void fnNoInsert(sqlite3_context* ctx, int, sqlite3_value**)
{
    permission(ctx, "SELECT NO_INSERT FROM ZEKTA.ZK_PERMISSAO WHERE USUARIO = ?1");
}

void fnNoUpdate(sqlite3_context* ctx, int, sqlite3_value**)
{
    permission(ctx, "SELECT NO_UPDATE FROM ZEKTA.ZK_PERMISSAO WHERE USUARIO = ?1");
}

void fnNoDelete(sqlite3_context* ctx, int, sqlite3_value**)
{
    permission(ctx, "SELECT NO_DELETE FROM ZEKTA.ZK_PERMISSAO WHERE USUARIO = ?1");
}

// TO_DATE(text, format) with the usual format elements; the result is SQLite's date-time text.
void fnToDate(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // With one argument the format is DD/MM/YYYY.
    const QString text = textArg(argv[0]).trimmed();
    QString fmt = argc > 1 ? textArg(argv[1]).toUpper() : QStringLiteral("DD/MM/YYYY");
    // The format is upper-cased, then turned into Qt's pattern letters: 'DD/MM/YYYY HH24:MI:SS'
    // becomes 'dd/MM/yyyy HH:mm:ss', leaving MM as Qt's month and MI as Qt's minutes.
    fmt.replace(QLatin1String("HH24"), QLatin1String("HH"))
        .replace(QLatin1String("YYYY"), QLatin1String("yyyy"))
        .replace(QLatin1String("DD"), QLatin1String("dd"))
        .replace(QLatin1String("MI"), QLatin1String("mm"))
        .replace(QLatin1String("SS"), QLatin1String("ss"));
    // When the text does not parse as a date-time, it is tried as a date alone and set to
    // midnight.
    QDateTime dt = QDateTime::fromString(text, fmt);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(text, fmt);
        if (d.isValid())
            dt = d.startOfDay();
    }
    if (!dt.isValid()) {
        resultError(ctx, QStringLiteral("ORA-01858: a non-numeric character was found where a "
                                        "numeric was expected"));
        return;
    }
    // The same text layout bindValue writes, so results compare with bound dates as plain text.
    resultText(ctx, dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// One registration entry: SQL name, exact argument count and callback. TO_DATE is listed twice
// because SQLite keys a function by name and argument count.
struct Function {
    const char* name;
    int argc;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

} // namespace

// A UUID makes the Qt connection name unique, so several backends can hold connections side by
// side.
SqliteBackend::SqliteBackend()
    : m_name(QStringLiteral("zekta-sqlite-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

SqliteBackend::~SqliteBackend()
{
    // Removes the named Qt connection when the backend goes.
    close();
}

QString SqliteBackend::catalogPath(const QString& database)
{
    // The catalog sits beside the database: "shop.db" uses "shop.db.sys".
    return database + QStringLiteral(".sys");
}

QString SqliteBackend::fileUri(const QString& path, const char* mode)
{
    // URI form for ATTACH under QSQLITE_OPEN_URI: the absolute path is percent-encoded except "/",
    // so "a b.db" becomes "a%20b.db".
    return QStringLiteral("file:")
        + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/"))
        + QStringLiteral("?mode=") + QLatin1String(mode);
}

void SqliteBackend::registerFunctions(void* handle, Session* s)
{
    static const Function functions[] = {
        {"USER", 0, fnUser},
        {"NVL", 2, fnNvl},
        {"UPPER", 1, fnUpper},
        {"LOWER", 1, fnLower},
        {"NEXTVAL", 1, fnNextval},
        {"SET_ROLE", 2, fnSetRole},
        {"SET_NLS_PARAMETERS", 0, fnSetNls},
        {"SET_EMPRESA", 1, fnSetEmpresa},
        {"GET_NO_INSERT", 0, fnNoInsert},
        {"GET_NO_UPDATE", 0, fnNoUpdate},
        {"GET_NO_DELETE", 0, fnNoDelete},
        {"TO_DATE", 1, fnToDate},
        {"TO_DATE", 2, fnToDate},
    };
    auto* db = static_cast<sqlite3*>(handle);
    // Each function gets s as user data and no destructor, so SQLite never frees the session.
    for (const Function& f : functions)
        sqlite3_create_function_v2(db, f.name, f.argc, SQLITE_UTF8, s, f.fn, nullptr, nullptr, nullptr);
}

void SqliteBackend::open(const LoginParams& login)
{
    // Any earlier connection is closed first, and the files are checked before anything is
    // attached.
    close();
    const QString path = login.database.trimmed();
    if (path.isEmpty())
        throw Error(QStringLiteral("Informe o banco de dados."));
    if (!QFileInfo(path).isFile())
        throw Error(QStringLiteral("Banco de dados \"%1\" não encontrado.").arg(path));
    const QString catalog = catalogPath(path);
    if (!QFileInfo(catalog).isFile())
        throw Error(QStringLiteral("\"%1\" não é um banco de dados ZEKTA completo: falta o catálogo \"%2\".")
                        .arg(path, catalog));

    // A failed attach closes the half-built connection before throwing; authenticate closes on its
    // own failures.
    const QString error = attach(path, catalog);
    if (!error.isEmpty()) {
        close();
        throw Error(error);
    }
    authenticate(login);
}

QString SqliteBackend::attach(const QString& path, const QString& catalog)
{
    // The main database is in memory; the two files are attached under the schema names below, so
    // queries must name tables with those schemas.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(QStringLiteral(":memory:"));
    // The busy timeout waits up to 5000 ms on a locked file instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        return errorText(db.lastError());
    const QVariant handle = db.driver()->handle();
    // The raw handle is cast only when the driver reports it as a sqlite3*.
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return QStringLiteral("Driver SQLite incompatível.");
    // The session is reset before the functions are given its address, so they start from an empty
    // session.
    m_session = Session();
    sqlite3* raw = *static_cast<sqlite3* const*>(handle.data());
    registerFunctions(raw, &m_session);
    // As the company server: a double-quoted text is always a name, never a string, and LIKE
    // tells upper from lower case.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);

    QSqlQuery q(db);
    const QList<QPair<QString, QString>> attachments = {{fileUri(path), QStringLiteral("ZEKTA")},
                                                        {fileUri(catalog), QStringLiteral("SYS")}};
    for (const auto& [uri, schema] : attachments) {
        // The schema name is joined into the text because ATTACH takes its alias as a name, while
        // the URI goes in as a bind.
        q.prepare(QStringLiteral("ATTACH DATABASE ? AS ") + schema);
        q.addBindValue(uri);
        if (!q.exec())
            return QStringLiteral("Não foi possível abrir o banco de dados \"%1\": %2")
                .arg(path, errorText(q.lastError()));
    }
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA case_sensitive_like = ON"}) {
        if (!q.exec(QLatin1String(pragma)))
            return errorText(q.lastError());
    }
    return QString();
}

void SqliteBackend::authenticate(const LoginParams& login)
{
    // Trimmed and upper-cased, so " admin " matches NAME 'ADMIN'.
    const QString user = login.userName.trimmed().toUpper();
    bool found = false;
    qint64 id = 0;
    QString stored;
    QString error;
    {
        // The query lives in its own block so it is gone before close can remove the connection.
        QSqlQuery q(database());
        q.prepare(QStringLiteral("SELECT \"USER#\", PASSWORD FROM SYS.\"USER$\" WHERE NAME = ? AND \"TYPE#\" = 1"));
        q.addBindValue(user);
        if (!q.exec()) {
            error = QStringLiteral("\"%1\" não é um banco de dados ZEKTA: %2")
                        .arg(login.database, errorText(q.lastError()));
        } else if (q.next()) {
            found = true;
            id = q.value(0).toLongLong();
            stored = q.value(1).toString();
        }
    }
    // An empty password is refused before any hash is checked.
    if (error.isEmpty() && login.password.isEmpty())
        error = QStringLiteral("ORA-01005: null password given; logon denied");
    // An unknown user costs the same time as a wrong password.
    if (error.isEmpty()
        && !(verifyPassword(login.password, found ? stored : hashPassword(QString())) && found))
        error = QStringLiteral("ORA-01017: invalid username/password; logon denied");
    if (!error.isEmpty()) {
        close();
        throw Error(error);
    }
    // User and id are set only after a successful check; USER and SET_ROLE read them.
    m_session.user = user;
    m_session.userId = id;
}

void SqliteBackend::close()
{
    // Does nothing when no connection was ever added.
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        // The QSqlDatabase copy must be released before removeDatabase, hence the inner block.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_session = Session();
}

bool SqliteBackend::isOpen() const
{
    // Passing false looks the connection up without opening it.
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase SqliteBackend::database() const
{
    return QSqlDatabase::database(m_name, false);
}

QVariant SqliteBackend::bindValue(const QVariant& value) const
{
    // Dates and date-times become the text TO_DATE returns (a date at midnight), a bool becomes 1
    // or 0, and other values pass unchanged.
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

// Declared column types: dates, numbers and integers as the program reads them. A column
// without a declared type (an expression) is left to its values.
QList<QMetaType> SqliteBackend::columnTypes(const QString& preparedText, const QSqlRecord& record) const
{
    // The statement is prepared again on the raw handle only to read its declared column types; a
    // failed prepare falls back to the base class.
    QList<QMetaType> types;
    const QVariant handle = database().driver()->handle();
    auto* db = *static_cast<sqlite3* const*>(handle.data());
    sqlite3_stmt* st = nullptr;
    const QByteArray text = preparedText.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        return Backend::columnTypes(preparedText, record);
    }
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const char* decl = sqlite3_column_decltype(st, i);
        const QString t = decl ? QString::fromLatin1(decl).toUpper() : QString();
        QMetaType type;
        // For example, "NUMBER(10,2)" maps to double, "INT" to int, "TIMESTAMP" to QDateTime and
        // "VARCHAR2(30)" to QString.
        if (t.isEmpty())
            type = QMetaType();
        else if (t.startsWith(QLatin1String("DATE")) || t.startsWith(QLatin1String("TIMESTAMP")))
            type = QMetaType::fromType<QDateTime>();
        else if (t == QLatin1String("INTEGER") || t == QLatin1String("INT") || t == QLatin1String("SMALLINT"))
            type = QMetaType::fromType<int>();
        else if (t.startsWith(QLatin1String("NUMERIC")) || t.startsWith(QLatin1String("NUMBER"))
                 || t.startsWith(QLatin1String("DECIMAL")) || t.contains(QLatin1String("REAL"))
                 || t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("FLOA")))
            type = QMetaType::fromType<double>();
        else if (t == QLatin1String("BLOB"))
            type = QMetaType::fromType<QByteArray>();
        else
            type = QMetaType::fromType<QString>();
        types << type;
    }
    sqlite3_finalize(st);
    return types;
}


} // namespace sql
