/*
 * Tests the data set's filter on the eight demo city rows. Each case opens a fresh data set over
 * the cities query, sets an expression and switches filtering on and off, then compares the
 * visible row IDs that ids() builds. Setting an expression alone shows every row until
 * setFiltered(true) is called. An invalid expression raises an error and leaves the previous
 * expression and rows in place. Other cases cover the number and field-name helpers, pending edits
 * on rows the filter hides, and where findNearest lands; one demo session is started before all
 * cases and stopped after them.
 */
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Filter.h"
#include "platform/sql/Query.h"

#include <QtTest>

namespace {


// The IDs of the rows the data set shows, in order.
QString ids(data::DataSet& ds)
{
    // Column 0 of each visible record, joined with commas; with no visible rows the result is the
    // empty string, which the "lower case finds none" row expects.
    QStringList list;
    for (int r = 0; r < ds.recordCount(); ++r)
        list << ds.valueAt(r, 0).toString();
    return list.join(u',');
}

} // namespace

class TstFilter : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

    // The demo cities: 1 São Paulo SP, 2 Campinas SP, 3 Santos SP, 4 Rio de Janeiro RJ,
    // 5 Niterói RJ, 6 Belo Horizonte MG, 7 Curitiba PR, 8 Porto Alegre RS.
    std::unique_ptr<data::DataSet> cities()
    {
        // A new data set per call, so no filter or edit carries from one case to the next; the
        // ORDER BY fixes the row order that every expected ID string depends on.
        auto ds = std::make_unique<data::DataSet>();
        ds->setConnection(&DBXConnection());
        ds->setCommandText(QStringLiteral("SELECT ID_CIDADE, NOME, UF FROM ZEKTA.CIDADE ORDER BY ID_CIDADE"));
        ds->open();
        return ds;
    }

