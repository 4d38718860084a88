// The query and parameter editor: new rows, trial runs and their parameter values, the lookup
// column, and the check that keeps a broken query from being left stored.
#include "TestSupport.h"

#include "db/Rotinas.h"
#include "framework/UReconcilie.h"
#include "models/U_ModeloDocumento.h"
#include "models/U_ModeloDocumentoDetalhe.h"
#include "models/U_ModeloDocumentoDetalheSQL.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/SqlEditor.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <csignal>

namespace {

// Inserts one parameter row under model 970, pasting every value into the statement text.
// PARAMETRO_INTERNO and PESQUISA_DESCRICAO are always 0 and TAMANHO is always 50, so a test that
// needs a lookup parameter changes the row afterwards with an UPDATE. A null initial is written as
// SQL NULL and any other initial as a quoted literal. For example, ("CODIGO_CLIENTE", "Numérico",
// "5") stores VALOR_DEFAULT '5', and ("NUMERO", "Numérico") stores NULL.
void addParameter(int id, const QString& name, const QString& kind, const QString& initial = QString())
{
    execShared(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                       "NOME, TIPO, VALOR_DEFAULT, PARAMETRO_INTERNO, PESQUISA_DESCRICAO, TAMANHO) VALUES (%1, 970, '%2', "
                       "'%3', %4, 0, 0, 50)")
            .arg(id)
            .arg(name, kind, initial.isNull() ? QStringLiteral("NULL") : u'\'' + initial + u'\''));
}

// Inserts one query row under model 970. The name and the PESQUISA flag are pasted into the
// statement, but the SQL text is bound as :TEXTO, so it may hold quotes, newlines or a
// 300-character line without changing the statement.
void addQuery(int id, const QString& name, const QString& text, int search = 0)
{
    sql::Query q(DBXConnection(), QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, "
                                                 "ID_MODELO_DOCUMENTO, NOME, PESQUISA, COMANDO_SQL) VALUES (%1, 970, '%2', "
                                                 "%3, :TEXTO)")
                                      .arg(id)
                                      .arg(name)
                                      .arg(search));
    q.bind(QStringLiteral("TEXTO"), text);
    q.exec();
}


} // namespace

// Each test builds its own editor window on model 970. Judging by use, every message box the code
// under test raises is recorded in m_session.dialogs->shown and answered from
// m_session.dialogs->answers, so tests queue answers before the action and read texts()
// afterwards.
class TstModeloDocumentoSql : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

