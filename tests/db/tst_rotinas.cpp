/*
 * Tests sequence values, role checks and the value-list table, where each row under a key holds a
 * value in one of NUMERO, CARACTER or DATA. One demo database and a GERENTE session are opened in
 * initTestCase and shared by all cases, so the value-list cases use their own keys (50, 51, 52).
 * userHasRole switches to VENDEDOR and back to GERENTE. valueList reads a list back as text, with
 * nulls shown as empty, for comparison.
 */
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "db/Rotinas.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"

#include <QtTest>

namespace {


// The rows of a value list in the order written: "NUMERO|CARACTER|DATA" each.
QStringList valueList(int key)
{
    sql::Connection& c = DBXConnection();
    // forDialect adds ORDER BY ROWID on one dialect and nothing on the other.
    sql::Query q(c, QStringLiteral("SELECT NUMERO, CARACTER, DATA FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = :K")
                        + forDialect(c, QStringLiteral(" ORDER BY ROWID"), QString()));
    q.bind(QStringLiteral("K"), key);
    q.exec();
    QStringList rows;
    const auto text = [](const QVariant& v) {
        if (v.isNull())
            return QString();
        // Date-times get a fixed format, so both backends produce the same text.
        return v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                  : v.toString();
    };
    while (q.next())
        rows << text(q.value(0)) + u'|' + text(q.value(1)) + u'|' + text(q.value(2));
    return rows;
}

} // namespace

class TstRotinas : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<TestDatabase> m_db;

private slots:
    void initTestCase()
    {
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_db = std::make_unique<TestDatabase>();
        openShared(*m_db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
    }

    void cleanupTestCase()
    {
        delete Global_Library;
        Global_Library = nullptr;
        m_db.reset();
    }

    void nextSequenceValue()
    {
        const double a = NextSequenceValue(QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO"));
        const double b = NextSequenceValue(QStringLiteral(" ZEKTA.SQ_MODELO_DOCUMENTO "));
        // Blanks around the name are ignored, and nothing else draws from this sequence in
        // between, so the second value is the next one.
        QCOMPARE(b, a + 1);
    }

    void nextSequenceValueFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // The message shows the name trimmed: empty or blank input leaves two blanks; a name with
        // a quote and a comment marker gets the same "does not exist" message.
        QTest::newRow("missing, trimmed in message") << " ZEKTA.SQ_NADA " << "Sequence ZEKTA.SQ_NADA não existe!";
        QTest::newRow("empty") << "" << "Sequence  não existe!";
        QTest::newRow("blanks only") << "   " << "Sequence  não existe!";
        QTest::newRow("not a name") << "ZEKTA.X'--" << "Sequence ZEKTA.X'-- não existe!";
    }

    void nextSequenceValueFailures()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QCOMPARE(errorOf([&] { NextSequenceValue(name); }), message);
    }

    void nextSequenceValueWithoutConnection()
    {
        // With the connection closed, the same "does not exist" message comes back rather than a
        // connection error; the connection is reopened for the later cases.
        DBXConnection().close();
        QCOMPARE(errorOf([] { NextSequenceValue(QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO")); }),
                 QStringLiteral("Sequence ZEKTA.SQ_MODELO_DOCUMENTO não existe!"));
        DBXConnection().open();
    }

    void userHasRole()
    {
        QVERIFY(UserHasRole(QStringLiteral("ZEKTA_ADMIN")));
        QVERIFY(UserHasRole(QStringLiteral("ZEKTA_USER")));
        QVERIFY(!UserHasRole(QStringLiteral("zekta_admin"))); // name as stored, no case change
        QVERIFY(!UserHasRole(QStringLiteral(" ZEKTA_ADMIN"))); // no trimming
        QVERIFY(!UserHasRole(QStringLiteral("PUBLIC")));

        // VENDEDOR holds the user role but not the admin role; GERENTE is logged in again for the
        // cases that follow.
        openShared(*m_db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        QVERIFY(!UserHasRole(QStringLiteral("ZEKTA_ADMIN")));
        QVERIFY(UserHasRole(QStringLiteral("ZEKTA_USER")));
        openShared(*m_db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
    }

    void valueListKinds()
    {
        // Each kind goes to one column: integers, floats and currency to NUMERO, dates and
        // date-times to DATA, strings to CARACTER.
        ClearValueList(50);
        AddValueListItem(50, QVariant::fromValue<short>(3));
        AddValueListItem(50, 4);
        AddValueListItem(50, QVariant::fromValue<uchar>(5));
        AddValueListItem(50, 1.5f);
        AddValueListItem(50, 2.25);
        // Currency holds four implied decimals: 123456 reads back as 12.3456.
        AddValueListItem(50, QVariant::fromValue(Currency{123456}));
        AddValueListItem(50, QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
        // A plain date is stored as a date-time at midnight.
        AddValueListItem(50, QDate(2026, 3, 6));
        AddValueListItem(50, QStringLiteral("SP"));
        // A null string leaves all three columns empty.
        AddValueListItem(50, QString());
        QCOMPARE(valueList(50), (QStringList{"3||", "4||", "5||", "1.5||", "2.25||", "12.3456||",
                                             "||2026-03-05 14:30:00", "||2026-03-06 00:00:00", "|SP|", "||"}));
    }

    void refusedKinds_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("64-bit integer") << QVariant(qint64(1));
        QTest::newRow("boolean") << QVariant(true);
        QTest::newRow("empty") << QVariant();
        QTest::newRow("null") << QVariant::fromValue(nullptr);
        QTest::newRow("8-bit signed") << QVariant::fromValue<qint8>(1);
        QTest::newRow("16-bit unsigned") << QVariant::fromValue<ushort>(1);
        QTest::newRow("32-bit unsigned") << QVariant::fromValue<uint>(1);
        QTest::newRow("bytes") << QVariant(QByteArray("x"));
    }

    void refusedKinds()
    {
        QFETCH(QVariant, value);
        ClearValueList(51);
        AddValueListItem(51, QStringLiteral("kept"));
        // Each refused kind gets the same message, and the row added before it is still in the
        // list.
        QCOMPARE(errorOf([&] { AddValueListItem(51, value); }), QStringLiteral("Tipo de dado inválido!"));
        QCOMPARE(valueList(51), QStringList{"|kept|"});
    }

    void rewriteWithNoLinesLeavesNoRows()
    {
        AddValueListItem(52, QStringLiteral("old"));
        ClearValueList(52);
        QVERIFY(valueList(52).isEmpty());
        // Clearing a key with no rows does not throw.
        ClearValueList(52); // deleting nothing is no error
    }
};

QTEST_GUILESS_MAIN(TstRotinas)
#include "tst_rotinas.moc"
