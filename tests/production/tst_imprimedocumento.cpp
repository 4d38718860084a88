/*
 * Drives the document printing window end to end, with a demo database session and scripted
 * message boxes. Tests insert models, their queries and their parameters, choose a model by typing
 * its code, then check the parameter rows and their layout. They also cover keyboard behavior,
 * input checks, runs that end in a report preview or a template merge, and printing. Office
 * automation goes through a registry holding a recording double, so documents, titles and print
 * calls can be read from an OfficeLog; one test registers LibreOffice with a program folder that
 * fails at start. Every test shares one database, so each inserts its models under ids of its own.
 */
#include "OfficeDoubles.h"
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "components/C_PesquisaGlobal7.h"
#include "components/zkPesquisa.h"
#include "db/DatabaseCreator.h"
#include "platform/dataset/DataSet.h"
#include "platform/files/PrivateFiles.h"
#include "platform/sql/Query.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "platform/ui/DateEdit.h"
#include "production/U_ImprimeDocumento.h"
#include "production/U_ImprimeDocumento_Merge.h"
#include "production/U_ImprimeDocumento_Report.h"
#include "production/U_ImprimeDocumento_sql.h"
#include "components/zkPesquisa.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPrintEngine>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>

namespace {

// Runs a statement on the session's connection and ignores any result. Used for the inserts and
// deletes that set up a test.
void run(const QString& text)
{
    sql::Query q(DBXConnection(), text);
    q.exec();
}

// Looks only at the parameter box's direct children. A missing control gives an invalid QRect,
// which tests use to show that a row does not exist.
QRect geometryOf(TF_ImprimeDocumento& w, const QString& name)
{
    QWidget* c = w.gbParametros->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    return c ? c->geometry() : QRect();
}

// Types a code and leaves the box, as a user would.
void chooseModel(TF_ImprimeDocumento& w, const QString& code)
{
    // Focus changes reach only an active window, and leaving the box is what loads the model, so
    // the window is activated first when needed.
    if (!w.isActiveWindow()) {
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }
    w.edtDocumento->setFocus();
    w.edtDocumento->setText(code);
    w.edtDocumento->clearFocus();
}

// A template model "Etiqueta" over the customers of one state (parameter UF, a text box).
void insertLabelModel(int id, const QString& uf)
{
    // The template as an SQL literal. forDialect picks one of the two conversions to binary for
    // the connection in use.
    const QString bytes = QStringLiteral("'Cliente: <<NOME>> (<<uf>>)'");
    // Model, query and parameter all share the id. The query CLIENTES filters on :UF, and the
    // parameter UF gets uf as its default value.
    run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO, "
                       "NOME_ARQUIVO, MODELO) VALUES (%1, 1, 'Etiqueta %1', 'D', 'etiqueta%1.txt', %2)")
            .arg(id)
            .arg(forDialect(DBXConnection(), QStringLiteral("CAST(%1 AS BLOB)").arg(bytes),
                            QStringLiteral("CONVERT_TO(%1, 'UTF8')").arg(bytes))));
    run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME, "
                       "PESQUISA, COMANDO_SQL) VALUES (%1, %1, 'CLIENTES', 0, 'SELECT C.NOME, CI.UF FROM ZEKTA.CLIENTE C, "
                       "ZEKTA.CIDADE CI WHERE CI.ID_CIDADE = C.ID_CIDADE AND CI.UF = :UF ORDER BY C.NOME')")
            .arg(id));
    run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                       "NOME, TIPO, VALOR_DEFAULT, LABEL, ORDEM, TAMANHO) VALUES (%1, %1, 'UF', 'Caracter', '%2', 'UF', 1, 30)")
            .arg(id)
            .arg(uf));
}

