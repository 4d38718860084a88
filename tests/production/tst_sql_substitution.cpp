// Values typed into parameter boxes reach SQL text only as values, on either database.
#include "TestControls.h"
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "components/zkPesquisa.h"
#include "platform/dataset/DataSet.h"
#include "platform/sql/Query.h"
#include "production/U_ImprimeDocumento_Query.h"

#include <QtTest>

namespace {

// Every row of a statement, its columns joined by "|".
QStringList rowsOf(const QString& text)
{
    sql::Query q(DBXConnection(), text);
    q.exec();
    QStringList rows;
    while (q.next()) {
        QStringList columns;
        for (int i = 0; i < q.record().count(); ++i)
            columns << q.value(i).toString();
        rows << columns.join(u'|');
    }
    return rows;
}

// A lookup as the production window builds it, its parameter event reading the boxes.
class Lookup : public ParameterLookup {
public:
    explicit Lookup(TzkPesquisa& button) : m_options(button.BrevantoOptions()) {}
    QString sqlText() const override { return m_options->SQLText(); }
    data::Params& params() override { return m_options->Params(); }

private:
    TBrevanto* m_options;
};

// The rows of a statement, or the error it raised.
QStringList rowsOrError(const QString& text)
{
    QStringList rows;
    const QString error = errorOf([&] { rows = rowsOf(text); });
    return error.isEmpty() ? rows : QStringList{QStringLiteral("error: ") + error};
}

// Every row of a data set opened (fetching every packet), its columns joined by "|"; or the
// error it raised.
QStringList rowsOf(data::DataSet& ds)
{
    const QString error = errorOf([&] { ds.open(); });
    if (!error.isEmpty())
        return {QStringLiteral("error: ") + error};
    while (ds.canFetchMore())
        ds.fetchMore(-1);
    QStringList rows;
    for (int r = 0; r < ds.recordCount(); ++r) {
        QStringList columns;
        for (int f = 0; f < ds.fields().size(); ++f)
            columns << ds.valueAt(r, f).toString();
        rows << columns.join(u'|');
    }
    return rows;
}

const QString ModelsUnion = QStringLiteral("UNION SELECT ID_MODELO_DOCUMENTO, DESCRICAO FROM ZEKTA.MODELO_DOCUMENTO");

} // namespace

class TstSqlSubstitution : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

