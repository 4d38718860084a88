// What the program relies on from the company database server, on each backend: logins,
// roles, USER, sequences, permission functions, binding; and two users working at once.
#include "TestSupport.h"

#include "app/U_Global_Library_sql.h"
#include "db/Rotinas_sql.h"
#include "platform/sql/Connection.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"

#include <QtTest>

namespace {

// Binds each entry of binds by name, runs text on c and returns the sql::Error message if
// building, binding or running throws. It returns an empty string on success, which is why callers
// compare with QString() to assert that a statement worked. Exceptions of any other type are not
// caught.
QString execError(sql::Connection& c, const QString& text, const QVariantMap& binds = {})
{
    try {
        sql::Query q(c, text);
        for (auto it = binds.begin(); it != binds.end(); ++it)
            q.bind(it.key(), it.value());
        q.exec();
    } catch (const sql::Error& e) {
        return e.message();
    }
    return QString();
}

// Same pattern for a prepared sql::Statement, with password passed as its only positional
// argument, so the exact refusal text of the role-enabling statement can be compared.
QString roleError(sql::Connection& c, const sql::Statement& statement, const QString& password)
{
    try {
        sql::Query q(c, statement, {password});
        q.exec();
    } catch (const sql::Error& e) {
        return e.message();
    }
    return QString();
}

// The models the connected user may use, by the exact access rule.
int visibleModels(sql::Connection& c)
{
    // Joins models to folders, folders to groups, and groups to the group-user link whose USUARIO
    // equals the trimmed session user. forDialect supplies USER() on one backend and the bare
    // keyword USER on the other, so one join works on both.
    return scalar(c, QStringLiteral("SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO M, ZEKTA.GRUPO_DOCUMENTO_PASTA P,"
                                    " ZEKTA.GRUPO_DOCUMENTO_USUARIO U"
                                    " WHERE P.ID_GRUPO_DOCUMENTO_PASTA = M.ID_GRUPO_DOCUMENTO_PASTA"
                                    "   AND U.ID_GRUPO_DOCUMENTO = P.ID_GRUPO_DOCUMENTO"
                                    "   AND U.USUARIO = TRIM(")
                         + forDialect(c, "USER()", "USER") + QStringLiteral(")"))
        .toInt();
}

// Clears every value under key first, so passing an empty list only clears. Each item is then
// added as a character value. The bind names differ in case ("Chave", "CHAVE"), which relies on
// the case-insensitive binding checked in namedBindingIsCaseInsensitiveAndRepeats.
void writeList(sql::Connection& c, int key, const QStringList& items)
{
    {
        sql::Query q(c, Rotinas_sql::ClearValueList);
        q.bind(QStringLiteral("Chave"), key);
        q.exec();
    }
    for (const QString& item : items) {
        sql::Query q(c, Rotinas_sql::AddValueListCaracter);
        q.bind(QStringLiteral("CHAVE"), key);
        q.bind(QStringLiteral("DADOS"), item);
        q.exec();
    }
}

// The query has no ORDER BY, yet the comparisons below expect the rows back in the order writeList
// added them.
QStringList readList(sql::Connection& c, int key)
{
    sql::Query q(c, QStringLiteral("SELECT CARACTER FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = :K"));
    q.bind(QStringLiteral("K"), key);
    q.exec();
    QStringList items;
    while (q.next())
        items << q.value(0).toString();
    return items;
}

// Wraps GET_NO_<which> in NVL or COALESCE so that a NULL result reads as 0. For example, which =
// "DELETE" gives SELECT NVL(GET_NO_DELETE(),0) FROM DUAL on the first dialect.
QString permissionText(const sql::Connection& c, const QString& which)
{
    return forDialect(c, QStringLiteral("SELECT NVL(GET_NO_%1(),0) FROM DUAL").arg(which),
                      QStringLiteral("SELECT COALESCE(ZEKTA.PKG_ZEKTA_GET_NO_%1(),0) FROM DUAL").arg(which));
}

} // namespace

// Every test except twoUsersAtOnce shares the one TestDatabase made in initTestCase and dropped in
// cleanupTestCase.
class TstServer : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

    // Opens a fresh connection to the shared database; the caller owns it and it closes when the
    // pointer goes.
    std::unique_ptr<sql::Connection> connect(const QString& user, const QString& password)
    {
        return connectAs(*m_db, user, password);
    }

