#include "platform/sql/SqlText.h"
#include "platform/sql/Statement.h"
#include "platform/sql/Error.h"

#include <QtTest>

class TstSqlText : public QObject {
    Q_OBJECT
private slots:
    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain") << "SELECT * FROM T WHERE A = :A AND B = :bee" << QStringList{"A", "bee"};
        QTest::newRow("repeated") << "WHERE A = :X OR B = :X" << QStringList{"X", "X"};
        QTest::newRow("numeric name") << "WHERE ID = :1" << QStringList{"1"};
        QTest::newRow("in literal") << "WHERE A = ':NOT' AND B = :YES" << QStringList{"YES"};
        QTest::newRow("doubled quote") << "WHERE A = 'it''s :NOT' AND B = :YES" << QStringList{"YES"};
        QTest::newRow("quoted identifier") << "SELECT \":NOT\" FROM T WHERE A=:YES" << QStringList{"YES"};
        QTest::newRow("line comment") << "SELECT 1 -- :NOT\nFROM T WHERE A = :YES" << QStringList{"YES"};
        QTest::newRow("block comment") << "SELECT /*PRG# 7632 :NOT*/ :YES" << QStringList{"YES"};
        QTest::newRow("cast") << "SELECT A::text FROM T WHERE B = :YES" << QStringList{"YES"};
        QTest::newRow("assignment") << "BEGIN X := :YES; END;" << QStringList{"YES"};
        QTest::newRow("lone colon") << "SELECT ':' || : FROM DUAL" << QStringList{};
    }

    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QStringList found;
        for (const sql::ParamToken& t : sql::parameterTokens(text))
            found << t.name;
        QCOMPARE(found, names);
    }

    void positional()
    {
        const QString text = QStringLiteral("SELECT ':A' FROM T WHERE A = :A AND B = :B");
        QCOMPARE(sql::toPositional(text, sql::parameterTokens(text)),
                 QStringLiteral("SELECT ':A' FROM T WHERE A = ? AND B = ?"));
    }

    void renderArguments()
    {
        const sql::Statement st{"Test", "Seq", QStringLiteral("SELECT %1.NEXTVAL FROM DUAL"),
                                {{sql::Dialect::Sqlite, QStringLiteral("SELECT NEXTVAL('%1')")}}};
        QCOMPARE(st.render(sql::Dialect::Oracle, {"ZEKTA.SQ_X"}), QStringLiteral("SELECT ZEKTA.SQ_X.NEXTVAL FROM DUAL"));
        QCOMPARE(st.render(sql::Dialect::Sqlite, {"ZEKTA.SQ_X"}), QStringLiteral("SELECT NEXTVAL('ZEKTA.SQ_X')"));
        // A dialect without an equivalent gets the Oracle text.
        QCOMPARE(st.render(sql::Dialect::Postgres, {"A"}), QStringLiteral("SELECT A.NEXTVAL FROM DUAL"));
        QCOMPARE(st.argumentCount(), 1);
        // An argument that is not a plain SQL word is refused, so it cannot change the statement.
        for (const QString& bad : {QStringLiteral("X') ; DROP TABLE T; --"), QStringLiteral("A B"),
                                   QStringLiteral("A'B")}) {
            QVERIFY_THROWS_EXCEPTION(sql::Error, st.render(sql::Dialect::Sqlite, {bad}));
        }
    }
};

QTEST_APPLESS_MAIN(TstSqlText)
#include "tst_sqltext.moc"
