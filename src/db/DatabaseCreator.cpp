/*
 * Creates a database, either as an SQLite data file plus a catalogue file attached as ZEKTA and
 * SYS, or on a PostgreSQL server, and adds accounts to an existing one. createDatabase and addUser
 * choose the path with isPostgresAddress. The embedded path creates both files readable only by
 * their owner and builds everything in one transaction, deleting the files on any failure. The
 * PostgreSQL path may create the database from a maintenance connection, builds in a transaction,
 * and drops a database it created on failure. Passwords reach the server only as verifiers passed
 * through handOver.
 */
#include "DatabaseCreator.h"

#include "platform/report/Layout.h"
#include "platform/sql/Error.h"
#include "platform/sql/PasswordHash.h"
#include "platform/sql/PostgresBackend.h"
#include "platform/sql/Scram.h"
#include "platform/sql/Statement.h"
#include "platform/sql/SqliteBackend.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace db {

namespace {

[[noreturn]] void fail(const QString& message)
{
    // Every failure becomes std::runtime_error, so callers can catch std::exception whether it
    // came from Qt, the backend or here.
    throw std::runtime_error(message.toStdString());
}

QByteArray resource(const QString& name)
{
    // Scripts and templates come from the Qt resource tree under ":/db/".
    QFile f(QStringLiteral(":/db/") + name);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Recurso interno ausente: %1").arg(name));
    return f.readAll();
}

// A raw connection with the database attached as ZEKTA and its catalogue as SYS.
class RawConnection {
public:
    // The main database is in memory, and URI mode lets the attached files open in a given mode.
    // "rwc" may create, "rw" requires the file to exist. Each instance has a UUID name, so several
    // can exist at once.
    RawConnection(const QString& path, const char* mode)
        : m_name(QStringLiteral("zekta-admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            fail(db.lastError().text());
        attach(sql::SqliteBackend::fileUri(path, mode), QStringLiteral("ZEKTA"));
        attach(sql::SqliteBackend::fileUri(sql::SqliteBackend::catalogPath(path), mode),
               QStringLiteral("SYS"));
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    }

    ~RawConnection()
    {
        {
            // The handle is released in an inner scope before removeDatabase, which Qt requires so
            // that the connection is not still in use.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    void exec(const QString& text, const QVariantList& binds = {})
    {
        QSqlQuery q(db());
        if (!q.prepare(text))
            fail(QStringLiteral("%1\n%2").arg(q.lastError().text(), text));
        // Binds are positional and follow the "?" placeholders in order.
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec())
            fail(QStringLiteral("%1\n%2").arg(q.lastError().text(), text));
    }

    void runScript(const QString& name)
    {
        for (const QString& statement : splitScript(QString::fromUtf8(resource(name))))
            exec(statement);
    }

private:
    void attach(const QString& uri, const QString& schema)
    {
        QSqlQuery q(db());
        // The schema name is joined into the text and only the URI is bound. Callers pass only the
        // constants ZEKTA and SYS.
        q.prepare(QStringLiteral("ATTACH DATABASE ? AS ") + schema);
        q.addBindValue(uri);
        if (!q.exec())
            fail(QStringLiteral("Não foi possível abrir o banco de dados: %1").arg(q.lastError().text()));
    }

    QString m_name;
};

void checkName(const QString& name)
{
    // An upper-case letter, then up to 29 of A-Z, 0-9, _, $ and #, so 1 to 30 characters.
    // "GERENTE" passes, "1ABC" fails.
    static const QRegularExpression re(QStringLiteral("^[A-Z][A-Z0-9_$#]{0,29}$"));
    if (!re.match(name).hasMatch())
        fail(QStringLiteral("Nome de usuário inválido: \"%1\" (letras, dígitos, _ $ #; até 30).").arg(name));
}

void insertAccount(RawConnection& c, const QString& name, int type, const QVariant& passwordHash)
{
    // USER# is one more than the larger of the current highest USER# and 99. Highest 42 gives 100,
    // and highest 120 gives 121.
    c.exec(QStringLiteral("INSERT INTO SYS.\"USER$\" (\"USER#\", NAME, \"TYPE#\", PASSWORD, CTIME) "
                          "VALUES ((SELECT MAX(MAX(\"USER#\"), 99) + 1 FROM SYS.\"USER$\"), ?, ?, ?, "
                          "datetime('now', 'localtime'))"),
           {name, type, passwordHash});
}

void grant(RawConnection& c, const QString& user, const QString& role)
{
    // A role must be an entry with TYPE# 0. An unknown user or role selects no rows, so nothing is
    // granted and no error is raised.
    c.exec(QStringLiteral("INSERT INTO SYS.\"SYSAUTH$\" (\"GRANTEE#\", \"PRIVILEGE#\", \"OPTION$\") "
                          "SELECT U.\"USER#\", R.\"USER#\", 0 FROM SYS.\"USER$\" U, SYS.\"USER$\" R "
                          "WHERE U.NAME = ? AND R.NAME = ? AND R.\"TYPE#\" = 0"),
           {user, role});
}

void createAccount(RawConnection& c, const Account& account)
{
    // "  gerente " becomes "GERENTE" before the check and the insert.
    const QString name = account.name.trimmed().toUpper();
    checkName(name);
    if (account.password.isEmpty())
        fail(QStringLiteral("A senha do usuário %1 está vazia.").arg(name));
    insertAccount(c, name, 1, sql::hashPassword(account.password));
    for (const QString& role : account.roles)
        grant(c, name, role);
}

} // namespace

QList<Account> demoAccounts()
{
    // The first account gets both roles, the second only ZEKTA_USER.
    return {{QStringLiteral("GERENTE"), QStringLiteral("gerente123"),
             {QStringLiteral("ZEKTA_USER"), QStringLiteral("ZEKTA_ADMIN")}},
            {QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"), {QStringLiteral("ZEKTA_USER")}}};
}

QStringList splitScript(const QString& script)
{
    QStringList statements;
    QString current;
    bool inBody = false; // between two "$$"
    for (const QString& line : script.split(u'\n')) {
        const QString t = line.trimmed();
        // Blank lines and whole-line "--" comments are dropped only outside a "$$" body.
        if (!inBody && (t.isEmpty() || t.startsWith(QLatin1String("--"))))
            continue;
        current += line + u'\n';
        // An odd count of "$$" on a line opens or closes a body. A line with both markers leaves
        // the state unchanged.
        if (line.count(QLatin1String("$$")) % 2 == 1)
            inBody = !inBody;
        // A statement ends at a line whose trimmed text ends with ";" outside a body. "CREATE
        // TABLE T (A INT);\n-- c\nSELECT 1;" gives "CREATE TABLE T (A INT)" and "SELECT 1".
        if (!inBody && t.endsWith(u';')) {
            statements << current.trimmed().chopped(1);
            current.clear();
        }
    }
    // A final statement without ";" is kept as it stands.
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

// The demo report models and their layouts, stored in their canonical text form.
template <class Connection>
static void loadDemoReports(Connection& c)
{
    // The template works with RawConnection and PgConnection, which both offer runScript and exec
    // with binds.
    c.runScript(QStringLiteral("demo/reports.sql"));
    for (const QString& file : {QStringLiteral("pedidos_por_cliente.txt"), QStringLiteral("pedidos_por_situacao.txt")}) {
        const report::Layout layout =
            report::Layout::fromText(QString::fromUtf8(resource(QStringLiteral("demo/reports/") + file)));
        // Each layout is read back and written out again, and goes to the report model whose
        // description equals the layout's name.
        c.exec(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET MODELO = ? WHERE DESCRICAO = ? AND TIPO = 'R'"),
               {layout.toText().toUtf8(), layout.name});
    }
}

// Creates an empty file that only its owner may read and write (the database and its catalogue
// hold the company's data and the account hashes). Never opens an existing file or a link.
static void createOwnerOnlyFile(const QString& path)
{
    // O_EXCL refuses an existing path and O_NOFOLLOW refuses a final symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            fail(QStringLiteral("\"%1\" já existe; nada foi alterado.").arg(path));
        fail(QStringLiteral("Não foi possível criar \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // The mode given to open is reduced by the umask, so fchmod sets 0600 exactly. If that fails,
    // the new file is unlinked.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(QFile::encodeName(path).constData());
        fail(QStringLiteral("Não foi possível proteger \"%1\".").arg(path));
    }
}

static void createEmbedded(const QString& path, const QString& rolePassword, bool demo)
{
    const QString catalog = sql::SqliteBackend::catalogPath(path);
    for (const QString& f : {path, catalog}) {
        // exists() follows links and is false for a dangling one, hence the separate isSymLink
        // test. Both paths are checked before either file is created.
        if (QFileInfo::exists(f) || QFileInfo(f).isSymLink())
            fail(QStringLiteral("\"%1\" já existe; nada foi alterado.").arg(f));
    }
    createOwnerOnlyFile(path);
    try {
        createOwnerOnlyFile(catalog);
    } catch (...) {
        // A failed catalogue creation removes the data file just made, so no half pair is left.
        QFile::remove(path);
        throw;
    }
    try {
        // The connection lives inside the try, so it is closed before the catch removes the files.
        RawConnection c(path, "rwc");
        c.exec(QStringLiteral("BEGIN"));
        c.runScript(QStringLiteral("schema/sqlite/sys.sql"));
        c.runScript(QStringLiteral("schema/sqlite/zekta.sql"));
        // Both roles are TYPE# 0 entries. ZEKTA_USER gets the hashed role password and ZEKTA_ADMIN
        // gets none.
        insertAccount(c, QStringLiteral("ZEKTA_USER"), 0, sql::hashPassword(rolePassword));
        insertAccount(c, QStringLiteral("ZEKTA_ADMIN"), 0, QVariant());
        if (demo) {
            c.runScript(QStringLiteral("demo/sqlite/tables.sql"));
            c.runScript(QStringLiteral("demo/demo.sql"));
            loadDemoReports(c);
            // Sequences are set after the demo data is loaded.
            c.runScript(QStringLiteral("demo/sqlite/sequences.sql"));
            for (const Account& a : demoAccounts())
                createAccount(c, a);
            for (const QString& file : {QStringLiteral("carta_cliente.odt"), QStringLiteral("pedido.doc")}) {
                // Document templates are stored as raw bytes, matched by file name.
                c.exec(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET MODELO = ? WHERE NOME_ARQUIVO = ?"),
                       {resource(QStringLiteral("demo/templates/") + file), file});
            }
        }
        c.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        QFile::remove(path);
        QFile::remove(catalog);
        throw;
    }
}

static void addEmbeddedUser(const QString& path, const Account& account)
{
    for (const QString& f : {path, sql::SqliteBackend::catalogPath(path)}) {
        // Both files must already be regular files, and "rw" will not create them.
        if (!QFileInfo(f).isFile())
            fail(QStringLiteral("Banco de dados \"%1\" não encontrado.").arg(f));
    }
    RawConnection c(path, "rw");
    c.exec(QStringLiteral("BEGIN"));
    try {
        createAccount(c, account);
        c.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // The transaction is rolled back explicitly, because this database was not created here
        // and is kept.
        c.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

namespace {

// An administrator's connection to a PostgreSQL server.
class PgConnection {
public:
    PgConnection(const sql::PgAddress& address, const AdminLogin& admin)
        : m_name(QStringLiteral("zekta-admin-pg-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        try {
            // Backend errors are turned into runtime errors, so onMaintenanceDatabase's fallback
            // catches them.
            sql::openPostgres(m_name, address, admin.user, admin.password);
        } catch (const sql::Error& e) {
            fail(e.message());
        }
    }

    ~PgConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // A verifier for the next statement, which reads it with zekta.zk_segredo(): it never
    // stands in a statement's text, where a server that logs statements would keep it.
    void handOver(const QString& secret)
    {
        try {
            sql::postgresHandOver(db(), secret);
        } catch (const sql::Error& e) {
            fail(e.message());
        }
    }

    // A statement without binds runs as written (scripts, DO blocks); with binds it is prepared.
    QVariant exec(const QString& text, const QVariantList& binds = {})
    {
        QSqlQuery q(db());
        bool ok = false;
        if (binds.isEmpty()) {
            // Without binds the text runs as written. With binds it is prepared and the values are
            // added in order.
            ok = q.exec(text);
        } else if (q.prepare(text)) {
            for (const QVariant& v : binds)
                q.addBindValue(v);
            ok = q.exec();
        }
        if (!ok)
            fail(QStringLiteral("%1\n%2").arg(sql::postgresErrorText(q.lastError()), text));
        // Only the first column of the first row is returned, or an invalid QVariant when there
        // are no rows.
        return q.next() ? q.value(0) : QVariant();
    }

    void runScript(const QString& name)
    {
        for (const QString& statement : splitScript(QString::fromUtf8(resource(name))))
            exec(statement);
    }

    // The verifier of an account's password, computed here by the client library.
    QString verifier(const QString& user, const QString& password) const
    {
        try {
            return sql::postgresPasswordVerifier(db(), user, password);
        } catch (const sql::Error& e) {
            fail(e.message());
        }
    }

private:
    QString m_name;
};

QString quotedIdentifier(const QString& name)
{
    // Quotes are doubled: a"b becomes "a""b".
    return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"';
}

// Runs f on the server's maintenance database (postgres, else template1).
void onMaintenanceDatabase(const sql::PgAddress& address, const AdminLogin& admin,
                           const std::function<void(PgConnection&)>& f)
{
    std::unique_ptr<PgConnection> c;
    try {
        // Any failure to reach postgres retries on template1, and an error there propagates. f
        // itself runs outside the try, so its errors are never retried.
        c = std::make_unique<PgConnection>(address.withDatabase(QStringLiteral("postgres")), admin);
    } catch (const std::exception&) {
        c = std::make_unique<PgConnection>(address.withDatabase(QStringLiteral("template1")), admin);
    }
    f(*c);
}

void createPostgresAccount(PgConnection& c, const Account& account, bool existingIsKept)
{
    const QString name = account.name.trimmed().toUpper();
    checkName(name);
    if (account.password.isEmpty())
        fail(QStringLiteral("A senha do usuário %1 está vazia.").arg(name));
    // Only the verifier travels: the server never sees the password, not even in the log of a
    // refused CREATE ROLE.
    c.handOver(c.verifier(name, account.password));
    bool created = false;
    try {
        created = c.exec(QStringLiteral("SELECT zekta.zk_cria_usuario(?, zekta.zk_segredo())"), {name}).toBool();
    } catch (const std::runtime_error& e) {
        // This match depends on the server's error text coming first in the message built by exec.
        if (QString::fromUtf8(e.what()).startsWith(QLatin1String("permission denied to create role")))
            fail(QStringLiteral("O administrador não pode criar usuários neste servidor (falta-lhe o atributo "
                                "CREATEROLE); o usuário %1 não foi criado. Rode o comando com um administrador que "
                                "o tenha (--admin-user).")
                     .arg(name));
        throw;
    }
    // An existing account is an error unless existingIsKept. Roles are granted to the existing
    // account as well.
    if (!created && !existingIsKept)
        fail(QStringLiteral("O usuário %1 já existe no servidor.").arg(name));
    for (const QString& role : account.roles)
        c.exec(QStringLiteral("SELECT zekta.zk_concede_papel(?, ?)"), {role, name});
}

void createOnPostgres(const QString& database, const QString& rolePassword, bool demo, const AdminLogin& admin)
{
    const sql::PgAddress address = sql::PgAddress::parse(database);
    bool created = false;
    // With a service name, the database must already exist. Otherwise it is created on the
    // maintenance connection, outside any transaction.
    if (address.service.isEmpty()) {
        onMaintenanceDatabase(address, admin, [&](PgConnection& m) {
            if (m.exec(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = ?"), {address.database}).toInt() == 0) {
                m.exec(QStringLiteral("CREATE DATABASE ") + quotedIdentifier(address.database));
                created = true;
            }
        });
    }
    try {
        PgConnection c(address, admin);
        // Any of the three schemas already present stops the run before anything changes.
        if (c.exec(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname IN ('zekta', 'sys', 'zekta_crypto')")).toInt() > 0)
            fail(QStringLiteral("O banco \"%1\" já tem os objetos do ZEKTA; nada foi alterado.").arg(database.trimmed()));
        // Schema, role password and demo data commit together. On failure the connection closes
        // uncommitted, before the catch runs, so the server discards the work and the drop is not
        // blocked by this session.
        c.exec(QStringLiteral("BEGIN"));
        c.runScript(QStringLiteral("schema/postgres/zekta.sql"));
        c.handOver(sql::scramVerifier(rolePassword));
        c.exec(QStringLiteral("SELECT zekta.zk_define_senha_papel('ZEKTA_USER', zekta.zk_segredo())"));
        if (demo) {
            // The demo objects are created under the ZEKTA role. RESET ROLE restores the
            // administrator, who then creates the demo accounts.
            c.exec(QStringLiteral("SET ROLE \"ZEKTA\""));
            c.runScript(QStringLiteral("demo/postgres/tables.sql"));
            c.runScript(QStringLiteral("demo/demo.sql"));
            loadDemoReports(c);
            c.runScript(QStringLiteral("demo/postgres/sequences.sql"));
            for (const QString& file : {QStringLiteral("carta_cliente.odt"), QStringLiteral("pedido.doc")}) {
                c.exec(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET MODELO = ? WHERE NOME_ARQUIVO = ?"),
                       {resource(QStringLiteral("demo/templates/") + file), file});
            }
            c.exec(QStringLiteral("RESET ROLE"));
            // Demo accounts that already exist on the server are kept rather than refused.
            for (const Account& a : demoAccounts())
                createPostgresAccount(c, a, true);
        }
        c.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        if (created) {
            // Only a database created by this call is dropped. A failed drop is ignored, so the
            // first error is the one rethrown.
            try {
                onMaintenanceDatabase(address, admin, [&](PgConnection& m) {
                    m.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + quotedIdentifier(address.database));
                });
            } catch (const std::exception&) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
}

void addPostgresUser(const QString& database, const Account& account, const AdminLogin& admin)
{
    PgConnection c(sql::PgAddress::parse(database), admin);
    // The database must already hold the zekta schema. No explicit rollback is sent, so on failure
    // the closing connection discards the open transaction.
    if (c.exec(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = 'zekta'")).toInt() == 0)
        fail(QStringLiteral("O banco \"%1\" não tem os objetos do ZEKTA (zekta-admin create).").arg(database.trimmed()));
    c.exec(QStringLiteral("BEGIN"));
    // existingIsKept is false here, so an account name already on the server fails.
    createPostgresAccount(c, account, false);
    c.exec(QStringLiteral("COMMIT"));
}

} // namespace

void createDatabase(const QString& database, const QString& rolePassword, bool demo, const AdminLogin& admin)
{
    // The role password is checked before either path touches a file or a server.
    if (!sql::isUsableSecret(rolePassword))
        fail(QStringLiteral("A senha do papel ZEKTA_USER (ROLE PASSWORD do zekta.ini) não pode ser vazia nem ter "
                            "caracteres de controle. Escolha outra e escreva-a no zekta.ini."));
    if (sql::isPostgresAddress(database))
        createOnPostgres(database, rolePassword, demo, admin);
    else
        createEmbedded(database, rolePassword, demo);
}

void addUser(const QString& database, const Account& account, const AdminLogin& admin)
{
    // admin is used only on PostgreSQL. The embedded path works on the files directly.
    if (sql::isPostgresAddress(database))
        addPostgresUser(database, account, admin);
    else
        addEmbeddedUser(database, account);
}

} // namespace db