private slots:
    void initTestCase() { m_db = std::make_unique<TestDatabase>(); }
    void cleanupTestCase() { m_db.reset(); }

    // The embedded column must match the whole message. The server column needs only to be
    // contained in the PostgreSQL message. The empty-password row expects the same text on both
    // backends.
    void openFailures_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("embedded");
        QTest::addColumn<QString>("server"); // the server's message, in part
        QTest::newRow("wrong password") << "GERENTE" << "errada"
                                        << "ORA-01017: invalid username/password; logon denied"
                                        << "password authentication failed for user \"GERENTE\"";
        QTest::newRow("unknown user") << "NINGUEM" << "gerente123"
                                      << "ORA-01017: invalid username/password; logon denied"
                                      << "password authentication failed for user \"NINGUEM\"";
        // Logging in under the role's name must fail exactly like an unknown account.
        QTest::newRow("role is no account") << "ZEKTA_USER" << "x"
                                            << "ORA-01017: invalid username/password; logon denied"
                                            << "password authentication failed for user \"ZEKTA_USER\"";
        QTest::newRow("empty password") << "GERENTE" << ""
                                        << "ORA-01005: null password given; logon denied"
                                        << "ORA-01005: null password given; logon denied";
    }

    void openFailures()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, embedded);
        QFETCH(QString, server);
        const QString message = openError(m_db->path(), user, password);
        // On PostgreSQL only containment is checked, so extra text around the server's fragment is
        // allowed.
        if (onPostgres())
            QVERIFY2(message.contains(server), qPrintable(message));
        else
            QCOMPARE(message, embedded);
    }

    void userNameIsCaseInsensitive()
    {
        // Surrounding spaces and lower case must still log in, and USER must report the stored
        // upper-case name. The ALL_USERS count requires both demo accounts to exist.
        auto c = connect(QStringLiteral(" gerente "), QStringLiteral("gerente123"));
        QVERIFY(c->connected());
        QCOMPARE(scalar(*c, forDialect(*c, "SELECT USER() FROM DUAL", "SELECT USER FROM DUAL")).toString(),
                 QStringLiteral("GERENTE"));
        QCOMPARE(scalar(*c, "SELECT COUNT(*) FROM ALL_USERS WHERE USERNAME IN ('GERENTE','VENDEDOR')").toInt(), 2);
    }

    void roles()
    {
        // A wrong role password gives ORA-01979 naming ZEKTA_USER. ZEKTA_ADMIN, not granted to
        // VENDEDOR, gives ORA-01924. Both failures leave the connection usable, and only
        // TestDatabase::RolePassword succeeds afterwards.
        sql::Connection c;
        c.setParam(QStringLiteral("DATABASE"), m_db->path());
        c.setParam(QStringLiteral("USER_NAME"), QStringLiteral("VENDEDOR"));
        c.setParam(QStringLiteral("PASSWORD"), QStringLiteral("vendedor123"));
        c.open();
        QCOMPARE(roleError(c, U_Global_Library_sql::SetRole, QStringLiteral("wrong")),
                 QStringLiteral("ORA-01979: missing or invalid password for role 'ZEKTA_USER'"));
        QCOMPARE(execError(c, forDialect(c, "SELECT SET_ROLE('ZEKTA_ADMIN', '')",
                                         "SELECT ZEKTA.SET_ROLE('ZEKTA_ADMIN', '')")),
                 QStringLiteral("ORA-01924: role 'ZEKTA_ADMIN' not granted or does not exist"));
        QCOMPARE(roleError(c, U_Global_Library_sql::SetRole, QString::fromLatin1(TestDatabase::RolePassword)),
                 QString());
        // Enabling the role leaves USER alone.
        QCOMPARE(scalar(c, forDialect(c, "SELECT USER() FROM DUAL", "SELECT USER FROM DUAL")).toString(),
                 QStringLiteral("VENDEDOR"));
    }

    void sequences()
    {
        auto c = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        // %1 takes the sequence name. The two calls name the same sequence in different case and
        // must give consecutive values, e.g. a = 5 then b = 6, so names are case-insensitive and
        // each call advances by one.
        const QString next = forDialect(*c, "SELECT NEXTVAL('%1') FROM DUAL", "SELECT ZEKTA.ZK_NEXTVAL('%1') FROM DUAL");
        const double a = scalar(*c, next.arg("ZEKTA.SQ_GRUPO_DOCUMENTO")).toDouble();
        const double b = scalar(*c, next.arg("zekta.sq_grupo_documento")).toDouble();
        QCOMPARE(b, a + 1);
        QVERIFY(a > 2); // continues after the demo rows
        QCOMPARE(execError(*c, next.arg("ZEKTA.SQ_NADA")), QStringLiteral("ORA-02289: sequence does not exist"));
    }

    void permissionFunctionsFollowTheUser()
    {
        auto gerente = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        auto vendedor = connect(QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        // The raw function gives NULL for GERENTE, which permissionText's wrapper turns into 0.
        // VENDEDOR reads 1 for DELETE and 0 for INSERT.
        QVERIFY(scalar(*gerente, forDialect(*gerente, "SELECT GET_NO_DELETE() FROM DUAL",
                                            "SELECT ZEKTA.PKG_ZEKTA_GET_NO_DELETE() FROM DUAL")).isNull());
        QCOMPARE(scalar(*gerente, permissionText(*gerente, "DELETE")).toInt(), 0);
        QCOMPARE(scalar(*vendedor, permissionText(*vendedor, "DELETE")).toInt(), 1);
        QCOMPARE(scalar(*vendedor, permissionText(*vendedor, "INSERT")).toInt(), 0);
    }

    void twoUsersAtOnce()
    {
        // Both users connect to this private database, so the permission UPDATE below cannot leak
        // into the shared one.
        TestDatabase db; // a database of its own: this test changes permissions
        auto gerente = connectAs(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        auto vendedor = connectAs(db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));

        // Each sees the models of its own groups only.
        QCOMPARE(visibleModels(*gerente), 4);
        QCOMPARE(visibleModels(*vendedor), 3);

        // One user's permissions do not change the other's.
        QCOMPARE(execError(*gerente, "UPDATE ZEKTA.ZK_PERMISSAO SET NO_INSERT = 1 WHERE USUARIO = 'VENDEDOR'"), QString());
        // GERENTE's UPDATE of VENDEDOR's row is seen by VENDEDOR's session at once, while GERENTE
        // still reads 0. The function therefore keys on the session user.
        QCOMPARE(scalar(*vendedor, permissionText(*vendedor, "INSERT")).toInt(), 1);
        QCOMPARE(scalar(*gerente, permissionText(*gerente, "INSERT")).toInt(), 0);

        // Value lists under the same key stay apart; the embedded server has one shared table.
        if (!onPostgres())
            return;
        // Both sessions write under key 1, and each must read back only its own items. Clearing
        // VENDEDOR's list must leave GERENTE's untouched.
        writeList(*gerente, 1, {QStringLiteral("ABERTO"), QStringLiteral("FATURADO")});
        writeList(*vendedor, 1, {QStringLiteral("CANCELADO")});
        QCOMPARE(readList(*gerente, 1), (QStringList{"ABERTO", "FATURADO"}));
        QCOMPARE(readList(*vendedor, 1), QStringList{"CANCELADO"});
        writeList(*vendedor, 1, {});
        QCOMPARE(readList(*gerente, 1), (QStringList{"ABERTO", "FATURADO"}));
        QVERIFY(readList(*vendedor, 1).isEmpty());
        // A new session starts with no lists, though the ended one left rows behind.
        gerente->close();
        // GERENTE's rows were never cleared before close(), yet a new session under the same user
        // must see none of them.
        auto again = connectAs(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        QVERIFY(readList(*again, 1).isEmpty());
    }

    void companyAndDates()
    {
        auto c = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        // "12" converts and is accepted. "abc" must raise an error, whose text only needs to be
        // non-empty.
        const QString setEmpresa = forDialect(*c, "SELECT SET_EMPRESA(:E)", "SELECT ZEKTA.PKG_ZEKTA_SET_EMPRESA(:E)");
        QCOMPARE(execError(*c, setEmpresa, {{"E", "12"}}), QString());
        QVERIFY(!execError(*c, setEmpresa, {{"E", "abc"}}).isEmpty());

        // Dates bound from the program compare with stored dates, to the second.
        sql::Query q(*c, QStringLiteral("SELECT COUNT(*) N FROM ZEKTA.PEDIDO WHERE DATA_PEDIDO >= :D"));
        // The bind name "d" meets :D in the SQL, and the column is read as "n" against the alias
        // N, so both name lookups are case-insensitive. Exactly one demo order must fall at or
        // after that moment.
        q.bind(QStringLiteral("d"), QDateTime(QDate(2026, 5, 12), QTime(16, 35)));
        q.exec();
        QVERIFY(q.next());
        QCOMPARE(q.value(QStringLiteral("n")).toInt(), 1);
    }

    void namedBindingIsCaseInsensitiveAndRepeats()
    {
        auto c = connect(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        // :A and :a are one parameter bound once as 21, giving 21 + 21 = 42. The quoted ':A' is a
        // literal, not a parameter, so LIT comes back as ":A".
        sql::Query q(*c, QStringLiteral("SELECT CAST(:A AS INTEGER) + CAST(:a AS INTEGER) AS TOTAL, ':A' AS LIT FROM DUAL"));
        q.bind(QStringLiteral("a"), 21);
        q.exec();
        QVERIFY(q.next());
        QCOMPARE(q.value(QStringLiteral("total")).toInt(), 42);
        QCOMPARE(q.value(QStringLiteral("LIT")).toString(), QStringLiteral(":A"));
    }
};

QTEST_GUILESS_MAIN(TstServer)
#include "tst_server.moc"