// The names of the customers of a state, in name order.
QStringList customersOf(const QString& uf)
{
    // The same statement as the model's query, run directly with a bound UF, to give the expected
    // names in the same order.
    sql::Query q(DBXConnection(), QStringLiteral("SELECT C.NOME FROM ZEKTA.CLIENTE C, ZEKTA.CIDADE CI "
                                                 "WHERE CI.ID_CIDADE = C.ID_CIDADE AND CI.UF = :UF ORDER BY C.NOME"));
    q.bind(QStringLiteral("UF"), uf);
    q.exec();
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// The values written to the value list of a key.
QStringList valueList(int key)
{
    // Reads back what a run wrote to CLAUSULA_IN under the key.
    sql::Query q(DBXConnection(), QStringLiteral("SELECT CARACTER FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = :CHAVE"));
    q.bind(QStringLiteral("CHAVE"), key);
    q.exec();
    QStringList values;
    while (q.next())
        values << q.value(0).toString();
    return values;
}

// Searches the text in the search window's current column; a single row confirms it.
void searchFor(TF_PesquisaGlobal7& w, const QString& text)
{
    // Enter in the search box runs the search.
    w.Word_Search->setFocus();
    w.Word_Search->setText(text);
    QTest::keyClick(w.Word_Search, Qt::Key_Return);
}

// The label shows its whole text.
bool wholeTextShown(const QLabel* label)
{
    // Wide enough for the text's full advance and tall enough for one line of the label's font; a
    // hidden label fails.
    return label->isVisible() && label->width() >= label->fontMetrics().horizontalAdvance(label->text())
        && label->height() >= label->fontMetrics().height();
}

// Tests that depend on focus or key handling need the window active before they type.
void showActive(TF_ImprimeDocumento& w)
{
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

} // namespace

// m_session is one demo session for the whole suite: started before the first test and stopped
// after the last.
class TstImprimeDocumento : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

private slots:
    void initTestCase() { m_session.start(); }

    // Clears the recorded message boxes so each test sees only its own.
    void init() { m_session.dialogs->shown.clear(); }

    // The global search window may have been created by valueListLookupButton. It is deleted and
    // the global reset, and the print hook cleared, before the session stops.
    void cleanupTestCase()
    {
        delete F_PesquisaGlobal7;
        F_PesquisaGlobal7 = nullptr;
        m_session.dialogs->onPrint = nullptr;
        m_session.stop();
    }

    // Before any model is chosen: the design size, the no-model label, an empty parameter box 25
    // high and no controls.
    void designTimeLayout()
    {
        TF_ImprimeDocumento w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Impressão de Documentos"));
        QCOMPARE(w.size(), QSize(481, 145));
        QCOMPARE(w.lblDocumento->text(), QStringLiteral("<Nenhum>"));
        QCOMPARE(w.gbParametros->height(), 25);
        QCOMPARE(w.gbParametros->title(), QStringLiteral("Parâmetros"));
        QVERIFY(w.controls().isEmpty());
    }

    // Model 2 has three parameters, but the internal ID_PEDIDO gets no row, so only two rows are
    // built.
    void parameterRows()
    {
        TF_ImprimeDocumento w;
        w.show();
        chooseModel(w, QStringLiteral("2"));
        QCOMPARE(w.LoadedCode, QStringLiteral("2"));
        QCOMPARE(w.lblDocumento->text(), QStringLiteral("Confirmação de Pedido"));
        // ID_CLIENTE (number, with a lookup) and DATA_INICIAL; the internal ID_PEDIDO gets no row.
        QCOMPARE(geometryOf(w, "lblID_CLIENTE"), QRect(2, 28, 100, 16));
        // Rows are 25 high, with the label 3 lower than its edit. The 60-wide edit at x 104 ends
        // at 164, the lookup button follows 2 pixels later at 166, and its 23 width puts the
        // description at 191.
        QCOMPARE(geometryOf(w, "ID_CLIENTE").topLeft(), QPoint(104, 25));
        QCOMPARE(geometryOf(w, "ID_CLIENTE").width(), 60);
        QCOMPARE(geometryOf(w, "psqID_CLIENTE"), QRect(166, 25, 23, 22));
        QCOMPARE(geometryOf(w, "lblPsqID_CLIENTE").topLeft(), QPoint(191, 28));
        // The second row starts 25 lower, at y 50.
        QCOMPARE(geometryOf(w, "DATA_INICIAL").topLeft(), QPoint(104, 50));
        QVERIFY(!geometryOf(w, "ID_PEDIDO").isValid());
        // The box is 25 plus 25 per row, 25 + 2 × 25 = 75, and the window grows by the same 50,
        // from 145 to 195.
        QCOMPARE(w.gbParametros->height(), 75);
        QCOMPARE(w.height(), 195);
        auto* edit = w.gbParametros->findChild<QLineEdit*>("ID_CLIENTE");
        QCOMPARE(edit->text(), QStringLiteral("1")); // VALOR_DEFAULT
        auto* date = w.gbParametros->findChild<ui::DateEdit*>("DATA_INICIAL");
        QCOMPARE(date->date(), QDate::currentDate()); // today, not the default
        // controls() pairs each control with an ordem: labels have 0, and a row's edit, lookup
        // button and description share the parameter's ordem.
        QStringList names;
        for (ParameterControl* c : w.controls())
            names << QStringLiteral("%1:%2").arg(c->name()).arg(c->ordem());
        QCOMPARE(names, (QStringList{"lblID_CLIENTE:0", "ID_CLIENTE:1", "psqID_CLIENTE:1", "lblPsqID_CLIENTE:1",
                                     "lblDATA_INICIAL:0", "DATA_INICIAL:2"}));

        // A list row with a lookup: its button sits beside the lower half of the list.
        chooseModel(w, QStringLiteral("1"));
        // Choosing another model removes the previous model's rows.
        QVERIFY(!geometryOf(w, "ID_CLIENTE").isValid()); // the previous model's rows are gone
        // The list is 50 high, two row heights, and its button at y 75 sits beside the lower half.
        QCOMPARE(geometryOf(w, "UF"), QRect(104, 50, 80, 50));
        QCOMPARE(geometryOf(w, "psqUF"), QRect(186, 75, 23, 22));
        QCOMPARE(w.gbParametros->height(), 25 + 25 + 25 + 28);
        auto* list = w.gbParametros->findChild<QPlainTextEdit*>("UF");
        QCOMPARE(list->toolTip(), QStringLiteral("Pressione Ctrl+ENTER para adicionar itens"));

        // Emptying the box keeps the rows; a run then asks for a model.
        chooseModel(w, QString());
        // An empty code keeps the rows. A run then stops with exactly one warning asking for a
        // model.
        QVERIFY(geometryOf(w, "UF").isValid());
        w.B_Visualiza->click();
        QCOMPARE(m_session.dialogs->shown.size(), 1);
        QCOMPARE(m_session.dialogs->shown[0].caption, QStringLiteral(".:: Advertência ::."));
        QCOMPARE(m_session.dialogs->shown[0].text, QStringLiteral("Informe um modelo antes !!!"));
        QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Warning);
    }

    void listBoxKeys()
    {
        TF_ImprimeDocumento w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        chooseModel(w, QStringLiteral("3")); // SITUACAO: a list without a lookup
        auto* list = w.gbParametros->findChild<QPlainTextEdit*>("SITUACAO");
        list->setFocus();
        QTest::keyClicks(list, QStringLiteral("ABERTO"));
        // Ctrl+Enter adds a line.
        QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier); // a new line, one more value
        QTest::keyClicks(list, QStringLiteral("FATURADO"));
        QTest::keyClick(list, Qt::Key_F3); // no button: nothing happens
        QCOMPARE(list->toPlainText(), QStringLiteral("ABERTO\nFATURADO"));
        QTest::keyClick(list, Qt::Key_Return); // plain Enter moves on
        QVERIFY(QApplication::focusWidget() != list);
    }

    // A screen that fits only part of ten rows: the window grows up to a limit, and the rest is
    // reached by scrolling.
    void manyRowsOnASmallScreen()
    {
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO) "
                           "VALUES (50, 1, 'Dez parâmetros', 'D')"));
        // Ten parameters P1 to P10, all Caracter except P10, which is "Outro". P9 has TAMANHO 0,
        // and only P9 and P10 have a lookup (PESQUISA_DESCRICAO 1).
        for (int i = 1; i <= 10; ++i) {
            run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                               "NOME, TIPO, LABEL, ORDEM, TAMANHO, PARAMETRO_INTERNO, PESQUISA_DESCRICAO) VALUES "
                               "(%1, 50, 'P%2', '%3', 'Parâmetro %2', %2, %4, 0, %5)")
                    .arg(500 + i)
                    .arg(i)
                    .arg(i == 10 ? QStringLiteral("Outro") : QStringLiteral("Caracter"))
                    .arg(i == 9 ? 0 : 80)
                    .arg(i >= 9 ? 1 : 0));
        }
        TF_ImprimeDocumento w;
        // The window may grow to 330.
        w.setScreenHeight(400); // the window may grow to 330
        chooseModel(w, QStringLiteral("50"));
        // All ten rows are in the box: 25 + 10 × 25 = 275.
        QCOMPARE(w.gbParametros->height(), 25 + 10 * 25);
        QCOMPARE(w.height(), 145 + 7 * 25); // 320: one more row would pass 330
        // pnlClient keeps the full content height, 108 + 250 = 358, so scrolling reaches every
        // row.
        QCOMPARE(w.pnlClient->height(), 145 - 37 + 10 * 25); // the rest is reached by scrolling
        // TAMANHO 0: an input nobody sees, its lookup at 106; another kind keeps its label only.
        QCOMPARE(geometryOf(w, "P9").width(), 0);
        // With a 0-wide edit, the lookup button lands at 104 + 0 + 2 = 106. P10's kind builds no
        // edit, yet its button sits at the same 106.
        QCOMPARE(geometryOf(w, "psqP9").left(), 106);
        QVERIFY(geometryOf(w, "lblP10").isValid());
        QVERIFY(!geometryOf(w, "P10").isValid());
        QCOMPARE(geometryOf(w, "psqP10").left(), 106);

        // A window low on the screen moves up as it grows, so that it stays inside the screen.
        TF_ImprimeDocumento low;
        // The window is placed 10 pixels above the bottom of the available area before the ten
        // rows make it grow.
        showActive(low);
        const QRect available = low.screen()->availableGeometry();
        low.move(low.x(), available.bottom() - low.frameGeometry().height() - 10);
        chooseModel(low, QStringLiteral("50"));
        // Growing by more than five rows proves it grew, and its frame must still fit in the
        // available area.
        QVERIFY(low.height() > 145 + 5 * 25);
        QVERIFY(available.contains(low.frameGeometry()));
    }

    void invalidOrRepeatedNames()
    {
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO) "
                           "VALUES (51, 1, 'Nomes ruins', 'D')"));
        // Rows 601 and 602 repeat the name BOM, and 603's name starts with a digit.
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                           "NOME, TIPO, LABEL, ORDEM, TAMANHO) VALUES (601, 51, 'BOM', 'Caracter', 'Bom', 1, 50), "
                           "(602, 51, 'BOM', 'Caracter', 'Repetido', 2, 50), (603, 51, '1X', 'Caracter', 'Ruim', 3, 50)"));
        TF_ImprimeDocumento w;
        chooseModel(w, QStringLiteral("51"));
        // Only one error box appears, and it names BOM. Building stops at the first bad row, so
        // the third is never reached.
        QCOMPARE(m_session.dialogs->shown.size(), 1);
        QVERIFY(m_session.dialogs->shown[0].standardErrorBox);
        QVERIFY(m_session.dialogs->shown[0].text.contains(QStringLiteral("\"BOM\"")));
        QVERIFY(geometryOf(w, "BOM").isValid()); // the rows built before it stay
        // One row remains: 25 + 25 = 50.
        QCOMPARE(w.gbParametros->height(), 50);
    }

    void runs()
    {
        TF_ImprimeDocumento w;
        int previews = 0;
        QStringList seen;
        // showPreview is replaced to count previews and collect the first page's item texts
        // instead of showing anything.
        w.reports().showPreview = [&](report::Report& r) {
            ++previews;
            for (const report::DrawItem& it : r.pages()[0].items)
                seen << r.itemText(it, 0);
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // A code typed and "Visualiza" at once: the exit runs first and builds the rows.
        w.edtDocumento->setFocus();
        // The code is typed while the box keeps focus, so the click itself causes the exit that
        // builds the rows.
        QTest::keyClicks(w.edtDocumento, QStringLiteral("4"));
        w.B_Visualiza->click();
        QVERIFY(w.gbParametros->findChild<ui::DateEdit*>("DATA_INICIAL"));
        QCOMPARE(previews, 1);
        QVERIFY(seen.contains(QStringLiteral("Pedidos por Cliente")));
        QVERIFY(seen.contains(QStringLiteral("0 pedidos"))); // today's date: no order since
        QVERIFY(!w.queries().findDataSet(QStringLiteral("PEDIDOS_CLIENTE"))); // discarded after the run

        // With a start date in the past, orders appear in the report.
        w.gbParametros->findChild<ui::DateEdit*>("DATA_INICIAL")->setDate(QDate(2026, 1, 1));
        seen.clear();
        w.B_Visualiza->click();
        QCOMPARE(previews, 2);
        QVERIFY(seen.contains(QStringLiteral("Ana Luíza Fernandes")));

        // A code with no model.
        w.edtDocumento->setText(QStringLiteral("999"));
        // The code is set without leaving the box. The run still looks it up and ends with an
        // error message.
        w.B_Visualiza->click();
        QCOMPARE(m_session.dialogs->texts().last(), QStringLiteral("Problemas ao buscar o modelo. Verifique o cadastro de modelos!"));
        QCOMPARE(m_session.dialogs->shown.last().icon, ui::Icon::Error);
    }

    void templateModelThroughTheWordProcessor()
    {
        // A plain-text template the suite double understands, over the demo customers of SP.
        {
            // The template bytes are bound as a QByteArray. NOME_ARQUIVO climbs two folders, yet
            // every written file must stay in the private folder.
            sql::Query q(DBXConnection(),
                         QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, "
                                        "DESCRICAO, TIPO, NOME_ARQUIVO, MODELO) VALUES (60, 1, 'Etiqueta', 'D', "
                                        "'../../etiqueta.txt', :MODELO)"));
            q.bind(QStringLiteral("MODELO"), QByteArray("Cliente: <<NOME>> (<<uf>>)"));
            q.exec();
        }
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME, "
                           "PESQUISA, COMANDO_SQL) VALUES (60, 60, 'CLIENTES', 0, 'SELECT C.NOME, CI.UF FROM ZEKTA.CLIENTE C, "
                           "ZEKTA.CIDADE CI WHERE CI.ID_CIDADE = C.ID_CIDADE AND CI.UF = :UF ORDER BY C.NOME')"));
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                           "NOME, TIPO, VALOR_DEFAULT, LABEL, ORDEM, TAMANHO) VALUES (60, 60, 'UF', 'Caracter', 'RS', 'UF', 1, 30)"));
        // The log records each document the double opens, with its path, text, title and open
        // state.
        auto log = std::make_shared<OfficeLog>();
        office::AutomationRegistry registry;
        registerOpenOfficeDouble(registry, log);
        // The window writes where users' templates go: the user's private folder. A link planted
        // there under the template's name is replaced, not followed.
        const QString folder = files::privateTempFolder();
        const QString templateFile = folder + QStringLiteral("etiqueta.txt");
        // The link target lives in a separate temporary folder, and its content must survive the
        // run unchanged.
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("alheio.txt"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("alheio");
        }
        // Any leftover file is removed first, so QFile::link can create the link at the template's
        // path.
        QFile::remove(templateFile);
        QVERIFY(QFile::link(victim, templateFile));
        {
            // The window is built with the registry that holds the double, so the merge goes
            // through it.
            TF_ImprimeDocumento w(nullptr, registry);
            QCOMPARE(w.TempFolder, folder);
            QCOMPARE(w.merge().TempFolder, folder);
            chooseModel(w, QStringLiteral("60"));
            w.gbParametros->findChild<QLineEdit*>("UF")->setText(QStringLiteral("SP"));
            w.B_Visualiza->click();
            sql::Query q(DBXConnection(), QStringLiteral("SELECT C.NOME FROM ZEKTA.CLIENTE C, ZEKTA.CIDADE CI "
                                                         "WHERE CI.ID_CIDADE = C.ID_CIDADE AND CI.UF = 'SP' ORDER BY C.NOME"));
            q.exec();
            // One document per SP customer, in name order, with the template's placeholders filled
            // from that row.
            QStringList expected;
            while (q.next())
                expected << QStringLiteral("Cliente: %1 (SP)").arg(q.value(0).toString());
            QStringList texts;
            for (const auto& d : log->docs) {
                texts << d->text;
                QVERIFY(d->path.startsWith(folder)); // the stored name never leaves the folder
            }
            QCOMPARE(texts, expected);
            // After the run the template path is a regular file holding the template, not the
            // link.
            QVERIFY(!QFileInfo(templateFile).isSymLink());
            QFile written(templateFile);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), QByteArray("Cliente: <<NOME>> (<<uf>>)"));
            QFile untouched(victim);
            QVERIFY(untouched.open(QIODevice::ReadOnly));
            QCOMPARE(untouched.readAll(), QByteArray("alheio"));
            // The run's dataset is discarded once the run ends.
            QVERIFY(!w.queries().findDataSet(QStringLiteral("CLIENTES")));
            w.close(); // the copies a preview left open are closed with the window
        }
        // With the window gone, every document the double opened must be closed.
        for (const auto& d : log->docs)
            QVERIFY(!d->open);
        // The written template is removed so later tests find no file at that path.
        QFile::remove(templateFile);
    }

    // Closing the window with a preview's copies open asks whether they close too.
    void closingAsksAboutShownCopies_data()
    {
        // preview says whether a run leaves copies open, and answer is the scripted button. The
        // last two columns give the expected state after close.
        QTest::addColumn<bool>("preview");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("windowOpen");
        QTest::addColumn<bool>("copiesOpen");
        // Without copies no question is asked and the window closes.
        QTest::newRow("sem cópias") << false << int(ui::Yes) << false << false;
        QTest::newRow("Sim") << true << int(ui::Yes) << false << false;
        QTest::newRow("Não") << true << int(ui::No) << false << true;
        // Cancel keeps both the window and the copies open.
        QTest::newRow("Cancelar") << true << int(ui::Cancel) << true << true;
    }

    void closingAsksAboutShownCopies()
    {
        QFETCH(bool, preview);
        QFETCH(int, answer);
        QFETCH(bool, windowOpen);
        QFETCH(bool, copiesOpen);
        // Each data row runs this function again on the same database, so the model is inserted
        // only once.
        static bool inserted = false;
        if (!inserted)
            insertLabelModel(65, QStringLiteral("SP"));
        inserted = true;
        auto log = std::make_shared<OfficeLog>();
        office::AutomationRegistry registry;
        registerOpenOfficeDouble(registry, log);
        {
            TF_ImprimeDocumento w(nullptr, registry);
            showActive(w);
            chooseModel(w, QStringLiteral("65"));
            if (preview) {
                w.B_Visualiza->click();
                QCOMPARE(log->docs.size(), customersOf(QStringLiteral("SP")).size());
            }
            m_session.dialogs->shown.clear();
            // The next message box takes this answer.
            m_session.dialogs->answers = {ui::Button(answer)};
            w.close();
            const QStringList asked = preview ? QStringList{QStringLiteral("Fechar também as cópias abertas no LibreOffice?")}
                                              : QStringList{};
            QCOMPARE(m_session.dialogs->texts(), asked);
            if (preview)
                QCOMPARE(m_session.dialogs->shown[0].buttons, ui::Yes | ui::No | ui::Cancel);
            QCOMPARE(w.isVisible(), windowOpen);
            // The answers are cleared so none carries over to another test.
            m_session.dialogs->answers.clear();
            for (const auto& d : log->docs)
                QCOMPARE(d->open, copiesOpen);
        }
    }

    // Each shown copy's window says which copy it is and whose row it holds.
    void shownCopiesTitles()
    {
        // Each title holds the model's description, the copy number counted from 1, and NOME with
        // that customer's name.
        insertLabelModel(66, QStringLiteral("SP"));
        auto log = std::make_shared<OfficeLog>();
        office::AutomationRegistry registry;
        registerOpenOfficeDouble(registry, log);
        TF_ImprimeDocumento w(nullptr, registry);
        showActive(w);
        chooseModel(w, QStringLiteral("66"));
        w.B_Visualiza->click();
        const QStringList customers = customersOf(QStringLiteral("SP"));
        // At least two customers, so the numbering is exercised.
        QVERIFY(customers.size() > 1);
        QStringList expected, titles;
        for (int i = 0; i < customers.size(); ++i)
            expected << QStringLiteral("Etiqueta 66 - cópia %1 (NOME %2)").arg(i + 1).arg(customers[i]);
        for (const auto& d : log->docs)
            titles << d->title;
        QCOMPARE(titles, expected);
    }

    // Narrow parameter boxes still show their content whole: a date, a value list's items.
    void parameterBoxesFitTheirContent()
    {
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO) "
                           "VALUES (67, 1, 'Faturas', 'D')"));
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                           "NOME, TIPO, LABEL, ORDEM, TAMANHO) VALUES (67, 67, 'VENCIMENTO', 'Data', 'Vencimento', 1, 50)"));
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                           "NOME, TIPO, LABEL, ORDEM, TAMANHO) VALUES (68, 67, 'SITUACAO', 'Lista de Valores', 'Situação', 2, 50)"));
        TF_ImprimeDocumento w;
        showActive(w);
        chooseModel(w, QStringLiteral("67"));
        auto* date = w.gbParametros->findChild<ui::DateEdit*>("VENCIMENTO");
        QVERIFY(date);
        date->setDate(QDate(2026, 12, 28));
        // Builds the same frame option the style uses for a line edit, so subElementRect gives the
        // text area inside the frame. The shown date plus a 4-pixel margin must fit in it.
        QStyleOptionFrame option;
        option.initFrom(date);
        option.lineWidth = date->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, date);
        const QRect contents = date->style()->subElementRect(QStyle::SE_LineEditContents, &option, date);
        QVERIFY(contents.width() - 4 >= date->fontMetrics().horizontalAdvance(date->text()));

        auto* list = w.gbParametros->findChild<QPlainTextEdit*>("SITUACAO");
        QVERIFY(list);
        list->setFocus();
        // Each item is followed by Ctrl+Enter, so the text ends with an empty line, which the
        // split below skips.
        for (const QString& item : {QStringLiteral("ABERTO"), QStringLiteral("FATURADO")}) {
            QTest::keyClicks(list, item);
            QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
        }
        QCOMPARE(list->toPlainText().split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("ABERTO"), QStringLiteral("FATURADO")}));
        // Every item stays on one line of the list's layout.
        for (QTextBlock b = list->document()->begin(); b.isValid(); b = b.next())
            QCOMPARE(b.layout()->lineCount(), 1); // no item wraps
    }

    void modelSearchMatchesGroupMembersExactly()
    {
        // The new user's name holds an underscore. The inserted membership is for a name equal to
        // it except that a letter takes the underscore's place.
        m_session.db->addUser({QStringLiteral("JOAO_SILVA"), QStringLiteral("joao"), {QStringLiteral("ZEKTA_USER")}});
        run(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_USUARIO (ID_GRUPO_DOCUMENTO_USUARIO, ID_GRUPO_DOCUMENTO, USUARIO) "
                           "VALUES (90, 2, 'JOAOXSILVA')"));
        // The login is in lower case, while the user was added in upper case.
        auto joao = connectAs(*m_session.db, QStringLiteral("joao_silva"), QStringLiteral("joao"));
        sql::Query q(*joao, U_ImprimeDocumento_sql::psqDocumento);
        q.exec();
        QVERIFY(!q.next()); // "_" is no wildcard: JOAOXSILVA's group stays hidden

        // A user who sees some models but not those of another group.
        auto vendedor = connectAs(*m_session.db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        sql::Query v(*vendedor, U_ImprimeDocumento_sql::psqDocumento);
        v.exec();
        QStringList models;
        while (v.next())
            models << v.value(QStringLiteral("Descrição")).toString();
        QVERIFY(models.contains(QStringLiteral("Carta ao Cliente")));
        QVERIFY(!models.contains(QStringLiteral("Pedidos por Situação"))); // the Diretoria group's
    }

    // Leaving "Documento" by Tab or Enter lands on the first parameter, once.
    void tabAndEnterOutOfDocumento_data()
    {
        // key is what leaves Documento, code the model typed, and focused the object name of the
        // control that must get focus.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("focused");
        QTest::newRow("Tab, two parameters") << int(Qt::Key_Tab) << "2" << "ID_CLIENTE";
        QTest::newRow("Enter, two parameters") << int(Qt::Key_Return) << "2" << "ID_CLIENTE";
        QTest::newRow("Tab, one parameter") << int(Qt::Key_Tab) << "4" << "DATA_INICIAL";
        QTest::newRow("Enter, one parameter") << int(Qt::Key_Return) << "4" << "DATA_INICIAL";
    }

    void tabAndEnterOutOfDocumento()
    {
        QFETCH(int, key);
        QFETCH(QString, code);
        QFETCH(QString, focused);
        TF_ImprimeDocumento w;
        showActive(w);
        w.edtDocumento->setFocus();
        QTest::keyClicks(w.edtDocumento, code);
        // The key alone must load the model and move focus into the parameter box, with no
        // message.
        QTest::keyClick(w.edtDocumento, Qt::Key(key));
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        QCOMPARE(QApplication::focusWidget()->parentWidget(), w.gbParametros);
        QVERIFY(m_session.dialogs->shown.isEmpty());
    }

    // An unknown code left by Tab or Enter: one message, and the focus stays in the box.
    void unknownCodeByTabOrEnter_data()
    {
        // Tab and Enter must behave alike for an unknown code.
        QTest::addColumn<int>("key");
        QTest::newRow("Tab") << int(Qt::Key_Tab);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }

    void unknownCodeByTabOrEnter()
    {
        QFETCH(int, key);
        TF_ImprimeDocumento w;
        showActive(w);
        w.edtDocumento->setFocus();
        QTest::keyClicks(w.edtDocumento, QStringLiteral("999"));
        QTest::keyClick(w.edtDocumento, Qt::Key(key));
        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Documento não Encontrado")});
        QCOMPARE(QApplication::focusWidget(), w.edtDocumento);
        QCOMPARE(w.lblDocumento->text(), QStringLiteral("Documento não Encontrado"));
    }

    // The model's description, the "Documento" caption and a lookup's description show whole;
    // both lookups say when a code is unknown.
    void lookupsOptionsAndMessages()
    {
        TF_ImprimeDocumento w;
        showActive(w);
        // Label1 must show whole and end before the code box starts.
        QVERIFY(wholeTextShown(w.Label1));
        QVERIFY(w.Label1->geometry().right() < w.edtDocumento->x());
        const TBrevanto* doc = w.psqDocumento->BrevantoOptions();
        QCOMPARE(doc->MsgNotFound(), QStringLiteral("Documento não Encontrado"));
        QCOMPARE(doc->Return(), w.edtDocumento);
        QCOMPARE(doc->Description(), w.lblDocumento);
        // The model lookup's four settings are checked as one list. The parameter lookup below
        // checks the first three with the same values.
        QCOMPARE(QList<int>({doc->Result(), doc->ResultDesc(), doc->Default(), doc->PacketRecords()}),
                 QList<int>({1, 2, 2, -1}));

        chooseModel(w, QStringLiteral("999"));
        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Documento não Encontrado")});
        QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Error);
        QCOMPARE(w.lblDocumento->text(), QStringLiteral("Documento não Encontrado"));
        QVERIFY(wholeTextShown(w.lblDocumento));

        m_session.dialogs->shown.clear();
        chooseModel(w, QStringLiteral("2"));
        QCOMPARE(w.lblDocumento->text(), QStringLiteral("Confirmação de Pedido"));
        QVERIFY(wholeTextShown(w.lblDocumento));
        QVERIFY(m_session.dialogs->shown.isEmpty());

        // A parameter row's controls are found by name: the lookup as psq plus the name, the edit
        // by the name, and the description as lblPsq plus the name.
        auto* psq = w.gbParametros->findChild<TzkPesquisa*>("psqID_CLIENTE");
        auto* edit = w.gbParametros->findChild<QLineEdit*>("ID_CLIENTE");
        auto* description = w.gbParametros->findChild<QLabel*>("lblPsqID_CLIENTE");
        QVERIFY(psq && edit && description);
        const TBrevanto* options = psq->BrevantoOptions();
        QCOMPARE(options->MsgNotFound(), QStringLiteral("Registro não encontrado!"));
        QCOMPARE(options->Return(), edit);
        QCOMPARE(options->Description(), description);
        QCOMPARE(QList<int>({options->Result(), options->ResultDesc(), options->Default()}), QList<int>({1, 2, 2}));

        // A typed code: its description shows whole ("José…", not "J").
        edit->setFocus();
        // Selecting all makes the typed code replace the default.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("1"));
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(description->text(), QStringLiteral("José da Silva Araújo"));
        QVERIFY(wholeTextShown(description));
        QVERIFY(m_session.dialogs->shown.isEmpty());

        // An unknown code: the message, the label tells it too, the focus goes back to the box.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("999"));
        // Moving focus to the date box is the exit that runs the lookup. It fails and pulls focus
        // back to the edit.
        w.gbParametros->findChild<QWidget*>("DATA_INICIAL")->setFocus();
        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Registro não encontrado!")});
        QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Error);
        QCOMPARE(description->text(), QStringLiteral("Registro não encontrado!"));
        QVERIFY(wholeTextShown(description));
        QCOMPARE(QApplication::focusWidget(), edit);
    }

    // Ctrl+Enter after the last value starts no value: nothing empty reaches the value list,
    // and a value from the lookup button goes on the next line.
    void valueListTrailingLineBreak()
    {
        TF_ImprimeDocumento w;
        int previews = 0;
        w.reports().showPreview = [&](report::Report&) { ++previews; };
        showActive(w);
        chooseModel(w, QStringLiteral("3"));
        auto* list = w.gbParametros->findChild<QPlainTextEdit*>("SITUACAO");
        list->setFocus();
        QTest::keyClicks(list, QStringLiteral("ABERTO"));
        QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(list, QStringLiteral("FATURADO"));
        // The second Ctrl+Enter leaves an empty last line.
        QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
        // Key 1 is emptied first, so only this run's values are read back.
        run(QStringLiteral("DELETE FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = 1"));
        w.B_Visualiza->click();
        QCOMPARE(previews, 1);
        // Only the two typed values are written; the empty last line adds nothing.
        QCOMPARE(valueList(1), (QStringList{"ABERTO", "FATURADO"}));
    }

    // The value-list lookup button (and F3 in the list) appends the picked value as a line.
    void valueListLookupButton()
    {
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO) "
                           "VALUES (61, 1, 'Estados', 'D')"));
        // The lookup query returns UF and Cidade columns, and PESQUISA 1.
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME, "
                           "PESQUISA, COMANDO_SQL) VALUES (61, 61, 'UFS', 1, "
                           "'SELECT UF \"UF\", NOME \"Cidade\" FROM ZEKTA.CIDADE ORDER BY NOME')"));
        // A value-list parameter tied to query 61, with a lookup (PESQUISA_DESCRICAO 1).
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                           "ID_MODELO_DOCUMENTO_QUERY, NOME, TIPO, LABEL, ORDEM, TAMANHO, PARAMETRO_INTERNO, PESQUISA_DESCRICAO) "
                           "VALUES (61, 61, 61, 'UF', 'Lista de Valores', 'Estados', 1, 80, 0, 1)"));
        // The search window is a global that is created once and reused across tests;
        // cleanupTestCase deletes it.
        if (!F_PesquisaGlobal7)
            F_PesquisaGlobal7 = new TF_PesquisaGlobal7;
        TF_ImprimeDocumento w;
        showActive(w);
        chooseModel(w, QStringLiteral("61"));
        auto* list = w.gbParametros->findChild<QPlainTextEdit*>("UF");
        auto* button = w.gbParametros->findChild<QToolButton*>("psqUF");
        QVERIFY(list && button);
        list->setFocus();
        QTest::keyClicks(list, QStringLiteral("SP"));
        QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);

        QString column;
        QString operation;
        // The lambda handed to whenShown reads the search window's column and operation, then
        // types the search. The checks after the click show that it ran.
        whenShown(*F_PesquisaGlobal7, [&] {
            column = F_PesquisaGlobal7->ComboBox1->currentText();
            operation = F_PesquisaGlobal7->ComboBox2->currentText();
            searchFor(*F_PesquisaGlobal7, QStringLiteral("Rio de Janeiro"));
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(column, QStringLiteral("Cidade"));
        QCOMPARE(operation, QStringLiteral("Contendo"));
        // The picked row's UF goes on a new line after the typed SP, and focus returns to the
        // list.
        QCOMPARE(list->toPlainText(), QStringLiteral("SP\nRJ"));
        QCOMPARE(w.focusWidget(), list);

        whenShown(*F_PesquisaGlobal7, [&] { searchFor(*F_PesquisaGlobal7, QStringLiteral("Belo Horizonte")); });
        // F3 in the list opens the same search.
        QTest::keyClick(list, Qt::Key_F3);
        QCOMPARE(list->toPlainText(), QStringLiteral("SP\nRJ\nMG"));

        // An empty lambda makes no choice, so the list is left as it was and no message appears.
        whenShown(*F_PesquisaGlobal7, [] {}); // cancelled: the list stays as it is
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(list->toPlainText(), QStringLiteral("SP\nRJ\nMG"));
        QVERIFY(m_session.dialogs->shown.isEmpty());
    }

    // The date box is typed through its mask, left to right, digits only.
    void dateBoxTyping_data()
    {
        // byClick enters the box by mouse or by Tab from Documento. shown is the masked display
        // after the keys, and date is the parsed value or a null date.
        QTest::addColumn<bool>("byClick");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QDate>("date");
        QTest::newRow("click, digits") << true << "01012026" << "01/01/2026" << QDate(2026, 1, 1);
        QTest::newRow("click, with slashes") << true << "15/03/2025" << "15/03/2025" << QDate(2025, 3, 15);
        QTest::newRow("Tab, digits") << false << "31122025" << "31/12/2025" << QDate(2025, 12, 31);
        // Letters are dropped and the digits fill the places left to right: 1,0 / 0,1 / 2,0,2,6
        // gives 10/01/2026.
        QTest::newRow("letters are no digits") << true << "1a0b0c12026" << "10/01/2026" << QDate(2026, 1, 10);
        // The slashes fill no digit place, so 0,1,2,0,2,6 fill the day, the month and half the
        // year: 01/20/26__. Month 20 is no date.
        QTest::newRow("slash first") << true << "/01/2026" << "01/20/26__" << QDate();
        // 31/02/2024 is shown as typed, but there is no such day, so date() is null.
        QTest::newRow("impossible") << false << "31022024" << "31/02/2024" << QDate();
    }

    void dateBoxTyping()
    {
        QFETCH(bool, byClick);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(QDate, date);
        TF_ImprimeDocumento w;
        showActive(w);
        chooseModel(w, QStringLiteral("4"));
        auto* box = w.gbParametros->findChild<ui::DateEdit*>("DATA_INICIAL");
        QVERIFY(box);
        // The box starts with today's date shown.
        QCOMPARE(box->displayText(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
        if (byClick) {
            // The click lands near the right end, yet the typed digits start at the first place,
            // as the rows' shown texts need.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
        } else {
            w.edtDocumento->setFocus();
            QTest::keyClick(w.edtDocumento, Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), box);
        QTest::keyClicks(box, keys);
        QCOMPARE(box->displayText(), shown);
        QCOMPARE(box->date(), date);
    }

    // A date that does not exist, or one typed in part, stops the run with a message naming
    // the parameter before any query runs; a blank box is no date and runs.
    void impossibleDateIsRefused()
    {
        TF_ImprimeDocumento w;
        int previews = 0;
        w.reports().showPreview = [&](report::Report&) { ++previews; };
        showActive(w);
        chooseModel(w, QStringLiteral("4"));
        auto* box = w.gbParametros->findChild<ui::DateEdit*>("DATA_INICIAL");
        // Each case types keys over the selection and names the exact warning. The second leaves
        // the year blank, shown as the mask's underscores.
        const struct {
            QString keys;
            QString message;
        } refused[] = {
            {QStringLiteral("31022024"), QStringLiteral("Data inválida no parâmetro Pedidos desde: 31/02/2024. "
                                                        "Informe uma data no formato dd/mm/aaaa.")},
            {QStringLiteral("1202"), QStringLiteral("Data inválida no parâmetro Pedidos desde: 12/02/____. "
                                                    "Informe uma data no formato dd/mm/aaaa.")},
        };
        for (const auto& c : refused) {
            m_session.dialogs->shown.clear();
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, c.keys);
            w.B_Visualiza->click();
            QCOMPARE(m_session.dialogs->texts(), QStringList{c.message});
            QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Warning);
            QCOMPARE(previews, 0);
            // ppCds_Reports stays inactive, so the check happens before any model data is read.
            QVERIFY(!w.ppCds_Reports->active()); // the model was not even read
            QCOMPARE(QApplication::focusWidget(), box);
        }

        m_session.dialogs->shown.clear();
        box->selectAll();
        // Delete over the whole selection leaves only the mask. A blank date is allowed, so the
        // run goes on to one preview.
        QTest::keyClick(box, Qt::Key_Delete);
        QCOMPARE(box->displayText(), QStringLiteral("__/__/____"));
        QVERIFY(box->date().isNull());
        w.B_Visualiza->click();
        QVERIFY(m_session.dialogs->shown.isEmpty());
        QCOMPARE(previews, 1);
    }

    // A numeric parameter takes a number in the Brazilian form only: anything else stops the run
    // with a message naming the parameter before any query runs.
    void numberThatIsNoNumberIsRefused()
    {
        TF_ImprimeDocumento w;
        showActive(w);
        chooseModel(w, QStringLiteral("2"));
        auto* box = w.gbParametros->findChild<QLineEdit*>("ID_CLIENTE");
        QVERIFY(box);
        // Letters, a dot before decimals and an exponent are each refused with the same message,
        // naming the parameter's label and the typed text.
        for (const QString& typed : {QStringLiteral("abc"), QStringLiteral("1.5"), QStringLiteral("1e3")}) {
            box->setText(typed);
            // Out of the box first: its lookup on exit ("Registro não encontrado!") is not what
            // is tested here.
            w.B_Visualiza->setFocus();
            m_session.dialogs->shown.clear();
            w.B_Visualiza->click();
            // Only the last message is compared.
            QCOMPARE(m_session.dialogs->texts().mid(m_session.dialogs->texts().size() - 1),
                     QStringList{QStringLiteral("Número inválido no parâmetro Cliente: %1. Informe um número como 10 ou "
                                                "1.234,56 (vírgula antes dos decimais, sem letras).")
                                     .arg(typed)});
            QCOMPARE(m_session.dialogs->shown.last().icon, ui::Icon::Warning);
            QVERIFY(!w.ppCds_Reports->active());
            QCOMPARE(QApplication::focusWidget(), box);
        }
    }

    // "Imprime" through the window: the print dialog, one copy per customer printed from the
    // template loaded hidden, the office closed afterwards.
    void printThroughTheWindow()
    {
        insertLabelModel(62, QStringLiteral("RJ"));
        auto log = std::make_shared<OfficeLog>();
        office::AutomationRegistry registry;
        registerOpenOfficeDouble(registry, log);
        // onPrint answers the print dialog: it sets the printer name to fila_teste and accepts.
        m_session.dialogs->printDialogs = 0;
        m_session.dialogs->onPrint = [](QPrinter* p) {
            p->printEngine()->setProperty(QPrintEngine::PPK_PrinterName, QStringLiteral("fila_teste"));
            return true;
        };
        TF_ImprimeDocumento w(nullptr, registry);
        // The print queue reports no jobs and is polled every millisecond, so the wait after
        // printing ends at once.
        w.merge().printQueueJobs = [](const QString&) { return 0; };
        w.merge().PrintPollMs = 1;
        showActive(w);
        chooseModel(w, QStringLiteral("62"));
        QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
        // The hook is cleared right after the click, so no later dialog is answered by it.
        m_session.dialogs->onPrint = nullptr;

        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Processo Concluído!")});
        QCOMPARE(m_session.dialogs->printDialogs, 1);
        const QStringList customers = customersOf(QStringLiteral("RJ"));
        QVERIFY(!customers.isEmpty());
        // One hidden document serves all customers: each customer's text is printed from it, not
        // from a copy each.
        QCOMPARE(log->docs.size(), 1);
        for (const auto& d : log->docs) {
            QVERIFY(d->hidden);
            QVERIFY(d->title.isEmpty()); // no window to name
            QVERIFY(!d->open); // the office is closed after a print
        }
        QStringList expected;
        for (const QString& name : customers)
            expected << QStringLiteral("Cliente: %1 (RJ)").arg(name);
        QCOMPARE(log->printed, expected);
        // The printer name is set once per printed customer, and print is called once per
        // customer.
        QCOMPARE(log->calls.filter(QRegularExpression(QStringLiteral("^setPrinter Name=fila_teste$"))).size(),
                 customers.size());
        QCOMPARE(log->calls.filter(QRegularExpression(QStringLiteral("^print "))).size(), customers.size());
    }

    // A run-time lookup whose statement writes a parameter right before an operator.
    void lookupParameterBeforeAnOperator()
    {
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO) "
                           "VALUES (64, 1, 'Cidades por estado', 'D')"));
        // In the lookup query :UF sits right before ||. The doubled quotes store '%' as a literal
        // inside the saved text.
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME, "
                           "PESQUISA, COMANDO_SQL) VALUES (64, 64, 'CIDADES', 1, "
                           "'SELECT ID_CIDADE \"Código\", NOME \"Cidade\" FROM ZEKTA.CIDADE WHERE UF LIKE :UF||''%''')"));
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                           "ID_MODELO_DOCUMENTO_QUERY, NOME, TIPO, VALOR_DEFAULT, LABEL, ORDEM, TAMANHO, PARAMETRO_INTERNO, "
                           "PESQUISA_DESCRICAO) VALUES (641, 64, NULL, 'UF', 'Caracter', 'R', 'UF', 1, 30, 0, 0)"));
        // ID_CIDADE's lookup runs query 64, whose :UF takes the UF parameter's value.
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                           "ID_MODELO_DOCUMENTO_QUERY, NOME, TIPO, VALOR_DEFAULT, LABEL, ORDEM, TAMANHO, PARAMETRO_INTERNO, "
                           "PESQUISA_DESCRICAO) VALUES (642, 64, 64, 'ID_CIDADE', 'Numérico', NULL, 'Cidade', 2, 50, 0, 1)"));
        TF_ImprimeDocumento w;
        showActive(w);
        chooseModel(w, QStringLiteral("64"));
        auto* edit = w.gbParametros->findChild<QLineEdit*>("ID_CIDADE");
        auto* description = w.gbParametros->findChild<QLabel*>("lblPsqID_CIDADE");
        QVERIFY(edit && description);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("4"));
        // With the default R, UF LIKE 'R%' admits code 4 and its description shows.
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(m_session.dialogs->shown.isEmpty());
        QCOMPARE(description->text(), QStringLiteral("Rio de Janeiro"));

        // The same code outside the typed state is not found.
        w.gbParametros->findChild<QLineEdit*>("UF")->setText(QStringLiteral("S"));
        // Leaving the edit again runs the lookup with S, which no longer admits code 4.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Registro não encontrado!")});
        QCOMPARE(description->text(), QStringLiteral("Registro não encontrado!"));
    }

    // An office that cannot start says so where the office is started.
    void officeThatCannotStart()
    {
        insertLabelModel(63, QStringLiteral("SP"));
        // An installation whose soffice ends at once.
        QTemporaryDir program;
        // A fixed install path; the test is skipped when LibreOffice is not found there.
        const QString real = QStringLiteral("/usr/lib/libreoffice/program");
        if (!office::libreOfficeInstalled({real}))
            QSKIP("LibreOffice is not installed");
        // A private program folder: the config file is copied, the other needed files are linked
        // from the real install, and soffice is a script that exits with 1 at once.
        QVERIFY(QFile::copy(real + QStringLiteral("/fundamentalrc"), program.filePath(QStringLiteral("fundamentalrc"))));
        for (const char* name : {"types", "services", "lounorc", "types.rdb", "services.rdb", "libswlo.so"})
            QVERIFY(QFile::link(real + u'/' + QLatin1String(name), program.filePath(QLatin1String(name))));
        QFile soffice(program.filePath(QStringLiteral("soffice")));
        QVERIFY(soffice.open(QIODevice::WriteOnly));
        soffice.write("#!/bin/sh\nexit 1\n");
        soffice.close();
        soffice.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        office::LibreOfficeOptions options;
        options.programDir = program.path();
        options.startTimeoutMs = 20000;
        office::AutomationRegistry registry;
        office::registerLibreOffice(registry, options);

        TF_ImprimeDocumento w(nullptr, registry);
        showActive(w);
        chooseModel(w, QStringLiteral("63"));
        w.B_Visualiza->click();
        // Only one warning appears, at the point where the office is started.
        QCOMPARE(m_session.dialogs->texts(),
                 QStringList{QStringLiteral("Não foi possível iniciar o OpenOffice.\r\nVerifique se este software está instalado!")});
        QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Warning);
        // After the failure neither the service manager nor the desktop is kept.
        QVERIFY(!w.merge().ServiceManager && !w.merge().Desktop);
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TstImprimeDocumento)
#include "tst_imprimedocumento.moc"
