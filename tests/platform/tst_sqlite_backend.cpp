#include "TestSupport.h"

#include "platform/sql/Connection.h"
#include "platform/sql/Error.h"
#include "platform/sql/PasswordHash.h"
#include "platform/sql/Query.h"
#include "platform/sql/SqliteBackend.h"

#include <QFile>
#include <QtTest>

namespace {

QString openError(const QString& database, const QString& user, const QString& password)
{
    sql::Connection c;
    c.setParam(QStringLiteral("DATABASE"), database);
    c.setParam(QStringLiteral("USER_NAME"), user);
    c.setParam(QStringLiteral("PASSWORD"), password);
    try {
        c.open();
    } catch (const sql::Error& e) {
        if (c.connected())
            return QStringLiteral("still connected");
        return e.message();
    }
    return QString();
}

QVariant scalar(sql::Connection& c, const QString& text)
{
    sql::Query q(c, text);
    q.exec();
    if (!q.next())
        return QStringLiteral("<no row>");
    return q.value(0);
}

QString execError(sql::Connection& c, const QString& text)
{
    try {
        sql::Query q(c, text);
        q.exec();
    } catch (const sql::Error& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TstSqliteBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

    std::unique_ptr<sql::Connection> connect(const QString& user, const QString& password)
    {
        auto c = std::make_unique<sql::Connection>();
        c->setParam(QStringLiteral("database"), m_db->path());
        c->setParam(QStringLiteral("User_Name"), user);
        c->setParam(QStringLiteral("PASSWORD"), password);
        c->open();
        return c;
    }

private slots:
    void initTestCase() { m_db = std::make_unique<TestDatabase>(); }
    void cleanupTestCase() { m_db.reset(); }

    void passwordHashes()
    {
        const QString h = sql::hashPassword(QStringLiteral("segredo"), 1000);
        QVERIFY(h.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
        QVERIFY(!h.contains(QStringLiteral("segredo")));
        QVERIFY(sql::verifyPassword(QStringLiteral("segredo"), h));
        QVERIFY(!sql::verifyPassword(QStringLiteral("Segredo"), h));
        QVERIFY(h != sql::hashPassword(QStringLiteral("segredo"), 1000)); // salted
        QVERIFY(!sql::verifyPassword(QString(), QStringLiteral("garbage")));
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "" << "GERENTE" << "errada"
                                        << "ORA-01017: invalid username/password; logon denied";
        QTest::newRow("unknown user") << "" << "NINGUEM" << "gerente123"
                                      << "ORA-01017: invalid username/password; logon denied";
        QTest::newRow("role is no account") << "" << "ZEKTA_USER" << "x"
                                            << "ORA-01017: invalid username/password; logon denied";
        QTest::newRow("empty password") << "" << "GERENTE" << ""
                                        << "ORA-01005: null password given; logon denied";
        QTest::newRow("empty database") << "-" << "GERENTE" << "gerente123" << "Informe o banco de dados.";
    }

    void openFailures()
    {
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QCOMPARE(openError(database == "-" ? QString() : m_db->path(), user, password), message);
    }

    void missingFileIsNeverCreated()
    {
        const QString missing = m_db->dir() + QStringLiteral("/nada.db");
        QCOMPARE(openError(missing, "GERENTE", "gerente123"),
                 QStringLiteral("Banco de dados \"%1\" não encontrado.").arg(missing));
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!QFile::exists(missing + ".sys"));

        // A main file without its catalogue: a clear message, and no catalogue appears.
        const QString lonely = m_db->dir() + QStringLiteral("/so.db");
        QVERIFY(QFile::copy(m_db->path(), lonely));
        QVERIFY(openError(lonely, "GERENTE", "gerente123").contains(QStringLiteral("falta o catálogo")));
        QVERIFY(!QFile::exists(lonely + ".sys"));
    }

    void userNameIsCaseInsensitive()
    {
        auto c = connect(QStringLiteral(" gerente "), QStringLiteral("gerente123"));
        QVERIFY(c->connected());
        QCOMPARE(scalar(*c, "SELECT USER() FROM DUAL").toString(), QStringLiteral("GERENTE"));
        QCOMPARE(scalar(*c, "SELECT COUNT(*) FROM ALL_USERS WHERE USERNAME IN ('GERENTE','VENDEDOR')").toInt(), 2);
    }

    void roles()
    {
        auto c = connect(QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        QCOMPARE(execError(*c, "SELECT SET_ROLE('ZEKTA_USER', 'wrong')"),
                 QStringLiteral("ORA-01979: missing or invalid password for role 'ZEKTA_USER'"));
        QCOMPARE(execError(*c, "SELECT SET_ROLE('ZEKTA_ADMIN', '')"),
                 QStringLiteral("ORA-01924: role 'ZEKTA_ADMIN' not granted or does not exist"));
        QCOMPARE(execError(*c, QStringLiteral("SELECT SET_ROLE('ZEKTA_USER', '%1')").arg(TestDatabase::RolePassword)),
                 QString());
        auto& backend = static_cast<sql::SqliteBackend&>(c->backend());
        QCOMPARE(backend.session().enabledRoles, QStringList{"ZEKTA_USER"});
    }

    void sequences()
    {
        auto c = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        const double a = scalar(*c, "SELECT NEXTVAL('ZEKTA.SQ_GRUPO_DOCUMENTO') FROM DUAL").toDouble();
        const double b = scalar(*c, "SELECT NEXTVAL('zekta.sq_grupo_documento') FROM DUAL").toDouble();
        QCOMPARE(b, a + 1);
        QVERIFY(a > 2); // continues after the demo rows
        QCOMPARE(execError(*c, "SELECT NEXTVAL('ZEKTA.SQ_NADA')"), QStringLiteral("ORA-02289: sequence does not exist"));
    }

    void permissionFunctionsFollowTheUser()
    {
        auto gerente = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        auto vendedor = connect(QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        QVERIFY(scalar(*gerente, "SELECT GET_NO_DELETE() FROM DUAL").isNull());
        QCOMPARE(scalar(*gerente, "SELECT NVL(GET_NO_DELETE(),0) FROM DUAL").toInt(), 0);
        QCOMPARE(scalar(*vendedor, "SELECT NVL(GET_NO_DELETE(),0) FROM DUAL").toInt(), 1);
        QCOMPARE(scalar(*vendedor, "SELECT NVL(GET_NO_INSERT(),0) FROM DUAL").toInt(), 0);
    }

    void companyAndDates()
    {
        auto c = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        auto& backend = static_cast<sql::SqliteBackend&>(c->backend());
        QCOMPARE(execError(*c, "SELECT SET_EMPRESA('12')"), QString());
        QCOMPARE(backend.session().company.toDouble(), 12.0);
        QVERIFY(execError(*c, "SELECT SET_EMPRESA('abc')").startsWith(QStringLiteral("ORA-06502")));
        QCOMPARE(scalar(*c, "SELECT TO_DATE('05/03/2026','DD/MM/YYYY') FROM DUAL").toString(),
                 QStringLiteral("2026-03-05 00:00:00"));

        // Dates bound from the program compare with stored dates.
        sql::Query q(*c, QStringLiteral("SELECT COUNT(*) N FROM ZEKTA.PEDIDO WHERE DATA_PEDIDO >= :D"));
        q.bind(QStringLiteral("d"), QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        q.exec();
        QVERIFY(q.next());
        QVERIFY(q.value(QStringLiteral("n")).toInt() > 0);
    }

    void namedBindingIsCaseInsensitiveAndRepeats()
    {
        auto c = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        sql::Query q(*c, QStringLiteral("SELECT :A + :a AS TOTAL, ':A' AS LIT FROM DUAL"));
        q.bind(QStringLiteral("a"), 21);
        q.exec();
        QVERIFY(q.next());
        QCOMPARE(q.value(QStringLiteral("total")).toInt(), 42);
        QCOMPARE(q.value(QStringLiteral("LIT")).toString(), QStringLiteral(":A"));
    }

    // Search conditions behave as on the company server: letter case of every letter, LIKE
    // that tells case apart, double quotes only for names, and a "no rows" condition.
    void searchConditionsAsOnTheServer()
    {
        auto c = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        QCOMPARE(scalar(*c, "SELECT UPPER('ação é') || LOWER('ÇÃO') FROM DUAL").toString(),
                 QStringLiteral("AÇÃO Éção"));
        QVERIFY(scalar(*c, "SELECT UPPER(NULL) FROM DUAL").isNull());
        QCOMPARE(scalar(*c, "SELECT COUNT(*) FROM ZEKTA.CIDADE WHERE NOME LIKE '%paulo%'").toInt(), 0);
        QCOMPARE(scalar(*c, "SELECT COUNT(*) FROM ZEKTA.CIDADE WHERE UPPER(NOME) LIKE '%SÃO PAULO%'").toInt(), 1);
        QVERIFY(execError(*c, "SELECT COUNT(*) FROM ZEKTA.CIDADE WHERE \"SEM_COLUNA\" = 'x'")
                    .contains(QStringLiteral("no such column")));
        QCOMPARE(c->backend().noRowsCondition(), QStringLiteral("1 = 0"));
        QCOMPARE(scalar(*c, QStringLiteral("SELECT * FROM (SELECT NOME FROM ZEKTA.CIDADE) WHERE ")
                                + c->backend().noRowsCondition()).toString(),
                 QStringLiteral("<no row>"));
    }
};

QTEST_GUILESS_MAIN(TstSqliteBackend)
#include "tst_sqlite_backend.moc"
