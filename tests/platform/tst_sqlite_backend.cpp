/*
 * Tests the embedded SQLite backend: password hashing, how a database path is opened, and the
 * session functions the backend adds to SQL. One TestDatabase is built in initTestCase, shared by
 * every test slot through connect(), and dropped in cleanupTestCase, so slots must not rely on one
 * another's leftover session state. Statements run either through execError, which turns a thrown
 * sql::Error into its message, or through the shared scalar helper. Session state is read by
 * casting the connection's backend to SqliteBackend.
 */
#include "TestSupport.h"

#include "platform/sql/Connection.h"
#include "platform/sql/Error.h"
#include "platform/sql/PasswordHash.h"
#include "platform/sql/Query.h"
#include "platform/sql/SqliteBackend.h"

#include <QFile>
#include <QtTest>

namespace {

// Only sql::Error is caught; an empty result means the statement ran without error, and any other
// exception passes to the caller.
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
        return connectTo(m_db->path(), user, password);
    }

private slots:
    void initTestCase() { m_db = std::make_unique<TestDatabase>(); }
    void cleanupTestCase() { m_db.reset(); }

    void passwordHashes()
    {
        // The stored text starts with the algorithm and the iteration count, here 1000; the
        // password itself must not appear in it.
        const QString h = sql::hashPassword(QStringLiteral("segredo"), 1000);
        QVERIFY(h.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
        QVERIFY(!h.contains(QStringLiteral("segredo")));
        QVERIFY(sql::verifyPassword(QStringLiteral("segredo"), h));
        QVERIFY(!sql::verifyPassword(QStringLiteral("Segredo"), h));
        // Each hash takes a fresh salt, so hashing the same password twice gives different texts.
        QVERIFY(h != sql::hashPassword(QStringLiteral("segredo"), 1000)); // salted
        QVERIFY(!sql::verifyPassword(QString(), QStringLiteral("garbage")));
        // Hashes stored by earlier versions still verify: the derivation is the standard one
        // (RFC 7914's PBKDF2-HMAC-SHA256 vectors, first 32 bytes).
        QCOMPARE(sql::pbkdf2Sha256(QStringLiteral("passwd"), "salt", 1).toHex(),
                 QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
        // The second vector uses many iterations, so it checks the iteration loop and not only a
        // single round.
        QCOMPARE(sql::pbkdf2Sha256(QStringLiteral("Password"), "NaCl", 80000).toHex(),
                 QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"));
    }

    void emptyDatabase()
    {
        // An empty path is refused with its own message before any file is looked up.
        QCOMPARE(openError(QString(), "GERENTE", "gerente123"), QStringLiteral("Informe o banco de dados."));
    }

    void missingFileIsNeverCreated()
    {
        const QString missing = m_db->dir() + QStringLiteral("/nada.db");
        QCOMPARE(openError(missing, "GERENTE", "gerente123"),
                 QStringLiteral("Banco de dados \"%1\" não encontrado.").arg(missing));
        // Opening must not create the missing file or its ".sys" companion.
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!QFile::exists(missing + ".sys"));

        // A main file without its catalogue: a clear message, and no catalogue appears.
        const QString lonely = m_db->dir() + QStringLiteral("/so.db");
        // A copy of the main file alone, without the ".sys" catalogue beside it.
        QVERIFY(QFile::copy(m_db->path(), lonely));
        QVERIFY(openError(lonely, "GERENTE", "gerente123").contains(QStringLiteral("falta o catálogo")));
        QVERIFY(!QFile::exists(lonely + ".sys"));
    }

    // Server behaviour common to every backend is in tst_server; here what only the embedded
    // server's session shows.
    void rolesEnabledInTheSession()
    {
        auto c = connect(QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        auto& backend = static_cast<sql::SqliteBackend&>(c->backend());
        // A wrong role password fails and enables no role in the session.
        QVERIFY(!execError(*c, "SELECT SET_ROLE('ZEKTA_USER', 'wrong')").isEmpty());
        QVERIFY(backend.session().enabledRoles.isEmpty());
        QCOMPARE(execError(*c, QStringLiteral("SELECT SET_ROLE('ZEKTA_USER', '%1')").arg(TestDatabase::RolePassword)),
                 QString());
        // With the right password exactly one role is enabled.
        QCOMPARE(backend.session().enabledRoles, QStringList{"ZEKTA_USER"});
    }

    void companyAndToDate()
    {
        auto c = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        auto& backend = static_cast<sql::SqliteBackend&>(c->backend());
        // The text argument is read as a number, so '12' sets company 12.
        QCOMPARE(execError(*c, "SELECT SET_EMPRESA('12')"), QString());
        QCOMPARE(backend.session().company.toDouble(), 12.0);
        // A non-numeric value fails with an ORA-06502 message and leaves the earlier company as it
        // was.
        QVERIFY(execError(*c, "SELECT SET_EMPRESA('abc')").startsWith(QStringLiteral("ORA-06502")));
        QCOMPARE(backend.session().company.toDouble(), 12.0);
        // DD/MM order reads the first number as the day and the second as the month, and the
        // result carries a midnight time part.
        QCOMPARE(scalar(*c, "SELECT TO_DATE('05/03/2026','DD/MM/YYYY') FROM DUAL").toString(),
                 QStringLiteral("2026-03-05 00:00:00"));
    }

    // Search conditions behave as on the company server: letter case of every letter, LIKE
    // that tells case apart, double quotes only for names, and a "no rows" condition.
    void searchConditionsAsOnTheServer()
    {
        auto c = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        // UPPER and LOWER also change the case of accented letters.
        QCOMPARE(scalar(*c, "SELECT UPPER('ação é') || LOWER('ÇÃO') FROM DUAL").toString(),
                 QStringLiteral("AÇÃO Éção"));
        QVERIFY(scalar(*c, "SELECT UPPER(NULL) FROM DUAL").isNull());
        // LIKE tells case apart, so the lowercase pattern finds no row while the uppercased name
        // finds one.
        QCOMPARE(scalar(*c, "SELECT COUNT(*) FROM ZEKTA.CIDADE WHERE NOME LIKE '%paulo%'").toInt(), 0);
        QCOMPARE(scalar(*c, "SELECT COUNT(*) FROM ZEKTA.CIDADE WHERE UPPER(NOME) LIKE '%SÃO PAULO%'").toInt(), 1);
        // A double-quoted word is taken as a column name, so an unknown one is an error.
        QVERIFY(execError(*c, "SELECT COUNT(*) FROM ZEKTA.CIDADE WHERE \"SEM_COLUNA\" = 'x'")
                    .contains(QStringLiteral("no such column")));
        QCOMPARE(c->backend().noRowsCondition(), QStringLiteral("1 = 0"));
        // Appending the no-rows condition after WHERE leaves the query with no row, which the test
        // expects scalar to report as the "<no row>" text.
        QCOMPARE(scalar(*c, QStringLiteral("SELECT * FROM (SELECT NOME FROM ZEKTA.CIDADE) WHERE ")
                                + c->backend().noRowsCondition()).toString(),
                 QStringLiteral("<no row>"));
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication before running the slots.
QTEST_GUILESS_MAIN(TstSqliteBackend)
#include "tst_sqlite_backend.moc"
