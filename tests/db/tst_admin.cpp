/*
 * Tests the database administration layer: script splitting, the contents of the demo database,
 * and how createDatabase and addUser behave on both backends, either a database file with a ".sys"
 * catalogue beside it or a PostgreSQL cluster. Cases that differ by backend branch on onPostgres()
 * into private server variants. Server cases make database and account names from UUIDs so runs on
 * a shared cluster do not collide, and drop what they created. The ini-writing case runs the admin
 * executable as a child process and then logs in through the program's global connection with the
 * written file. Server-side checks go through a named administrator QSqlDatabase connection that
 * openAdmin opens once and reuses.
 */
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "app/ZektaIni.h"
#include "db/DatabaseCreator.h"
#include "platform/sql/Connection.h"
#include "platform/sql/Error.h"
#include "platform/sql/PostgresBackend.h"
#include "platform/sql/Query.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The first column of the first row, or -1 when the query returns no row; exceptions from exec
// propagate to the caller.
int count(sql::Connection& c, const QString& text)
{
    sql::Query q(c, text);
    q.exec();
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class TstAdmin : public QObject {
    Q_OBJECT
private slots:
    void splitScript()
    {
        // Comment and blank lines are dropped, each statement loses its closing semicolon, the
        // semicolon in 'a;b' stays inside its statement, and the last statement needs no
        // semicolon.
        QCOMPARE(db::splitScript(QStringLiteral("-- c\nCREATE T (A);\n\nINSERT INTO T\n  VALUES ('a;b');\nSELECT 1")),
                 (QStringList{"CREATE T (A)", "INSERT INTO T\n  VALUES ('a;b')", "SELECT 1"}));
        // A function body is one statement, blank and comment lines included.
        QCOMPARE(db::splitScript(QStringLiteral("CREATE FUNCTION F() AS $$\nBEGIN\n\n  -- x;\n  X := 1;\nEND $$;\nDO $$ BEGIN Y; END $$;\nSELECT 2;")),
                 (QStringList{"CREATE FUNCTION F() AS $$\nBEGIN\n\n  -- x;\n  X := 1;\nEND $$",
                              "DO $$ BEGIN Y; END $$", "SELECT 2"}));
    }

    void demoDatabase()
    {
        TestDatabase db;
        auto conn = connectAs(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        sql::Connection& c = *conn;
        // These counts pin down the demo seed: two document groups, four parameter types, two
        // internal parameters, two detail queries and two report and two document models.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO"), 2);
        // One group the plain user is not in.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO G WHERE NOT EXISTS "
                          "(SELECT 1 FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO U WHERE U.ID_GRUPO_DOCUMENTO = "
                          "G.ID_GRUPO_DOCUMENTO AND U.USUARIO = 'VENDEDOR')"), 1);
        QCOMPARE(count(c, "SELECT COUNT(DISTINCT TIPO) FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO"), 4);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO WHERE PARAMETRO_INTERNO = 1"), 2);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_QUERY_MASTER > 0"), 2);
        // Report models carry their layout.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO WHERE TIPO = 'R' AND CAST(MODELO AS TEXT) LIKE 'ZEKTA-REPORT %'"), 2);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO WHERE TIPO = 'D' AND LENGTH(MODELO) > 1000"), 2);

        // The templates are real files: a zip package and an OLE compound document.
        sql::Query q(c, QStringLiteral("SELECT NOME_ARQUIVO, MODELO FROM ZEKTA.MODELO_DOCUMENTO WHERE TIPO = 'D' ORDER BY 1"));
        q.exec();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("carta_cliente.odt"));
        QVERIFY(q.value(1).toByteArray().startsWith("PK"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("pedido.doc"));
        QVERIFY(q.value(1).toByteArray().startsWith("\xD0\xCF\x11\xE0"));

        // Every model query runs on the demo data.
        sql::Query models(c, QStringLiteral("SELECT NOME, COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY"));
        models.exec();
        int n = 0;
        while (models.next()) {
            sql::Query m(c, models.value(1).toString());
            // Every named parameter is bound: NOME_CLIENTE gets the LIKE wildcard, DATA_INICIAL a
            // date, and anything else 1.
            for (const QString& p : m.parameterNames())
                m.bind(p, p == "NOME_CLIENTE" ? QVariant("%")
                          : p == "DATA_INICIAL" ? QVariant(QDate(2026, 1, 1)) : QVariant(1));
            try {
                m.exec();
            } catch (const sql::Error& e) {
                // The model's name goes into the failure message so the failing query can be
                // found.
                QFAIL(qPrintable(models.value(0).toString() + ": " + e.message()));
            }
            ++n;
        }
        // The loop must have run all eight model queries.
        QCOMPARE(n, 8);
    }

    void refusesToOverwriteAndCleansUp()
    {
        if (onPostgres())
            return refusesToOverwriteAndCleansUpOnServer();
        QTemporaryDir dir;
        const QString path = dir.filePath("z.db");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
        f.close();
        // A file already at the target path makes creation throw; its bytes must stay "keep" and
        // no catalogue may appear beside it.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db::createDatabase(path, "PWD1", false));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
        QVERIFY(!QFile::exists(path + ".sys"));

        // A role password no zekta.ini line can hold: refused, nothing created.
        const QString other = dir.filePath("o.db");
        // A newline in the role password is refused before either file is written.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db::createDatabase(other, "a\nb", false));
        QVERIFY(!QFile::exists(other));
        QVERIFY(!QFile::exists(other + ".sys"));
    }

    // The database and its catalogue (the account hashes) are for their owner's eyes only.
    void databaseFilesAreOwnerOnly()
    {
        if (onPostgres())
            QSKIP("the server keeps its own files");
        QTemporaryDir dir;
        // With umask 022, files would default to 0644; the 0600 checks show createDatabase sets
        // the mode itself. The old mask is restored right after.
        const mode_t before = ::umask(022);
        const QString path = dir.filePath("empresa.db");
        db::createDatabase(path, "PWD1", true);
        ::umask(before);
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(path + ".sys"), 0600);

        // A link planted where the catalogue goes: refused, followed nowhere, nothing left.
        const QString other = dir.filePath("outra.db");
        const QString target = dir.filePath("alvo");
        // A link at the catalogue's path points to a file that does not exist; creation must throw
        // without creating the target through it and without leaving the main file.
        QVERIFY(QFile::link(target, other + ".sys"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db::createDatabase(other, "PWD1", false));
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(other));
    }

    // zekta-admin create --write-ini: a zekta.ini naming the new database, which the program
    // logs in with; never over an existing one.
    void createWritesAZektaIni()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("fonte.ini");
        writeFile(source, "ROLE PASSWORD=FONTE123\n");
        const QString ini = dir.filePath("zekta.ini");
        const QString database = newDatabase(dir, "empresa");
        // --ini names the file the role password is read from, --write-ini the new ini to write,
        // and --company the default company it records.
        QCOMPARE(admin({"create", "--demo", "--ini", source, "--write-ini=" + ini, "--company", "7", database}), 0);
        // The written file must be exactly this: the new database as server name, the given
        // company, and the role password copied from the source ini.
        QCOMPARE(readFile(ini), QStringLiteral("[ZEKTA]\nSERVER NAME=%1\nDEFAULT COMPANY=7\nROLE PASSWORD=FONTE123\n")
                                    .arg(database));
        QCOMPARE(modeOf(ini), 0600);
        // Three models are reachable by VENDEDOR through the groups in the demo data.
        QCOMPARE(modelsSeenThrough(ini, database), 3);

        // An existing zekta.ini is kept, and nothing is created.
        const QString second = newDatabase(dir, "segunda");
        // The ini already exists, so the run fails with a nonzero exit code, keeps the file and
        // creates no database.
        QVERIFY(admin({"create", "--ini", source, "--write-ini=" + ini, second}) != 0);
        QVERIFY(readFile(ini).contains(QStringLiteral("ROLE PASSWORD=FONTE123")));
        QVERIFY(!databaseExists(second));

        // With no ROLE PASSWORD to read, the new zekta.ini gets a new one.
        const QString fresh = dir.filePath("nova.ini");
        const QString third = newDatabase(dir, "terceira");
        // The source ini does not exist, so there is no role password to copy.
        QCOMPARE(admin({"create", "--demo", "--ini", dir.filePath("nenhum.ini"), "--write-ini=" + fresh, third}), 0);
        // The text after the key, trimmed of its line end, must be 24 letters or digits.
        const QString password = readFile(fresh).section(QStringLiteral("ROLE PASSWORD="), 1).trimmed();
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{24}$")).match(password).hasMatch(), qPrintable(password));
        QCOMPARE(modelsSeenThrough(fresh, third), 3);
        // The second database was never created, so only the other two are dropped.
        for (const QString& d : {database, third})
            dropDatabase(d);
    }

    void addUser()
    {
        if (onPostgres())
            return addUserOnServer();
        // This database has no document models, as the count of 0 below checks.
        TestDatabase db(false);
        db::addUser(db.path(), {QStringLiteral("maria"), QStringLiteral("s3nh@"), {QStringLiteral("ZEKTA_USER")}});
        // An existing name in other letter case counts as a duplicate, and a name with a blank is
        // refused.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::addUser(db.path(), {QStringLiteral("MARIA"), QStringLiteral("x"), {}}));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::addUser(db.path(), {QStringLiteral("bad name"), QStringLiteral("x"), {}}));
        // Logging in with the name in mixed case works, so logins ignore letter case.
        auto conn = connectTo(db.path(), QStringLiteral("Maria"), QStringLiteral("s3nh@"));
        sql::Connection& c = *conn;
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO"), 0);
        // The stored password is a hash, never the text.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM SYS.\"USER$\" WHERE PASSWORD LIKE '%s3nh@%'"), 0);
    }