private slots:
    void initTestCase()
    {
        // The session is started once for the whole run, and model 970 is created once. Every
        // helper and every test writes under this key.
        m_session.start();
        execShared(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO) "
                           "VALUES (970, 1, 'CONSULTAS', 'D')"));
    }

    void cleanupTestCase() { m_session.stop(); }

    void init()
    {
        // Runs before each test, so a test's texts() holds only the boxes raised by that test, and
        // no answer queued earlier is consumed.
        m_session.dialogs->shown.clear();
        m_session.dialogs->answers.clear();
        // Parameters are removed before queries because a parameter row can name a query through
        // ID_MODELO_DOCUMENTO_QUERY, as 977 does in lookupColumnAndSearchQueries. Afterwards each
        // test starts from only the rows it adds itself.
        execShared(QStringLiteral("DELETE FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO WHERE ID_MODELO_DOCUMENTO = 970"));
        execShared(QStringLiteral("DELETE FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO = 970"));
    }

    // New rows: keys from the sequences, PESQUISA 0; TAMANHO 50 and both boxes cleared.
    void newRowDefaults()
    {
        // The window is built on the data source of model 970's row, and its query and parameter
        // datasets are read for that model.
        ModelRow model(970);
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Detalhes Comando SQL"));
        QCOMPARE(w.PageControl1->tabText(0), QStringLiteral("C&onsultas"));
        QCOMPARE(w.NovaConsulta->text(), QStringLiteral("Clique aqui para adicionar um novo registro"));
        // The link starts an insert in the query dataset without posting it.
        w.NovaConsulta->click();
        data::DataSet& q = *w.CDS_ModeloDocumentoQuery;
        QCOMPARE(q.state(), data::DataSet::State::Insert);
        QCOMPARE(NextSequenceValue(QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO_QUERY")),
                 q.value(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY")).toDouble() + 1);
        QCOMPARE(q.value(QStringLiteral("PESQUISA")).toInt(), 0);
        QCOMPARE(q.value(QStringLiteral("ID_MODELO_DOCUMENTO")).toInt(), 970);
        // Starts a parameter row as well, so two unposted rows exist when the window is cancelled.
        w.B_Adiciona1->click();
        data::DataSet& p = *w.CDS_ModeloDocumentoParametro;
        QCOMPARE(NextSequenceValue(QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO_PARAMETRO")),
                 p.value(QStringLiteral("ID_MODELO_DOCUMENTO_PARAMETRO")).toDouble() + 1);
        QCOMPARE(p.value(QStringLiteral("TAMANHO")).toInt(), 50);
        QCOMPARE(p.value(QStringLiteral("PARAMETRO_INTERNO")).toInt(), 0);
        QCOMPARE(p.value(QStringLiteral("PESQUISA_DESCRICAO")).toInt(), 0);
        // TIPO has no default and stays null until the user picks one.
        QVERIFY(p.value(QStringLiteral("TIPO")).isNull());
        // Cancel asks about the rows begun; dropping them leaves nothing behind.
        m_session.dialogs->answers = {ui::No};
        // The unsaved rows make reject() ask the save question. The queued No drops both rows, and
        // the window closes.
        w.reject();
        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Deseja gravar os dados alterados ?")});
        QVERIFY(!w.isVisible());
        // Only the query table is counted here; the dropped parameter row is not checked.
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO = 970")).toInt(), 0);
    }

    // Trial runs: each named parameter takes the first row whose name begins with it (any
    // letter case); without an initial value a number runs with 1, a date with today, a text
    // with one blank. A parameter without a row is reported. Only queries run, and nothing a
    // trial does is kept.
    void trialRuns()
    {
        // The names are chosen so that each placeholder in the cases matches by prefix: :numero
        // matches NUMERO, :data matches DATA_INICIAL, :texto matches TEXTO, and :cod matches
        // CODIGO_CLIENTE. CODIGO_CLIENTE is the only one with an initial value, 5, so ":cod = 5"
        // is true only if that value is used.
        addParameter(971, QStringLiteral("NUMERO"), QStringLiteral("Numérico"));
        addParameter(972, QStringLiteral("DATA_INICIAL"), QStringLiteral("Data"));
        addParameter(973, QStringLiteral("TEXTO"), QStringLiteral("Caracter"));
        addParameter(974, QStringLiteral("CODIGO_CLIENTE"), QStringLiteral("Numérico"), QStringLiteral("5"));
        ModelRow model(970);
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The number of cities is taken before the trials so that the DELETE and UPDATE cases can
        // be shown to change nothing.
        const int cities = scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.CIDADE")).toInt();
        QVERIFY(cities > 0);

        // ok is both the expected return value of validaSql and whether the error text must stay
        // empty. The third case starts with a "--" line, which must not hide the SELECT after it.
        const struct {
            QString sql;
            bool ok;
        } cases[] = {
            {QStringLiteral("SELECT 1 FROM DUAL WHERE :numero = 1"), true},
            {QStringLiteral("SELECT 1 FROM DUAL WHERE :texto = ' '"), true},
            {QStringLiteral("-- clientes\nSELECT 1 FROM DUAL WHERE :cod = 5"), true},
            {QStringLiteral("SELECT 1 FROM DUAL WHERE :data IS NOT NULL"), true},
            {QStringLiteral("SELECT NADA FROM ZEKTA.CIDADE"), false},
            {QStringLiteral("DELETE FROM ZEKTA.CIDADE"), false},
            {QStringLiteral("UPDATE ZEKTA.CIDADE SET NOME = 'X'"), false},
        };
        // A date parameter without an initial value is expected to hold today's date at 00:00, not
        // the current time.
        const QDateTime today(QDate::currentDate(), QTime(0, 0));
        for (const auto& c : cases) {
            QString error;
            QCOMPARE(w.validaSql(c.sql, &error), c.ok);
            // The error text must be empty exactly when the run succeeds. On a mismatch, the SQL
            // and the error are printed together.
            QVERIFY2(c.ok == error.isEmpty(), qPrintable(c.sql + u' ' + error));
            // Only the :data case reads back the value bound on the trial dataset cdsTesteSql.
            if (c.sql.contains(QStringLiteral(":data")))
                QCOMPARE(w.cdsTesteSql->params().byName(QStringLiteral("data")).value().toDateTime(), today);
        }
        // None of the seven runs, failures included, raised a box, because each failure came back
        // through the error argument.
        QVERIFY(m_session.dialogs->shown.isEmpty());
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.CIDADE")).toInt(), cities);
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.CIDADE WHERE NOME = 'X'")).toInt(), 0);
        // No trial leaves a transaction open on the shared connection, whichever way it ended.
        QVERIFY(!DBXConnection().inTransaction());

        // A query that writes (it takes a sequence's next value) fails, and the sequence stays.
        const QString sequence = QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO");
        // Traced: this call takes N, the rejected trial takes nothing, so the next call returns N
        // + 1. If the trial's nextval had stuck, the next call would return N + 2.
        const double before = NextSequenceValue(sequence);
        // forDialect chooses one of the two spellings for the connection in use, and %1 is then
        // filled with the sequence name.
        QVERIFY(!w.validaSql(forDialect(DBXConnection(), QStringLiteral("SELECT NEXTVAL('%1') FROM DUAL"),
                                        QStringLiteral("SELECT ZEKTA.ZK_NEXTVAL('%1') FROM DUAL"))
                                 .arg(sequence)));
        QCOMPARE(NextSequenceValue(sequence), before + 1);
        QVERIFY(!DBXConnection().inTransaction());

        w.validaSql(QStringLiteral("SELECT 1 FROM DUAL WHERE :nada = 1")); // runs with nada unset: the server decides
        // Only the parameter warning is recorded; whatever the server makes of the unset :nada, no
        // second box appears.
        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("O Parâmetro nada não foi encontrado no cadastro.")});
        QCOMPARE(m_session.dialogs->shown[0].caption, QStringLiteral(".:: Advertência ::."));

        // The button tries what the memo holds and gives the server's words as the detail.
        for (const auto& [text, message] : {std::pair{QStringLiteral("SELECT 1 FROM DUAL"), QStringLiteral("Comando correto!")},
                                            std::pair{QStringLiteral("SELEC 1"), QStringLiteral("Sql com erro na estrutura!")}}) {
            // Cleared on each pass so that texts() holds only this pass's message.
            m_session.dialogs->shown.clear();
            w.MemoSql->setText(text);
            w.b_ValidaSQL->click();
            QCOMPARE(m_session.dialogs->texts(), QStringList{message});
            // Success carries no detail, and the failure's detail holds the server's own text.
            QCOMPARE(m_session.dialogs->shown[0].detail.isEmpty(), message == u"Comando correto!");
        }
    }

    // "Executar Instrução SQL" says why a statement is not tried (a misspelt first word, two
    // statements), calls a parameter without its row an error, and shows the first rows of a
    // query that runs.
    void trialButtonExplainsAndShowsRows()
    {
        // UF has the initial value SP, so ":UF" in the last case binds and only :ESTADO is
        // missing.
        addParameter(985, QStringLiteral("UF"), QStringLiteral("Caracter"), QStringLiteral("SP"));
        ModelRow model(970);
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int cities = scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.CIDADE")).toInt();
        // texts lists every box expected in order; detail must occur, ignoring case, in the detail
        // of the last box.
        const struct {
            QString sql;
            QStringList texts;
            QString detail; // part of the last message's detail
        } cases[] = {
            {QStringLiteral("SELEC NOME FROM ZEKTA.CIDADE"), {QStringLiteral("Sql com erro na estrutura!")}, QStringLiteral("\"SELEC\"")},
            {QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE WHER UF = 'SP'"), {QStringLiteral("Sql com erro na estrutura!")},
             QStringLiteral("erro de escrita perto de \"UF\"")},
            {QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE WHERE"), {QStringLiteral("Sql com erro na estrutura!")},
             QStringLiteral("termina antes da hora")},
            {QStringLiteral("SELECT NADA FROM ZEKTA.CIDADE"), {QStringLiteral("Sql com erro na estrutura!")},
             QStringLiteral("A coluna NADA não existe")},
            {QStringLiteral("SELECT NOME FROM ZEKTA.NADA"), {QStringLiteral("Sql com erro na estrutura!")},
             QStringLiteral("A tabela ZEKTA.NADA não existe")},
            {QStringLiteral("SELECT NADA(NOME) FROM ZEKTA.CIDADE"), {QStringLiteral("Sql com erro na estrutura!")},
             QStringLiteral("A função NADA não existe")},
            {QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE; DELETE FROM ZEKTA.CIDADE"), {QStringLiteral("Sql com erro na estrutura!")},
             QStringLiteral("mais de uma instrução")},
            {QStringLiteral("-- todas\nDELETE FROM ZEKTA.CIDADE"), {QStringLiteral("Sql com erro na estrutura!")},
             QStringLiteral("Só consultas")},
            {QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE WHERE UF = :UF OR :ESTADO IS NULL"),
             {QStringLiteral("O Parâmetro ESTADO não foi encontrado no cadastro."), QStringLiteral("Sql com erro na estrutura!")},
             QStringLiteral("ESTADO")},
        };
        // Each case clears the record first, because texts is compared whole.
        for (const auto& c : cases) {
            m_session.dialogs->shown.clear();
            w.MemoSql->setText(c.sql);
            w.b_ValidaSQL->click();
            QCOMPARE(m_session.dialogs->texts(), c.texts);
            // The server may give a name in lower case.
            QVERIFY2(m_session.dialogs->shown.last().detail.contains(c.detail, Qt::CaseInsensitive),
                     qPrintable(m_session.dialogs->shown.last().detail));
            // On every failure the result grid stays hidden, including when it was shown before.
            QVERIFY(w.GridTesteSql->isHidden());
        }
        // The DELETE cases, including the one after two statements and the one after a "--" line,
        // removed no city.
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.CIDADE")).toInt(), cities);

        m_session.dialogs->shown.clear();
        // ORDER BY NOME makes the first grid cell equal to MIN(NOME), which gives a value to check
        // without knowing the data.
        w.MemoSql->setText(QStringLiteral("SELECT NOME, UF FROM ZEKTA.CIDADE ORDER BY NOME"));
        w.b_ValidaSQL->click();
        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Comando correto!")});
        QVERIFY(!w.GridTesteSql->isHidden());
        QCOMPARE(w.GridTesteSql->columnCount(), 2);
        // The heading is upper-cased because the server may report column names in lower case.
        QCOMPARE(w.GridTesteSql->horizontalHeaderItem(0)->text().toUpper(), QStringLiteral("NOME"));
        // The grid shows at most TrialRowLimit rows. With fewer cities than that, it shows every
        // city.
        QCOMPARE(w.GridTesteSql->rowCount(), std::min(cities, int(TF_ModeloDocumentoDetalheSQL::TrialRowLimit)));
        QCOMPARE(w.GridTesteSql->item(0, 0)->text(),
                 scalarShared(QStringLiteral("SELECT MIN(NOME) FROM ZEKTA.CIDADE")).toString());
        // The queued No answers the save question, if one is raised, so the window closes without
        // storing anything.
        m_session.dialogs->answers = {ui::No};
        w.reject();
    }

    // Unticking "Pesquisa" empties the linked search query and locks its column; ticking it
    // unlocks the column. A query marked as search query is offered on "&Parâmetros" at once.
    void lookupColumnAndSearchQueries()
    {
        // CLIENTES is marked as a search query and CIDADES is not. The UPDATE then turns 977 into
        // a lookup parameter tied to CLIENTES, since addParameter always writes PESQUISA_DESCRICAO
        // 0 and no query.
        addQuery(975, QStringLiteral("CLIENTES"), QStringLiteral("SELECT ID_CLIENTE, NOME FROM ZEKTA.CLIENTE"), 1);
        addQuery(976, QStringLiteral("CIDADES"), QStringLiteral("SELECT ID_CIDADE, NOME FROM ZEKTA.CIDADE"), 0);
        addParameter(977, QStringLiteral("CLIENTE"), QStringLiteral("Numérico"));
        execShared(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO_PARAMETRO SET PESQUISA_DESCRICAO = 1, ID_MODELO_DOCUMENTO_QUERY = 975 "
                           "WHERE ID_MODELO_DOCUMENTO_PARAMETRO = 977"));
        ModelRow model(970);
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.PageControl1->setCurrentWidget(w.TabSheet2);
        QAbstractItemModel* grid = w.cxGrid2->model();
        // These are fixed column positions in cxGrid2's model: 7 is the lookup check box and 8 is
        // the search query. Any change to the grid's column order must be made here too.
        const int lookup = 7, query = 8;
        QCOMPARE(grid->headerData(query, Qt::Horizontal).toString(), QStringLiteral("Consulta da Pesquisa"));
        // Row 0 is 977, the only parameter of the model, which shows its query by name.
        QCOMPARE(grid->index(0, query).data().toString(), QStringLiteral("CLIENTES"));
        QVERIFY(grid->flags(grid->index(0, query)) & Qt::ItemIsEditable);

        // Unticking clears the linked query at once and makes column 8 read-only.
        QVERIFY(grid->setData(grid->index(0, lookup), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(w.CDS_ModeloDocumentoParametro->value(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY")).isNull());
        QVERIFY(!(grid->flags(grid->index(0, query)) & Qt::ItemIsEditable));
        // Ticking again unlocks the column but does not bring back the cleared link.
        QVERIFY(grid->setData(grid->index(0, lookup), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(grid->flags(grid->index(0, query)) & Qt::ItemIsEditable);
        QVERIFY(w.CDS_ModeloDocumentoParametro->value(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY")).isNull());
        // Cancelling drops these edits, so the parameter row is never posted with them.
        w.CDS_ModeloDocumentoParametro->cancel();

        // CIDADES becomes a search query on the first page.
        w.PageControl1->setCurrentWidget(w.TabSheet1);
        // Rows are found by the name in column 0, since the order in which the queries are read is
        // not asserted. Column 1 holds the PESQUISA check box.
        QAbstractItemModel* queries = w.cxGrid1->model();
        int cidades = -1;
        for (int r = 0; r < queries->rowCount(); ++r) {
            if (queries->index(r, 0).data().toString() == u"CIDADES")
                cidades = r;
        }
        QVERIFY(cidades >= 0);
        QVERIFY(queries->setData(queries->index(cidades, 1), Qt::Checked, Qt::CheckStateRole));
        w.CDS_ModeloDocumentoQuery->post();
        // The value is read from the server right after post(), so post() alone has stored the
        // change.
        QCOMPARE(scalarShared(QStringLiteral("SELECT PESQUISA FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO_QUERY = 976")).toInt(), 1);
        w.PageControl1->setCurrentWidget(w.TabSheet2);
        // CDS_Pesquisa already lists CIDADES after the page switch, with no reopening. The names
        // are sorted because the order is not asserted.
        QStringList offered;
        for (int r = 0; r < w.CDS_Pesquisa->recordCount(); ++r)
            offered << w.CDS_Pesquisa->valueAt(r, w.CDS_Pesquisa->fieldIndex(QStringLiteral("NOME"))).toString();
        offered.sort();
        QCOMPARE(offered, (QStringList{QStringLiteral("CIDADES"), QStringLiteral("CLIENTES")}));
    }

    // A query typed and not saved, then Escape from the grid: the window asks. Yes saves it,
    // No drops it, Cancel keeps the window open with the query still being typed.
    void typedQueryIsAskedAbout_data()
    {
        // answer is the button queued for the save question, and saved is how many CLIENTES rows
        // must exist afterwards. Cancel is followed by a No on close, so it also ends with 0.
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("saved");
        QTest::newRow("yes") << int(ui::Yes) << 1;
        QTest::newRow("no") << int(ui::No) << 0;
        QTest::newRow("cancel, then no") << int(ui::Cancel) << 0;
    }

    void typedQueryIsAskedAbout()
    {
        QFETCH(int, answer);
        QFETCH(int, saved);
        ModelRow model(970);
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        // The window must be active, not just exposed, because the key events go to the focused
        // widget.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.NovaConsulta->click();
        w.CDS_ModeloDocumentoQuery->setValue(QStringLiteral("NOME"), QStringLiteral("CLIENTES"));
        w.MemoSql->setFocus();
        // The text is typed with real key events, including Return between the two lines, so that
        // the editor's own change handling runs as it does for a user.
        QTest::keyClicks(w.MemoSql, QStringLiteral("SELECT NOME"));
        QTest::keyClick(w.MemoSql, Qt::Key_Return);
        QTest::keyClicks(w.MemoSql, QStringLiteral("FROM ZEKTA.CLIENTE"));
        w.cxGrid1->setFocus();
        m_session.dialogs->answers = {ui::Button(answer)};
        // Escape is sent to whatever widget holds focus after focus moves to the grid, as a user's
        // key would be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Deseja gravar os dados alterados ?")});
        // Cancel leaves the window open and the row still in insert. A second answer, No, is
        // queued so that closing ends the test.
        if (answer == ui::Cancel) {
            QVERIFY(w.isVisible());
            QCOMPARE(w.CDS_ModeloDocumentoQuery->state(), data::DataSet::State::Insert);
            m_session.dialogs->answers = {ui::No};
            w.close();
        }
        QVERIFY(!w.isVisible());
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO = 970 "
                                             "AND NOME = 'CLIENTES'")).toInt(),
                 saved);
        // Line ends are normalised so that a stored \r\n or \n both match.
        if (saved)
            QCOMPARE(scalarShared(QStringLiteral("SELECT COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE NOME = 'CLIENTES' "
                                                 "AND ID_MODELO_DOCUMENTO = 970")).toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                     QStringLiteral("SELECT NOME\nFROM ZEKTA.CLIENTE"));
    }

    // Going to "&Parâmetros" saves the query being typed.
    void parametersPageSavesTheQuery()
    {
        ModelRow model(970);
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.NovaConsulta->click();
        w.CDS_ModeloDocumentoQuery->setValue(QStringLiteral("NOME"), QStringLiteral("CIDADES"));
        w.MemoSql->setText(QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE"));
        // Changing page alone must post the insert without a question, so no box is recorded and
        // the text is already on the server.
        w.PageControl1->setCurrentWidget(w.TabSheet2);
        QCOMPARE(w.PageControl1->currentWidget(), w.TabSheet2);
        QVERIFY(m_session.dialogs->shown.isEmpty());
        QCOMPARE(scalarShared(QStringLiteral("SELECT COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO = 970 "
                                             "AND NOME = 'CIDADES'")).toString(),
                 QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE"));
        w.B_OK->click();
    }

    // Enter in the editor breaks the line also while the completion list offers the word just
    // typed; Tab takes the word from the list.
    void enterBreaksTheLineInTheEditor()
    {
        ModelRow model(970);
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.NovaConsulta->click();
        w.CDS_ModeloDocumentoQuery->setValue(QStringLiteral("NOME"), QStringLiteral("NOMES"));
        // The text already holds :NOME_CLIENTE, which is the word the completion list can offer.
        w.MemoSql->setText(QStringLiteral("SELECT NOME FROM ZEKTA.CLIENTE\nWHERE NOME = :NOME_CLIENTE\n"));
        w.MemoSql->setFocus();
        w.MemoSql->setCursorPosition(2, 0);
        QTest::keyClicks(w.MemoSql, QStringLiteral("AND :NOME_CL"));
        // QTRY waits because the completion list appears only after typing has been processed.
        QTRY_VERIFY(w.MemoSql->isListActive());
        QTest::keyClick(w.MemoSql, Qt::Key_Return);
        QTest::keyClicks(w.MemoSql, QStringLiteral("ORDER BY 1"));
        // Return added a line break and left :NOME_CL as typed, with no completion inserted.
        QVERIFY2(w.MemoSql->text().endsWith(QStringLiteral("AND :NOME_CL\nORDER BY 1")), qPrintable(w.MemoSql->text()));
        // The list's word by Tab.
        w.MemoSql->setText(QStringLiteral("WHERE NOME = :NOME_CLIENTE\n"));
        w.MemoSql->setCursorPosition(1, 0);
        QTest::keyClicks(w.MemoSql, QStringLiteral(":NOME_CL"));
        QTRY_VERIFY(w.MemoSql->isListActive());
        QTest::keyClick(w.MemoSql, Qt::Key_Tab);
        // Tab replaced :NOME_CL with the offered :NOME_CLIENTE.
        QVERIFY2(w.MemoSql->text().endsWith(QStringLiteral(":NOME_CLIENTE")), qPrintable(w.MemoSql->text()));
        m_session.dialogs->answers = {ui::No};
        w.reject();
    }

    // The window can be made larger; the two lookup headings differ; another query's text starts
    // at its beginning, not scrolled sideways as the last one was.
    void roomToWork()
    {
        // Three hundred X's make a line wider than the editor, so moving the cursor to its end
        // must scroll sideways.
        addQuery(986, QStringLiteral("LARGA"), QStringLiteral("SELECT ") + QString(300, u'X') + QStringLiteral(" FROM DUAL"));
        addQuery(987, QStringLiteral("CURTA"), QStringLiteral("SELECT 1 FROM DUAL"));
        ModelRow model(970);
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.windowFlags() & Qt::WindowMaximizeButtonHint);
        // The window must have room to grow in both directions beyond its opening size.
        QVERIFY(w.maximumWidth() > w.width() && w.maximumHeight() > w.height());
        w.resize(w.width() + 200, w.height() + 100);
        // QTRY is used because the layout resizes the editor's parent only after the resize event
        // is handled.
        QTRY_COMPARE(w.MemoSql->parentWidget()->width() > 760, true);

        QStringList headings;
        for (int i = 0; i < w.cxGrid2->model()->columnCount(); ++i)
            headings << w.cxGrid2->model()->headerData(i, Qt::Horizontal).toString();
        // Exactly one heading reads "Pesquisa", and the query column has its own heading, so the
        // two lookup columns cannot be confused.
        QCOMPARE(headings.count(QStringLiteral("Pesquisa")), 1);
        QVERIFY(headings.contains(QStringLiteral("Consulta da Pesquisa")));

        // Walks the query dataset from its first row and stops on the row with the given name. It
        // returns false if it reaches the end without a match. The memo follows the current row.
        const auto goTo = [&](const QString& name) {
            data::DataSet& d = *w.CDS_ModeloDocumentoQuery;
            for (d.first(); !d.eof() && d.value(QStringLiteral("NOME")).toString() != name;)
                d.next();
            return !d.eof();
        };
        QVERIFY(goTo(QStringLiteral("LARGA")));
        w.MemoSql->setCursorPosition(0, 300);
        // A horizontal offset above zero shows that the long line is scrolled.
        QTRY_VERIFY(w.MemoSql->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET) > 0);
        QVERIFY(goTo(QStringLiteral("CURTA")));
        QCOMPARE(w.MemoSql->text(), QStringLiteral("SELECT 1 FROM DUAL"));
        // Moving to another row resets the offset to 0, even though the previous row was scrolled.
        QCOMPARE(w.MemoSql->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET), 0L);
        w.B_OK->click();
    }

    // Closing tries every stored query: a broken one keeps the window open (with parameter rows);
    // without parameter rows nothing is found and the window closes.
    void closingCheck()
    {
        // QUEBRADA names a column that does not exist. The parameter row is there because the
        // check finds broken queries only when the model has parameter rows.
        addQuery(978, QStringLiteral("QUEBRADA"), QStringLiteral("SELECT NADA FROM ZEKTA.CIDADE"));
        addParameter(979, QStringLiteral("QUALQUER"), QStringLiteral("Caracter"));
        ModelRow model(970);
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // close() is refused: the window stays visible and reports the broken query by name with
        // an error icon and the server's detail.
        w.close();
        QVERIFY(w.isVisible());
        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Comando QUEBRADA com erro.")});
        QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Error);
        QVERIFY(!m_session.dialogs->shown[0].detail.isEmpty());

        // Corrected in the memo and confirmed with OK: posted, tried, closed.
        w.MemoSql->setText(QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE"));
        m_session.dialogs->shown.clear();
        // OK posts the memo's text, tries it again, and closes only if that run passes. Any box
        // raised is printed on failure.
        w.B_OK->click();
        QVERIFY2(!w.isVisible(), qPrintable(m_session.dialogs->texts().join(u'\n')));
        QCOMPARE(scalarShared(QStringLiteral("SELECT COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO_QUERY = 978"))
                     .toString(),
                 QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE"));

        // The broken text is written back on the server and the parameter rows are removed, so a
        // new window on the same model reads a broken query with no parameters.
        execShared(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO_QUERY SET COMANDO_SQL = 'SELECT NADA FROM ZEKTA.CIDADE' "
                           "WHERE ID_MODELO_DOCUMENTO_QUERY = 978"));
        execShared(QStringLiteral("DELETE FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO WHERE ID_MODELO_DOCUMENTO = 970"));
        TF_ModeloDocumentoDetalheSQL again(&model.source);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        // With no parameter rows the check finds nothing, so reject() closes the window.
        again.reject();
        QVERIFY(!again.isVisible());
    }

    // Two users save the same query: the second save finds the first one's text and opens the
    // update-conflict window with both; "Juntar" writes his text over it, "Atualizar" takes the
    // other's. Nothing is overwritten without the window.
    void concurrentSave_data()
    {
        // answer is the action picked in the conflict window, and kept is the text that must end
        // up both on the server and in the dataset. Merge keeps this window's text, and Refresh
        // keeps VENDEDOR's.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("kept");
        QTest::newRow("Juntar") << int(data::ReconcileAction::Merge) << QStringLiteral("SELECT ID_CLIENTE, NOME FROM ZEKTA.CLIENTE");
        QTest::newRow("Atualizar") << int(data::ReconcileAction::Refresh) << QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE");
    }

    void concurrentSave()
    {
        QFETCH(int, answer);
        QFETCH(QString, kept);
        addQuery(983, QStringLiteral("CLIENTES"), QStringLiteral("SELECT NOME FROM ZEKTA.CLIENTE"));
        // The parameter row is needed so that the save's check tries the query; without it the
        // check finds nothing.
        addParameter(984, QStringLiteral("QUALQUER"), QStringLiteral("Caracter"));
        ModelRow model(970);
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        {
            // VENDEDOR, a member of the model's group, saves first from his own desk.
            auto vendedor = connectAs(*m_session.db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
            sql::Query q(*vendedor, QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO_QUERY SET COMANDO_SQL = :T "
                                                   "WHERE ID_MODELO_DOCUMENTO_QUERY = 983"));
            q.bind(QStringLiteral("T"), QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE"));
            q.exec();
        }
        // The window still holds the text it read, SELECT NOME FROM ZEKTA.CLIENTE, as the original
        // value. This new text is its change.
        w.MemoSql->setText(QStringLiteral("SELECT ID_CLIENTE, NOME FROM ZEKTA.CLIENTE"));

        QString caption, kind;
        QStringList message, columns, actions, rows;
        // The handler runs on the next modal window. It must be the reconcile form, which it
        // reads, then picks the action and accepts.
        whenModal([&](QWidget* d) {
            auto* form = qobject_cast<TReconcileErrorForm*>(d);
            QVERIFY(form);
            caption = form->windowTitle();
            kind = form->lblKind->text();
            // The message is upper-cased and split into lines so that it can be compared
            // regardless of the case the server uses.
            message = form->edtError->toPlainText().toUpper().split(u'\n');
            columns = form->columnTitles();
            actions = form->actionTexts();
            for (int r = 0; r < form->grdValues->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < form->grdValues->columnCount(); ++c)
                    cells << form->grdValues->item(r, c)->text();
                rows << cells.join(u'|').toUpper(); // PostgreSQL names the fields in lower case
            }
            form->selectAction(data::ReconcileAction(answer));
            form->accept();
        });
        // Saving finds that the stored text is no longer the one read, and this is what opens the
        // conflict window.
        w.B_OK->click();

        QCOMPARE(caption, QStringLiteral("Erro na Atualização - CDS_ModeloDocumentoQuery"));
        QCOMPARE(kind, QStringLiteral("Alteração"));
        QCOMPARE(message.size(), 2);
        QVERIFY2(message[0].startsWith(QStringLiteral("O REGISTRO FOI ALTERADO POR OUTRO USUÁRIO DEPOIS DE LIDO")),
                 qPrintable(message[0]));
        QCOMPARE(message[1], QStringLiteral("ZEKTA.MODELO_DOCUMENTO_QUERY: ID_MODELO_DOCUMENTO_QUERY = 983"));
        QCOMPARE(columns, (QStringList{"Nome do Campo", "Alteração do Valor", "Valor Conflitante", "Valor Original"}));
        QCOMPARE(actions, (QStringList{"Pular", "Cancelar", "Corrigir", "Atualizar", "Juntar"}));
        // The row reads, in order: field name, this window's change, VENDEDOR's conflicting text,
        // and the original text as read when the window opened.
        QCOMPARE(rows, QStringList{"COMANDO_SQL|SELECT ID_CLIENTE, NOME FROM ZEKTA.CLIENTE|SELECT NOME FROM ZEKTA.CIDADE|"
                                   "SELECT NOME FROM ZEKTA.CLIENTE"});
        QVERIFY2(!w.isVisible(), qPrintable(m_session.dialogs->texts().join(u'\n')));
        QCOMPARE(scalarShared(QStringLiteral("SELECT COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO_QUERY = 983"))
                     .toString(),
                 kept);
        QCOMPARE(w.CDS_ModeloDocumentoQuery->value(QStringLiteral("COMANDO_SQL")).toString(), kept);
        // After either action nothing is left pending, so the dataset matches the server.
        QCOMPARE(w.CDS_ModeloDocumentoQuery->changeCount(), 0);
    }

    // The server ends the session while the model's window is open (an administrator, a
    // restart), or the time limit cuts off a read the server does not answer: "Consulta SQL"
    // shows the model's own queries, read again on a new session, or says what happened and
    // closes, to open with them the next time. A query typed there is stored under the model,
    // once, and nothing under key 0.
    void lostConnection_data()
    {
        // hung stops the server process instead of ending its session, so the read is cut off by
        // the statement time limit and not by a dropped connection.
        QTest::addColumn<bool>("hung"); // the server process stops answering instead of ending the session
        QTest::newRow("sessão encerrada") << false;
        QTest::newRow("servidor sem resposta") << true;
    }

    void lostConnection()
    {
        QFETCH(bool, hung);
        // The test needs a separate PostgreSQL server process that can be ended or stopped.
        if (!onPostgres())
            QSKIP("The embedded server runs inside the program: no server can end its session, and the statement "
                  "time limit does not apply to it.");
        addQuery(985, QStringLiteral("CLIENTES"), QStringLiteral("SELECT NOME FROM ZEKTA.CLIENTE"));
        addParameter(986, QStringLiteral("QUALQUER"), QStringLiteral("Caracter"));
        // The time limit is saved here and set back after the modal windows return, because the
        // hung case lowers it on the shared connection.
        const int limit = DBXConnection().statementTimeout();
        TF_ModeloDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        data::DataSet& models = *list.Main_CDS;
        const int id = models.fieldIndex(QStringLiteral("ID_MODELO_DOCUMENTO"));
        // Moves the list to model 970's row, so that B_Altera opens that model.
        for (int r = 0; r < models.recordCount(); ++r) {
            if (models.valueAt(r, id).toInt() == 970)
                models.moveTo(r);
        }
        QCOMPARE(models.value(id).toInt(), 970);

        qint64 pid = 0;
        QStringList failure, shown;
        bool closed = false;
        // The outer handler runs on the model's detail window opened by B_Altera, and the inner
        // one on the SQL editor opened from it.
        whenModal([&](QWidget* w) {
            auto* detail = qobject_cast<TF_ModeloDocumentoDetalhe*>(w);
            QVERIFY(detail);
            // The window's session, by its own number.
            pid = scalarShared(QStringLiteral("SELECT pg_backend_pid() FROM DUAL")).toLongLong();
            if (hung) {
                DBXConnection().setStatementTimeout(1000);
                // The check against 0 requires the server process to be on this machine and open
                // to signals from the test. SIGSTOP freezes it, so the editor's read waits until
                // the one-second limit cuts it off.
                QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
                detail->B_ConsultaSQL->click(); // the window closes by itself
                ::kill(pid_t(pid), SIGCONT);
                failure = m_session.dialogs->texts();
                m_session.dialogs->shown.clear();
            } else {
                // The server ends the session. It is run as the database owner because the test's
                // own role may not end another session.
                m_session.db->execAsOwner(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
            }
            // The second editor must show CLIENTES read again on a new session. The new query NOVA
            // must then be stored under model 970 and the editor must close on OK.
            whenModal([&](QWidget* e) {
                auto* editor = qobject_cast<TF_ModeloDocumentoDetalheSQL*>(e);
                QVERIFY(editor);
                data::DataSet& queries = *editor->CDS_ModeloDocumentoQuery;
                for (int r = 0; r < queries.recordCount(); ++r)
                    shown << queries.valueAt(r, queries.fieldIndex(QStringLiteral("NOME"))).toString();
                editor->NovaConsulta->click();
                queries.setValue(QStringLiteral("NOME"), QStringLiteral("NOVA"));
                editor->MemoSql->setText(QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE"));
                editor->B_OK->click();
                closed = !editor->isVisible();
            });
            detail->B_ConsultaSQL->click();
        });
        list.B_Altera->click();
        // The original time limit is restored once both modal windows have returned.
        DBXConnection().setStatementTimeout(limit);

        if (hung) {
            QCOMPARE(failure.size(), 1);
            QVERIFY2(failure[0].startsWith(QStringLiteral("A janela \"Detalhes Comando SQL\" não conseguiu ler os seus "
                                                          "dados e será fechada")),
                     qPrintable(failure[0]));
            QVERIFY2(failure[0].contains(QStringLiteral("não respondeu em 1 s")), qPrintable(failure[0]));
            QVERIFY2(failure[0].contains(QStringLiteral("Abra a janela de novo")), qPrintable(failure[0]));
        }
        QCOMPARE(shown, QStringList{QStringLiteral("CLIENTES")});
        QVERIFY2(closed, qPrintable(m_session.dialogs->texts().join(u'\n')));
        QVERIFY2(m_session.dialogs->shown.isEmpty(), qPrintable(m_session.dialogs->texts().join(u'\n')));
        // The shared connection now runs on a different server process, so a new session was
        // opened.
        QVERIFY(scalarShared(QStringLiteral("SELECT pg_backend_pid() FROM DUAL")).toLongLong() != pid);
        // Two rows means CLIENTES plus NOVA. The next checks make sure NOVA was stored once, and
        // nothing under key 0 or with no model.
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO = 970"))
                     .toInt(),
                 2);
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE NOME = 'NOVA' "
                                             "AND ID_MODELO_DOCUMENTO = 970")).toInt(),
                 1);
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO = 0 "
                                             "OR ID_MODELO_DOCUMENTO IS NULL")).toInt(),
                 0);
    }

    // A model the window cannot read (here a table gone from the server) leaves no window on
    // half its data: it says so and closes, having checked and written nothing.
    void unreadableModelClosesTheWindow()
    {
        addQuery(987, QStringLiteral("CLIENTES"), QStringLiteral("SELECT NOME FROM ZEKTA.CLIENTE"));
        ModelRow model(970);
        // The parameter table is renamed on the server, so the window's read of parameters fails
        // after its queries are read.
        m_session.db->execAsOwner(QStringLiteral("ALTER TABLE ZEKTA.MODELO_DOCUMENTO_PARAMETRO RENAME TO MODELO_DOCUMENTO_PARAMETRO_X"));
        // The destructor renames the table back whenever the function exits, including the early
        // return of a failed QCOMPARE. w is declared after it and is destroyed first.
        struct Restore {
            TestDatabase& db;
            ~Restore()
            {
                db.execAsOwner(QStringLiteral("ALTER TABLE ZEKTA.MODELO_DOCUMENTO_PARAMETRO_X RENAME TO MODELO_DOCUMENTO_PARAMETRO"));
            }
        } restore{*m_session.db};
        TF_ModeloDocumentoDetalheSQL w(&model.source);
        w.show();
        // QTRY waits because the window closes only after its failed read is handled.
        QTRY_VERIFY(!w.isVisible());
        // Exactly one box is raised, the read failure with an error icon. No check of the queries
        // ran.
        QCOMPARE(m_session.dialogs->shown.size(), 1);
        QVERIFY2(m_session.dialogs->texts()[0].startsWith(QStringLiteral("A janela \"Detalhes Comando SQL\" não conseguiu ler "
                                                                         "os seus dados e será fechada")),
                 qPrintable(m_session.dialogs->texts()[0]));
        QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Error);
        // The queries it had read are not left on screen.
        QVERIFY(!w.CDS_ModeloDocumentoQuery->active());
        QVERIFY(!w.CDS_ModeloDocumentoParametro->active());
    }
};

// QTEST_MAIN creates the QApplication needed for the windows and runs every private slot in order.
// Each _data slot feeds its test's rows.
QTEST_MAIN(TstModeloDocumentoSql)
#include "tst_modelodocumentosql.moc"