private slots:
    void initTestCase() { m_session.start(); }

    void cleanupTestCase() { m_session.stop(); }

    // One box pastes the other's token, the other box an SQL tail: both stay values.
    void lookupValuesCannotChangeTheStatement()
    {
        TzkPesquisa button;
        TBrevanto* b = button.BrevantoOptions();
        b->setSQLConnection(&DBXConnection());
        b->SQLLines() = QStringList{QStringLiteral("SELECT ID_CIDADE \"Código\", NOME \"Descrição\" FROM ZEKTA.CIDADE"),
                                    QStringLiteral("WHERE NOME = :A OR UF = :B")};
        b->Params() = data::Params::parse(b->SQLText(), DBXConnection().dialect());
        QObject owner;
        TestControls controls;
        controls.edit("A", "x :B", 1).edit("B", " " + ModelsUnion + " --", 2);
        TQueryExecution exec(&owner, &controls);
        Lookup lookup(button);
        exec.ParameterLookupParam(lookup);

        const QString sent = b->ReplaceParams(b->SQLText());
        QCOMPARE(sent, "SELECT ID_CIDADE \"Código\", NOME \"Descrição\" FROM ZEKTA.CIDADE\r\n"
                       "WHERE NOME = 'x :B' OR UF = ' " + ModelsUnion + " --'\r\n");
        QCOMPARE(rowsOf(sent), QStringList());

        // The same boxes with a city's name and another state find the city, and only it.
        TestControls city;
        city.edit("A", "Santos").edit("B", "XX");
        TQueryExecution exec2(&owner, &city);
        exec2.ParameterLookupParam(lookup);
        QCOMPARE(rowsOf(b->ReplaceParams(b->SQLText())), QStringList{"3|Santos"});
    }

    // A bind right after a word is a bind, as the servers read it.
    void bindAfterAWord()
    {
        sql::Query q(DBXConnection(), QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE WHERE UF = 'SP' AND:P = ID_CIDADE"));
        q.bind(QStringLiteral("P"), 3);
        q.exec();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Santos"));
        QVERIFY(!q.next());

        data::DataSet ds;
        ds.setConnection(&DBXConnection());
        ds.setCommandText(QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE WHERE UF='RJ'AND(:P=ID_CIDADE)"));
        QCOMPARE(ds.params().count(), 1);
        ds.params()[0].setValue(4);
        ds.open();
        QCOMPARE(ds.recordCount(), 1);
        QCOMPARE(ds.value(0).toString(), QStringLiteral("Rio de Janeiro"));
    }

    // A name, "?", a quote or "]" in a literal or comment is no parameter, and arrives as written:
    // in a statement with its binds (its rows at once or in packets), in a single-value lookup
    // with the boxes' values written in, and in a value-list lookup around the values it writes.
    void literalsAndCommentsArriveAsWritten()
    {
        const QStringList lines{
            QStringLiteral("SELECT NOME, ':NOME x]' AS ROTULO /* :B y] ? ' */")
                + (onPostgres() ? QStringLiteral(", $t$:NOME ?$t$ AS DOLAR") : QString()),
            QStringLiteral("FROM ZEKTA.CLIENTE"), QStringLiteral("WHERE ID_CLIENTE = :A"),
            QStringLiteral("-- AND LIMITE_CREDITO > :LIMITE")};
        const QString text = lines.join(u'\n');
        const QString maria = QStringLiteral("Maria da Conceição Gonçalves|:NOME x]")
            + (onPostgres() ? QStringLiteral("|:NOME ?") : QString());
        for (const int packets : {-1, 1}) {
            data::DataSet ds;
            ds.setConnection(&DBXConnection());
            ds.setPacketRecords(packets);
            ds.setCommandText(text);
            QCOMPARE(ds.params().count(), 1);
            ds.params()[0].setValue(3);
            QCOMPARE(rowsOf(ds), QStringList{maria});
        }

        TzkPesquisa button;
        TBrevanto* b = button.BrevantoOptions();
        b->setSQLConnection(&DBXConnection());
        b->SQLLines() = lines;
        b->Params() = data::Params::parse(b->SQLText(), DBXConnection().dialect());
        QCOMPARE(b->Params().count(), 1);
        QObject owner;
        TestControls controls;
        controls.edit("A", "3", 1).edit("NOME", "Zé ]", 2);
        TQueryExecution exec(&owner, &controls);
        Lookup lookup(button);
        exec.ParameterLookupParam(lookup);
        QCOMPARE(rowsOrError(b->ReplaceParams(b->SQLText())), QStringList{maria});

        // The value-list lookup writes every ":NAME" of a box, also inside literals.
        QCOMPARE(rowsOrError(exec.SubstituteParameterText(text)),
                 QStringList{QStringLiteral("Maria da Conceição Gonçalves|Zé ] x]")
                             + (onPostgres() ? QStringLiteral("|Zé ] ?") : QString())});
    }

    // A control named ID fills :ID, not the start of :ID_CLIENTE.
    void valueListWholeNames()
    {
        QObject owner;
        TestControls controls;
        controls.edit("ID", "99", 1).edit("ID_CLIENTE", "1", 2);
        TQueryExecution exec(&owner, &controls);
        const QString sql = exec.SubstituteParameterText(
            QStringLiteral("SELECT NOME FROM ZEKTA.CLIENTE WHERE ID_CLIENTE = :ID_CLIENTE OR ID_CLIENTE = :ID"));
        QCOMPARE(sql, QStringLiteral("SELECT NOME FROM ZEKTA.CLIENTE WHERE ID_CLIENTE = 1 OR ID_CLIENTE = 99"));
        QCOMPARE(rowsOf(sql), QStringList{"José da Silva Araújo"});
    }

    // Each literal form of the server holding a parameter: the value stays inside it.
    void valueListLiteralForms_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("value");
        const QString tail = QStringLiteral(" UNION SELECT DESCRICAO FROM ZEKTA.MODELO_DOCUMENTO --");
        const QString alias = QStringLiteral("x%1 FROM ZEKTA.CLIENTE WHERE 1 = 0") + tail;
        QTest::newRow("literal") << "SELECT NOME FROM ZEKTA.CLIENTE WHERE NOME LIKE '%:P%'" << "'" + tail;
        QTest::newRow("comment") << "SELECT NOME FROM ZEKTA.CLIENTE WHERE 1 = 0 /* :P */" << "*/" + tail.chopped(3);
        if (onPostgres()) {
            QTest::newRow("escape string") << "SELECT NOME FROM ZEKTA.CLIENTE WHERE NOME LIKE E'%:P%'"
                                           << "\\'" + tail;
            QTest::newRow("backslash in a plain literal")
                << "SELECT NOME FROM ZEKTA.CLIENTE WHERE NOME LIKE '%:P%'" << "\\'" + tail;
            QTest::newRow("nested comment") << "SELECT NOME FROM ZEKTA.CLIENTE WHERE 1 = 0 /* /* */ :P */"
                                            << "*/" + tail;
        } else {
            QTest::newRow("bracket identifier") << "SELECT NOME AS [:P] FROM ZEKTA.CLIENTE WHERE 1 = 0"
                                                << alias.arg(QStringLiteral("]"));
            QTest::newRow("backtick identifier") << "SELECT NOME AS `:P` FROM ZEKTA.CLIENTE WHERE 1 = 0"
                                                 << alias.arg(QStringLiteral("`"));
        }
    }

    void valueListLiteralForms()
    {
        QFETCH(QString, sql);
        QFETCH(QString, value);
        QObject owner;
        TestControls controls;
        controls.edit("P", value);
        TQueryExecution exec(&owner, &controls);
        const QString text = exec.SubstituteParameterText(sql);
        QStringList rows;
        const QString error = errorOf([&] { rows = rowsOf(text); });
        QVERIFY2(error.isEmpty(), qPrintable(text + QStringLiteral("\n") + error));
        QVERIFY2(rows.isEmpty(), qPrintable(text + QStringLiteral("\n") + rows.join(u',')));
    }

    // A dollar-quoted literal cannot be closed by a value: the substitution refuses it.
    void valueListDollarQuote()
    {
        if (!onPostgres())
            QSKIP("Dollar quoting is PostgreSQL's");
        QObject owner;
        TestControls controls;
        controls.edit("P", "$$ UNION SELECT DESCRICAO FROM ZEKTA.MODELO_DOCUMENTO --");
        TQueryExecution exec(&owner, &controls);
        const QString error = errorOf(
            [&] { exec.SubstituteParameterText("SELECT NOME FROM ZEKTA.CLIENTE WHERE NOME LIKE $$%:P%$$"); });
        QVERIFY2(error.contains(u"Altere o valor"), qPrintable(error));
        TestControls name;
        name.edit("P", "José");
        TQueryExecution exec2(&owner, &name);
        QCOMPARE(rowsOf(exec2.SubstituteParameterText("SELECT NOME FROM ZEKTA.CLIENTE WHERE NOME LIKE $$%:P%$$")),
                 QStringList{"José da Silva Araújo"});
    }
};

QTEST_MAIN(TstSqlSubstitution)
#include "tst_sql_substitution.moc"
