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