private slots:
    void initTestCase()
    {
        // The session must be started before anything uses DBXConnection(); the grant is needed
        // because hiddenRowsKeepTheirChanges writes a NOME back.
        m_session.start();
        // The cities are the management system's, read-only for the roles on PostgreSQL; this
        // test writes them back.
        if (onPostgres())
            m_session.db->execAsOwner(QStringLiteral("GRANT UPDATE ON ZEKTA.CIDADE TO \"ZEKTA_USER\""));
    }

    void cleanupTestCase() { m_session.stop(); }

    void expressions_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("shown");
        QTest::newRow("string equal") << "UF = 'SP'" << "1,2,3";
        QTest::newRow("contains") << "\"NOME\" LIKE '%o%'" << "1,3,4,6,8"; // Niterói has an ó
        // LIKE compares letter case: 'S%' matches São Paulo and Santos, and the next row's 's%'
        // matches nothing.
        QTest::newRow("starts, letter case counts") << "NOME LIKE 'S%'" << "1,3";
        QTest::newRow("lower case finds none") << "NOME LIKE 's%'" << "";
        // Each underscore matches exactly one character: S + anto + s is Santos only.
        QTest::newRow("one character") << "NOME LIKE '_anto_'" << "3";
        // The exact complement of the "contains" row: Campinas, Niterói and Curitiba.
        QTest::newRow("not like") << "NOME NOT LIKE '%o%'" << "2,5,7";
        QTest::newRow("number") << "ID_CIDADE >= 7" << "7,8";
        QTest::newRow("quoted number on a number field") << "ID_CIDADE = '2'" << "2";
        // A decimal bound on the integer field: IDs 1 and 2 are below 2.5.
        QTest::newRow("decimal number") << "ID_CIDADE < 2.5" << "1,2";
        // Field names ignore case ("uf"), values do not; RJ gives 4 and 5, and ID < 2 with NOT UF
        // <> 'SP' gives 1.
        QTest::newRow("and, or, not, parentheses")
            << "uf = 'RJ' or (ID_CIDADE < 2 and not UF <> 'SP')" << "1,4,5";
        // UF is set on every row, so only the three SP rows drop out.
        QTest::newRow("bracketed name, is not null") << "[UF] IS NOT NULL AND UF <> 'SP'" << "4,5,6,7,8";
        // A doubled quote inside a literal stands for one quote; no city has that name, so nothing
        // is shown.
        QTest::newRow("inner quote") << "NOME = 'D''Ávila'" << "";
        QTest::newRow("literal first") << "'SP' = UF" << "1,2,3";
    }

    void expressions()
    {
        QFETCH(QString, filter);
        QFETCH(QString, shown);
        auto ds = cities();
        ds->setFilter(filter);
        QCOMPARE(ids(*ds), QStringLiteral("1,2,3,4,5,6,7,8")); // not filtered yet
        ds->setFiltered(true);
        QCOMPARE(ids(*ds), shown);
        // Switching off restores all eight rows in their original order.
        ds->setFiltered(false);
        QCOMPARE(ids(*ds), QStringLiteral("1,2,3,4,5,6,7,8"));
    }

    void invalidExpressionsChangeNothing_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("error");
        // Only the unknown word gets its own message naming it; every other syntax or type error
        // shares the generic prefix, so startsWith is used.
        QTest::newRow("unquoted word") << "ID_CIDADE = abc" << "Campo 'abc' não encontrado.";
        QTest::newRow("text on a number field") << "ID_CIDADE = 'x'" << "Expressão de filtro inválida";
        QTest::newRow("LIKE without a pattern") << "NOME LIKE" << "Expressão de filtro inválida";
        QTest::newRow("dangling OR") << "UF = 'SP' OR" << "Expressão de filtro inválida";
        QTest::newRow("open parenthesis") << "(UF = 'SP'" << "Expressão de filtro inválida";
        QTest::newRow("open literal") << "UF = 'SP" << "Expressão de filtro inválida";
        QTest::newRow("two expressions") << "UF = 'SP' UF = 'RJ'" << "Expressão de filtro inválida";
    }

    void invalidExpressionsChangeNothing()
    {
        QFETCH(QString, filter);
        QFETCH(QString, error);
        auto ds = cities();
        // A valid filter is active first, so the case can show that a refused setFilter keeps both
        // the old expression text and the two RJ rows it shows.
        ds->setFilter(QStringLiteral("UF = 'RJ'"));
        ds->setFiltered(true);
        QVERIFY(errorOf([&] { ds->setFilter(filter); }).startsWith(error));
        QCOMPARE(ds->filter(), QStringLiteral("UF = 'RJ'"));
        QCOMPARE(ids(*ds), QStringLiteral("4,5"));
    }

    void numbersOfTheSyntax()
    {
        // filterNumber trims blanks and returns the number text; words, extra tokens, a comma as
        // decimal separator and the empty string all raise the filter error.
        QCOMPARE(data::filterNumber(QStringLiteral(" 12.5 ")), QStringLiteral("12.5"));
        QCOMPARE(data::filterNumber(QStringLiteral("-3")), QStringLiteral("-3"));
        for (const char* bad : {"abc", "1 OR 1 = 1", "1,5", ""})
            QVERIFY(errorOf([&] { data::filterNumber(QLatin1String(bad)); }).startsWith("Expressão de filtro inválida"));
        // filterFieldName wraps the name in double quotes and doubles each inner double quote: A
        // "B" becomes "A ""B""".
        QCOMPARE(data::filterFieldName(QStringLiteral("A \"B\"")), QStringLiteral("\"A \"\"B\"\"\""));
    }

    // Hidden rows keep their changes: counted, written, and back in place when shown.
    void hiddenRowsKeepTheirChanges()
    {
        auto ds = cities();
        // Key fields let applyUpdates find the database row to write.
        data::SetKeyFields(*ds, {QStringLiteral("ID_CIDADE")});
        // moveTo is zero-based: index 3 is the fourth row, ID 4.
        ds->moveTo(3); // Rio de Janeiro
        ds->edit();
        ds->setValue(QStringLiteral("NOME"), QStringLiteral("Rio"));
        ds->post();
        ds->setFilter(QStringLiteral("UF = 'SP'"));
        ds->setFiltered(true);
        QCOMPARE(ids(*ds), QStringLiteral("1,2,3"));
        // The edited RJ row is hidden by the SP filter but still counted as a change.
        QCOMPARE(ds->changeCount(), 1);
        // Applying writes the hidden row too: afterwards no change is pending and the database
        // holds the new name.
        QCOMPARE(ds->applyUpdates(0), 0);
        QCOMPARE(ids(*ds), QStringLiteral("1,2,3"));
        QCOMPARE(ds->changeCount(), 0);
        sql::Query q(DBXConnection(), QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE WHERE ID_CIDADE = 4"));
        q.exec();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Rio"));

        // Index 1 in the filtered view is Campinas (ID 2); it must stay current once all rows come
        // back.
        ds->moveTo(1); // Campinas stays current when the filter goes
        ds->setFiltered(false);
        QCOMPARE(ids(*ds), QStringLiteral("1,2,3,4,5,6,7,8"));
        QCOMPARE(ds->value(QStringLiteral("NOME")).toString(), QStringLiteral("Campinas"));
        // Rows fetched anew are filtered too.
        ds->refresh();
        ds->setFiltered(true);
        ds->refresh();
        QCOMPARE(ids(*ds), QStringLiteral("1,2,3"));
    }

    void findNearest_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<QString>("found");
        // Field 0 is ID_CIDADE and field 1 is NOME; each case checks the row that becomes current.
        QTest::newRow("equal number") << 0 << QVariant(3.0) << "Santos";
        // No ID 4.5 exists, so the next greater key, 5, is chosen.
        QTest::newRow("next greater number") << 0 << QVariant(4.5) << "Niterói";
        // Text on the number field is compared as a number.
        QTest::newRow("number as text") << 0 << QVariant(QStringLiteral("7")) << "Curitiba";
        // A key above every value lands on the row with the greatest value, ID 8.
        QTest::newRow("beyond the greatest") << 0 << QVariant(99) << "Porto Alegre";
        QTest::newRow("text, next greater") << 1 << QVariant(QStringLiteral("Cu")) << "Curitiba";
        // By name, São Paulo sorts last (ã comes after n), so it is chosen rather than the last
        // row by ID, showing the search follows field values and not row position.
        QTest::newRow("text beyond all") << 1 << QVariant(QStringLiteral("Z")) << "São Paulo";
    }

    void findNearest()
    {
        QFETCH(int, field);
        QFETCH(QVariant, key);
        QFETCH(QString, found);
        auto ds = cities();
        ds->findNearest(field, key);
        QCOMPARE(ds->value(QStringLiteral("NOME")).toString(), found);
    }
};

QTEST_GUILESS_MAIN(TstFilter)
#include "tst_filter.moc"
