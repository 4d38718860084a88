#include "TestSupport.h"

#include "db/DatabaseCreator.h"
#include "platform/sql/Connection.h"
#include "platform/sql/Error.h"
#include "platform/sql/PostgresBackend.h"
#include "platform/sql/Query.h"

#include <QFile>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

namespace {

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
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO"), 2);
        // One group the plain user is not in.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO G WHERE NOT EXISTS "
                          "(SELECT 1 FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO U WHERE U.ID_GRUPO_DOCUMENTO = "
                          "G.ID_GRUPO_DOCUMENTO AND U.USUARIO = 'VENDEDOR')"), 1);
        QCOMPARE(count(c, "SELECT COUNT(DISTINCT TIPO) FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO"), 4);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO WHERE PARAMETRO_INTERNO = 1"), 2);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_QUERY_MASTER > 0"), 2);
        // Report models carry their layout.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO WHERE TIPO = 'R' AND CAST(MODELO AS TEXT) LIKE 'ZEKTA-REPORT 1%'"), 2);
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
            for (const QString& p : m.parameterNames())
                m.bind(p, p == "NOME_CLIENTE" ? QVariant("%")
                          : p == "DATA_INICIAL" ? QVariant(QDate(2026, 1, 1)) : QVariant(1));
            try {
                m.exec();
            } catch (const sql::Error& e) {
                QFAIL(qPrintable(models.value(0).toString() + ": " + e.message()));
            }
            ++n;
        }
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
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db::createDatabase(path, "PWD1", false));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
        QVERIFY(!QFile::exists(path + ".sys"));

        // A role password that could not travel in SET ROLE: refused, nothing created.
        const QString other = dir.filePath("o.db");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db::createDatabase(other, "a b'c", false));
        QVERIFY(!QFile::exists(other));
        QVERIFY(!QFile::exists(other + ".sys"));
    }

    void addUser()
    {
        if (onPostgres())
            return addUserOnServer();
        TestDatabase db(false);
        db::addUser(db.path(), {QStringLiteral("maria"), QStringLiteral("s3nh@"), {QStringLiteral("ZEKTA_USER")}});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::addUser(db.path(), {QStringLiteral("MARIA"), QStringLiteral("x"), {}}));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::addUser(db.path(), {QStringLiteral("bad name"), QStringLiteral("x"), {}}));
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
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db::createDatabase(db.path(), "PWD1", false, cl.admin()));
        auto c = connectAs(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        QCOMPARE(count(*c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO"), 4); // untouched

        // A role password that could not travel in SET ROLE, or a wrong administrator password:
        // refused, and no database appears.
        const QString name = QStringLiteral("zekta_n_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db::createDatabase(cl.address(name), "a b'c", false, cl.admin()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::createDatabase(cl.address(name), "PWD1", false, {cl.user, QStringLiteral("errada")}));
        auto admin = openAdmin();
        QCOMPARE(adminCount(*admin, QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = '%1'").arg(name)), 0);

        // A failure half-way through an existing database rolls everything back.
        QVERIFY(admin->exec(QStringLiteral("CREATE DATABASE %1").arg(name)));
        {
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
            QCOMPARE(adminCount(*other, "SELECT COUNT(*) FROM pg_namespace WHERE nspname IN ('zekta', 'sys', 'zekta_crypto')"), 0);
            QCOMPARE(adminCount(*other, "SELECT COUNT(*) FROM pg_extension WHERE extname = 'pgcrypto'"), 0);
        }
        QVERIFY(admin->exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name)));
    }

    void addUserOnServer()
    {
        const TestCluster& cl = TestCluster::get();
        TestDatabase db(false);
        // Accounts are server-wide: a name of this run's own.
        const QString name = QStringLiteral("Maria_") + QUuid::createUuid().toString(QUuid::Id128).left(6);
        db::addUser(db.path(), {name.toLower(), QStringLiteral("s3nh@"), {QStringLiteral("ZEKTA_USER")}}, cl.admin());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::addUser(db.path(), {name.toUpper(), QStringLiteral("x"), {}}, cl.admin()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::addUser(db.path(), {QStringLiteral("bad name"), QStringLiteral("x"), {}}, cl.admin()));
        auto c = connectAs(db, name, QStringLiteral("s3nh@"));
        QCOMPARE(count(*c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO"), 0);
        QCOMPARE(count(*c, "SELECT COUNT(*) FROM sys.sysauth$ a, sys.user$ r, sys.user$ u WHERE a.\"grantee#\" = u.\"user#\""
                           " AND a.\"privilege#\" = r.\"user#\" AND u.name = USER AND r.name LIKE 'ZEKTA%'"), 1);
        // Not on a database without the objects.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db::addUser(cl.address("postgres"), {QStringLiteral("OUTRO"), QStringLiteral("x"), {}}, cl.admin()));
    }

    // The administrator's own connection to a database of the cluster.
    std::unique_ptr<QSqlQuery> openAdmin(const QString& database = QStringLiteral("postgres"))
    {
        const TestCluster& cl = TestCluster::get();
        const QString name = QStringLiteral("tst-admin-") + database;
        if (!QSqlDatabase::contains(name))
            sql::openPostgres(name, sql::PgAddress::parse(cl.address(database)), cl.user, cl.password);
        return std::make_unique<QSqlQuery>(QSqlDatabase::database(name));
    }

    static int adminCount(QSqlQuery& q, const QString& text)
    {
        return q.exec(text) && q.next() ? q.value(0).toInt() : -1;
    }
};

QTEST_GUILESS_MAIN(TstAdmin)
#include "tst_admin.moc"