private:
    void refusesToOverwriteAndCleansUpOnServer()
    {
        const TestCluster& cl = TestCluster::get();
        TestDatabase db;
        // Creating over the existing test database throws, and its four models are still there
        // afterwards.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db::createDatabase(db.path(), "PWD1", false, cl.admin()));
        auto c = connectAs(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        QCOMPARE(count(*c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO"), 4); // untouched

        // A role password no zekta.ini line can hold, or a wrong administrator password:
        // refused, and no database appears.
        const QString name = QStringLiteral("zekta_n_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db::createDatabase(cl.address(name), "a\nb", false, cl.admin()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::createDatabase(cl.address(name), "PWD1", false, {cl.user, QStringLiteral("errada")}));
        auto admin = openAdmin();
        // Neither refused call may leave a database of that name.
        QCOMPARE(adminCount(*admin, QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = '%1'").arg(name)), 0);

        // A failure half-way through an existing database rolls everything back.
        QVERIFY(admin->exec(QStringLiteral("CREATE DATABASE %1").arg(name)));
        {
            // The inner blocks only scope the query objects; the named connection stays registered
            // with QSqlDatabase.
            auto other = openAdmin(name);
            QVERIFY(other->exec(QStringLiteral("CREATE TABLE public.dual (x int)")));
        }
        try {
            db::createDatabase(cl.address(name), "PWD1", true, cl.admin());
            QFAIL("created");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("\"dual\" already exists"), e.what());
        }
        {
            auto other = openAdmin(name);
            // No schema and no pgcrypto extension may remain, which shows the failed creation was
            // rolled back as a whole.
            QCOMPARE(adminCount(*other, "SELECT COUNT(*) FROM pg_namespace WHERE nspname IN ('zekta', 'sys', 'zekta_crypto')"), 0);
            QCOMPARE(adminCount(*other, "SELECT COUNT(*) FROM pg_extension WHERE extname = 'pgcrypto'"), 0);
        }
        // FORCE is needed because the named admin connection to this database is still open.
        QVERIFY(admin->exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name)));
    }

    void addUserOnServer()
    {
        const TestCluster& cl = TestCluster::get();
        TestDatabase db(false);
        // Accounts are server-wide: a name of this run's own.
        const QString name = QStringLiteral("Maria_") + QUuid::createUuid().toString(QUuid::Id128).left(6);
        // The account is created in lower case; the upper-case attempt is then refused as a
        // duplicate.
        db::addUser(db.path(), {name.toLower(), QStringLiteral("s3nh@"), {QStringLiteral("ZEKTA_USER")}}, cl.admin());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::addUser(db.path(), {name.toUpper(), QStringLiteral("x"), {}}, cl.admin()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::addUser(db.path(), {QStringLiteral("bad name"), QStringLiteral("x"), {}}, cl.admin()));
        auto c = connectAs(db, name, QStringLiteral("s3nh@"));
        QCOMPARE(count(*c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO"), 0);
        // The user must hold exactly one granted role whose name matches the pattern.
        QCOMPARE(count(*c, "SELECT COUNT(*) FROM sys.sysauth$ a, sys.user$ r, sys.user$ u WHERE a.\"grantee#\" = u.\"user#\""
                           " AND a.\"privilege#\" = r.\"user#\" AND u.name = USER AND r.name LIKE 'ZEKTA%'"), 1);
        // Not on a database without the objects.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::addUser(cl.address("postgres"), {QStringLiteral("OUTRO"), QStringLiteral("x"), {}}, cl.admin()));
    }

    static int modeOf(const QString& path)
    {
        struct stat st {};
        // lstat rather than stat, so a link reports its own mode and not its target's; the result
        // keeps the permission and special bits, or is -1 when the path does not exist.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    static void writeFile(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f goes out of scope.
        f.write(text);
    }

    static QString readFile(const QString& path)
    {
        QFile f(path);
        // On a read failure a visible marker is returned, so a comparison fails showing that
        // marker instead of an empty string.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
    }

    // A database of this test's own: a file in dir, or a new name on the test cluster.
    static QString newDatabase(const QTemporaryDir& dir, const char* name)
    {
        // The file backend needs only a path in dir; the server needs a fresh name, since
        // databases are cluster-wide.
        if (!onPostgres())
            return dir.filePath(QLatin1String(name) + QStringLiteral(".db"));
        return TestCluster::get().address(QStringLiteral("zekta_w_") + QUuid::createUuid().toString(QUuid::Id128).left(8));
    }

    bool databaseExists(const QString& database)
    {
        // On the file backend, either file existing counts as a database.
        if (!onPostgres())
            return QFile::exists(database) || QFile::exists(database + ".sys");
        auto q = openAdmin();
        return adminCount(*q, QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = '%1'")
                                  .arg(sql::PgAddress::parse(database).database))
            != 0;
    }

    void dropDatabase(const QString& database)
    {
        // Only server databases need dropping; files go away with the temporary directory. IF
        // EXISTS lets a database that was never created pass.
        if (onPostgres())
            openAdmin()->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(sql::PgAddress::parse(database).database));
    }

    // Runs zekta-admin; its exit code.
    static int admin(QStringList args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // On the server, the admin user goes in right after the subcommand, and the password
        // reaches the child only through PGPASSWORD.
        if (onPostgres()) {
            env.insert(QStringLiteral("PGPASSWORD"), TestCluster::get().password);
            args.insert(1, QStringLiteral("--admin-user"));
            args.insert(2, TestCluster::get().user);
        }
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zekta-admin"), args);
        // A run that does not finish within 120 seconds, or that crashes, counts as -1.
        if (!p.waitForFinished(120000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The models VENDEDOR sees through the program's own connection, prepared with that zekta.ini.
    static int modelsSeenThrough(const QString& ini, const QString& database)
    {
        // The override makes the program's ini loading read this file; it is cleared again before
        // returning.
        ZektaIni::setPathOverride(ini);
        const QString server = ZektaIni::load().value(QStringLiteral("SERVER NAME"));
        Global_Library = new TGlobal_Library();
        int n = -1;
        try {
            sql::Connection& c = DBXConnection();
            c.setParam(QStringLiteral("DATABASE"), server);
            c.setParam(QStringLiteral("USER_NAME"), QStringLiteral("VENDEDOR"));
            c.setParam(QStringLiteral("PASSWORD"), QStringLiteral("vendedor123"));
            c.setParam(DefaultCompanyParam, ZektaIni::load().value(QStringLiteral("DEFAULT COMPANY")));
            c.open();
            // -2 when the ini names another database than the one expected, -1 when opening or
            // counting threw.
            n = server == database ? count(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO M, ZEKTA.GRUPO_DOCUMENTO_PASTA P, "
                                              "ZEKTA.GRUPO_DOCUMENTO_USUARIO U WHERE P.ID_GRUPO_DOCUMENTO_PASTA = "
                                              "M.ID_GRUPO_DOCUMENTO_PASTA AND U.ID_GRUPO_DOCUMENTO = P.ID_GRUPO_DOCUMENTO "
                                              "AND U.USUARIO = 'VENDEDOR'")
                                   : -2;
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
        }
        // The shared connection is closed and the override cleared even after an exception, so
        // later cases see the default setup.
        closeShared();
        ZektaIni::setPathOverride(QString());
        return n;
    }

    // The administrator's own connection to a database of the cluster.
    std::unique_ptr<QSqlQuery> openAdmin(const QString& database = QStringLiteral("postgres"))
    {
        const TestCluster& cl = TestCluster::get();
        // One connection name per database: opened on first use, then reused; each call returns a
        // new query on it.
        const QString name = QStringLiteral("tst-admin-") + database;
        if (!QSqlDatabase::contains(name))
            sql::openPostgres(name, sql::PgAddress::parse(cl.address(database)), cl.user, cl.password);
        return std::make_unique<QSqlQuery>(QSqlDatabase::database(name));
    }

    static int adminCount(QSqlQuery& q, const QString& text)
    {
        // -1 when the statement fails or returns no row.
        return q.exec(text) && q.next() ? q.value(0).toInt() : -1;
    }
};

QTEST_GUILESS_MAIN(TstAdmin)
#include "tst_admin.moc"
