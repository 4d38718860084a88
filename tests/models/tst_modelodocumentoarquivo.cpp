// The template variables palette against the word-processor doubles: the tags it lists, the
// drag to the document's cursor, saving, and the file's return to the model.
#include "OfficeDoubles.h"
#include "TestSupport.h"

#include "db/Rotinas.h"
#include "models/U_ModeloDocumentoDetalheArquivo.h"
#include "office/Automation.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"

#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Key of the model row initTestCase inserts. Every query and parameter the tests add belongs to
// it, and init removes them again.
constexpr int Model = 975;

// Inserts a query of model 975 named "Q" plus its id. search goes into PESQUISA: 1 for a search
// query, 0 for a production one. addQuery(9751, Clients) stores 'Q9751'.
void addQuery(int id, const QString& text, int search = 0)
{
    sql::Query q(DBXConnection(), QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, "
                                                 "ID_MODELO_DOCUMENTO, NOME, PESQUISA, COMANDO_SQL) VALUES (%1, %2, 'Q%1', "
                                                 "%3, :TEXTO)")
                                      .arg(id)
                                      .arg(Model)
                                      .arg(search));
    // The SQL text is bound rather than pasted, so quotes inside it need no doubling.
    q.bind(QStringLiteral("TEXTO"), text);
    q.exec();
}

// The default goes in as a quoted literal, or as SQL NULL when initial is a null string. name,
// kind and initial are pasted into the statement, so they must hold no single quote. ("CODIGO",
// "Numérico", "5") stores VALOR_DEFAULT '5'.
void addParameter(int id, const QString& name, const QString& kind, const QString& initial = QString())
{
    execShared(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                              "NOME, TIPO, VALOR_DEFAULT, PARAMETRO_INTERNO, PESQUISA_DESCRICAO, TAMANHO) VALUES (%1, %2, '%3', "
                              "'%4', %5, 0, 0, 50)")
                   .arg(id)
                   .arg(Model)
                   .arg(name, kind, initial.isNull() ? QStringLiteral("NULL") : u'\'' + initial + u'\''));
}

// Parameters first, then queries; init runs this so each test starts with a model that has
// neither.
void clearModel()
{
    execShared(QStringLiteral("DELETE FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO WHERE ID_MODELO_DOCUMENTO = %1").arg(Model));
    execShared(QStringLiteral("DELETE FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO = %1").arg(Model));
}

// Text that showOn writes as the template. Documents and record bytes are compared against it.
const QString Letter = QStringLiteral("Prezado cliente, obrigado.");
// A production query with two columns, which the palette lists as <<CODIGO>> and <<NOME>>.
const QString Clients = QStringLiteral("SELECT C.ID_CLIENTE CODIGO, C.NOME FROM ZEKTA.CLIENTE C");


// Texts of the list's rows, top to bottom.
QStringList items(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

// Sends the event straight to target, outside the event queue, with the screen point mapped into
// target. A move names no button, while press and release name the left one. buttons is the state
// held after the event, so a release passes NoButton.
void mouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, target->mapFromGlobal(QPointF(global)), QPointF(global),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// Drags the list's row to a point of the screen and lets it go there.
void drag(TF_ModeloDocumentoDetalheArquivo& palette, int row, const QPoint& global)
{
    // An item view takes mouse input on its viewport.
    QWidget* viewport = palette.ListBox1->viewport();
    // The drag starts at the row's centre, in screen coordinates.
    const QPoint start = viewport->mapToGlobal(palette.ListBox1->visualItemRect(palette.ListBox1->item(row)).center());
    mouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The first move goes two pixels past startDragDistance so a drag begins. The second move and
    // the release both happen at global.
    mouse(viewport, QEvent::MouseMove, start + QPoint(QApplication::startDragDistance() + 2, 0), Qt::LeftButton);
    mouse(viewport, QEvent::MouseMove, global, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, global, Qt::NoButton);
}

} // namespace

// Each test builds a palette on model 975 through ModelRow. It gets a registry that init refills
// with the OpenOffice double, and m_log records each office call as a line of text.
class TstModeloDocumentoArquivo : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;
    // Holds the template files showOn writes.
    QTemporaryDir m_dir;
    std::shared_ptr<OfficeLog> m_log;
    // Given to each palette in place of the global registry. Registering the Word double here
    // makes the palette take the Word route.
    std::unique_ptr<office::AutomationRegistry> m_registry;

    QString templatePath(const QString& name = QStringLiteral("modelo.odt")) const { return m_dir.filePath(name); }

    // Writes the model's file, as the detail window does, and shows the palette on it.
    void showOn(TF_ModeloDocumentoDetalheArquivo& palette, const QString& name = QStringLiteral("modelo.odt"))
    {
        // Truncate makes each call start again from Letter, even when the same file was written
        // earlier in the test.
        QFile f(templatePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Letter.toUtf8());
        f.close();
        // Set before show, because showing opens this file in the office.
        palette.TemplateFileName = templatePath(name);
        palette.show();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));
    }

    // The last document the office double opened, which is the one the current palette works on.
    OfficeLog::Doc& document() const { return *m_log->docs.last(); }

private slots:
    void initTestCase()
    {
        m_session.start();
        // The model row is inserted once; its queries and parameters are cleared before each test.
        execShared(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO, "
                                  "NOME_ARQUIVO) VALUES (%1, 1, 'PALETA', 'D', 'modelo.odt')")
                       .arg(Model));
    }

    void cleanupTestCase() { m_session.stop(); }

    void init()
    {
        clearModel();
        m_session.dialogs->shown.clear();
        m_session.dialogs->answers.clear();
        // A new log and registry each test, so earlier calls, documents and a registered Word
        // double do not carry over.
        m_log = std::make_shared<OfficeLog>();
        m_registry = std::make_unique<office::AutomationRegistry>();
        registerOpenOfficeDouble(*m_registry, m_log);
    }

    // The window, and what showing it does in order: the office found, the template opened in
    // a new frame, the first production query's columns listed as tags.
    void showOpensTheTemplateAndListsTheTags()
    {
        addQuery(9751, Clients);
        // ModelRow gives the table and data source for model 975 that the palette reads and
        // writes.
        ModelRow model(Model);
        // The registry argument lets the test choose which office doubles the palette finds.
        TF_ModeloDocumentoDetalheArquivo palette(&model.source, nullptr, m_registry.get());
        QCOMPARE(palette.windowTitle(), QStringLiteral("Variáveis do Documento"));
        QVERIFY(palette.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(palette.Label1->text(), QStringLiteral("Campos"));
        // Caption and hint expected on each of the three buttons.
        const struct {
            QPushButton* button;
            const char* caption;
            const char* hint;
        } buttons[] = {{palette.btnFecharSalvar, "Salvar e Fechar", "Salva e Fecha o Documento ativo"},
                       {palette.btnSalvar, "Salvar Apenas", "Salva e permanece com o Documento ativo aberto"},
                       {palette.btnSair, "Sair Sem Salvar", "Fecha o Documento Ativo cancelando as últimas alterações"}};
        for (const auto& b : buttons) {
            QCOMPARE(b.button->text(), QString::fromUtf8(b.caption));
            QCOMPARE(b.button->toolTip(), QString::fromUtf8(b.hint));
        }
        QVERIFY(palette.Label4->font().bold());
        QCOMPARE(palette.Label4->palette().color(QPalette::WindowText), QColor(0, 0, 128));

        showOn(palette);
        // Showing puts the window at a fixed place and size.
        QCOMPARE(palette.pos(), QPoint(385, 255));
        QCOMPARE(palette.size(), QSize(522, 266));
        QCOMPARE(palette.OfficeKind, QStringLiteral("OPENOFFICE"));
        // The office calls in order: the service manager created twice, then the desktop, then the
        // template loaded into a new "_blank" frame.
        QCOMPARE(m_log->calls, (QStringList{QStringLiteral("create com.sun.star.ServiceManager"),
                                            QStringLiteral("create com.sun.star.ServiceManager"),
                                            QStringLiteral("createInstance com.sun.star.frame.Desktop"),
                                            QStringLiteral("load %1 _blank 0 ").arg(office::fileUrl(templatePath()))}));
        // The Clients query's columns, each wrapped in << >>.
        QCOMPARE(items(*palette.ListBox1), (QStringList{QStringLiteral("<<CODIGO>>"), QStringLiteral("<<NOME>>")}));
        QVERIFY(palette.ListBox1->isEnabled());
        QCOMPARE(palette.Label4->text(), TF_ModeloDocumentoDetalheArquivo::InstructionText);
        QVERIFY(m_session.dialogs->shown.isEmpty());
        // No transaction is left open after the query ran for its columns.
        QVERIFY(!DBXConnection().inTransaction());
        palette.btnSair->click();
        QVERIFY(!palette.isVisible());
        // Leaving without saving disposes the document, the last call logged.
        QCOMPARE(m_log->calls.last(), QStringLiteral("dispose 0"));
    }

    // Which query gives the tags, the trial values its parameters run with, and what a model
    // without a usable query says.
    void theTagsComeFromTheFirstProductionQuery_data()
    {
        QTest::addColumn<QStringList>("queries"); // production queries, in the order stored
        QTest::addColumn<QString>("search");      // a search query stored first
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("message");
        // Shown when no production query can be used.
        const QString none = QStringLiteral("Nenhuma consulta(SQL) encontrada!");
        // Shown when the first production query cannot be run for its columns.
        const QString invalid = QStringLiteral("Comando(SQL) Inválido\nImpossível capturar variáveis de substituição.");
        // Only the first production query counts: the cities query gives the tags, and Clients is
        // ignored.
        QTest::newRow("two queries: the first")
            << QStringList{QStringLiteral("SELECT CI.NOME CIDADE, CI.UF FROM ZEKTA.CIDADE CI"), Clients} << QString()
            << QStringList{QStringLiteral("<<CIDADE>>"), QStringLiteral("<<UF>>")} << QString();
        // Binds of several kinds, one of them matching no row, must all get a value for the query
        // to run and give its column.
        QTest::newRow("parameters with trial values")
            << QStringList{QStringLiteral("SELECT C.NOME FROM ZEKTA.CLIENTE C WHERE C.ID_CLIENTE > :ULTIMO AND C.NOME <> :TEX "
                                          "AND C.DATA_CADASTRO < :DATA AND C.ID_CLIENTE <> :CODIGO AND :SEM_LINHA IS NULL")}
            << QString() << QStringList{QStringLiteral("<<NOME>>")} << QString();
        // A query stored with PESQUISA 1 is skipped, which leaves none.
        QTest::newRow("a search query does not count")
            << QStringList{} << Clients << QStringList{} << none;
        QTest::newRow("none") << QStringList{} << QString() << QStringList{} << none;
        // A blank first query counts as none, even though a usable query follows it.
        QTest::newRow("an empty first query") << QStringList{QStringLiteral(" "), Clients} << QString() << QStringList{}
                                              << none;
        // A column that does not exist makes the query fail, so the list stays empty and the error
        // is shown.
        QTest::newRow("invalid") << QStringList{QStringLiteral("SELECT NADA FROM ZEKTA.CIDADE")} << QString()
                                 << QStringList{} << invalid;
        // A statement that returns no columns gives the same error. The count of CIDADE rows,
        // taken before, shows it deleted nothing.
        QTest::newRow("a statement that writes")
            << QStringList{QStringLiteral("DELETE FROM ZEKTA.CIDADE")} << QString() << QStringList{} << invalid;
    }

    void theTagsComeFromTheFirstProductionQuery()
    {
        QFETCH(QStringList, queries);
        QFETCH(QString, search);
        QFETCH(QStringList, tags);
        QFETCH(QString, message);
        // The same four parameters are stored for every row; only CODIGO has a default, 5.
        addParameter(9751, QStringLiteral("ULTIMO_PEDIDO"), QStringLiteral("Numérico"));
        addParameter(9752, QStringLiteral("TEXTO"), QStringLiteral("Caracter"));
        addParameter(9753, QStringLiteral("DATA"), QStringLiteral("Data"));
        addParameter(9754, QStringLiteral("CODIGO"), QStringLiteral("Numérico"), QStringLiteral("5"));
        // A search query, when given, is stored first, ahead of the production queries.
        int id = 9751;
        if (!search.isEmpty())
            addQuery(id++, search, 1);
        for (const QString& q : queries)
            addQuery(id++, q);
        // Counted before the palette opens, to show that no row's query changed the table.
        const int cities = scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.CIDADE")).toInt();

        ModelRow model(Model);
        TF_ModeloDocumentoDetalheArquivo palette(&model.source, nullptr, m_registry.get());
        showOn(palette);
        QCOMPARE(items(*palette.ListBox1), tags);
        // The list is disabled exactly when there is a message, and that message carries the error
        // icon.
        QCOMPARE(palette.ListBox1->isEnabled(), message.isEmpty());
        QCOMPARE(m_session.dialogs->texts(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Error);
        // The template is open all the same.
        QCOMPARE(m_log->docs.size(), 1);
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.CIDADE")).toInt(), cities);
        QVERIFY(!DBXConnection().inTransaction());
        palette.close();
    }

    // A query that takes a sequence's next value leaves the sequence where it was.
    void theTrialRunKeepsNothing()
    {
        const QString sequence = QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO");
        // forDialect picks the first or the second text by the connection's SQL dialect. Both read
        // the sequence's next value.
        addQuery(9751, forDialect(DBXConnection(), QStringLiteral("SELECT NEXTVAL('%1') N FROM DUAL"),
                                  QStringLiteral("SELECT ZEKTA.ZK_NEXTVAL('%1') N FROM DUAL"))
                           .arg(sequence));
        // NextSequenceValue advances the sequence itself. If the palette's trial run kept its
        // draw, the next call would give before + 2 instead of before + 1.
        const double before = NextSequenceValue(sequence);
        ModelRow model(Model);
        TF_ModeloDocumentoDetalheArquivo palette(&model.source, nullptr, m_registry.get());
        showOn(palette);
        QCOMPARE(NextSequenceValue(sequence), before + 1);
        QVERIFY(!DBXConnection().inTransaction());
        palette.close();
    }

    // A tag dragged out of the palette goes in at the document's cursor, not where the mouse
    // lets it go, and the selection stays; let go over the palette, it goes nowhere. A double
    // click puts it in the same way.
    void aDraggedTagGoesInAtTheCursor()
    {
        addQuery(9751, Clients);
        ModelRow model(Model);
        TF_ModeloDocumentoDetalheArquivo palette(&model.source, nullptr, m_registry.get());
        showOn(palette);
        // "cliente" selected.
        auto cursor = palette.OfficeDocument->getCurrentController()->getViewCursor();
        cursor->gotoStart(false);
        // 8 characters skip "Prezado ", then 7 more, with the select flag true, cover "cliente".
        cursor->goRight(8, false);
        cursor->goRight(7, true);
        QCOMPARE(cursor->getString(), QStringLiteral("cliente"));

        // Row 1 is <<NOME>>, let go below and right of the palette, outside it.
        drag(palette, 1, palette.frameGeometry().bottomRight() + QPoint(40, 40));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("<<NOME>>"));
        // The tag goes in before the selection without replacing it. The 0 in the logged
        // insertString is the absorb flag off.
        QCOMPARE(document().text, QStringLiteral("Prezado <<NOME>>cliente, obrigado."));
        QCOMPARE(cursor->getString(), QStringLiteral("cliente"));
        QVERIFY(m_log->calls.contains(QStringLiteral("insertString <<NOME>> 0")));

        // Let go at the palette's centre, so nothing goes in.
        drag(palette, 0, palette.frameGeometry().center());
        QCOMPARE(document().text, QStringLiteral("Prezado <<NOME>>cliente, obrigado."));

        // Moves to the end, where the double click on row 0 puts <<CODIGO>>.
        cursor->gotoEnd(false);
        QTest::mouseDClick(palette.ListBox1->viewport(), Qt::LeftButton, {},
                           palette.ListBox1->visualItemRect(palette.ListBox1->item(0)).center());
        QCOMPARE(document().text, QStringLiteral("Prezado <<NOME>>cliente, obrigado.<<CODIGO>>"));
        QVERIFY(m_session.dialogs->shown.isEmpty());
        palette.close();
    }

    // A detail query's tags are listed under its name, with an item that puts in a table of them:
    // a heading row of its columns and one row of its tags, the row that repeats.
    void detailTagsAndTheirTable()
    {
        addQuery(9751, Clients);
        // Query 9752 is a detail of 9751 through ID_QUERY_MASTER and uses :CODIGO, one of its
        // master's columns.
        execShared(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, "
                                  "NOME, PESQUISA, COMANDO_SQL, ID_QUERY_MASTER) VALUES (9752, %1, 'Pedidos', 0, "
                                  "'SELECT P.ID_PEDIDO, P.SITUACAO FROM ZEKTA.PEDIDO P WHERE P.ID_CLIENTE = :CODIGO', 9751)")
                       .arg(Model));
        ModelRow model(Model);
        TF_ModeloDocumentoDetalheArquivo palette(&model.source, nullptr, m_registry.get());
        showOn(palette);
        // After the master's tags come the detail's name as a heading, its tags with the
        // upper-cased name as prefix, and the table item.
        QCOMPARE(items(*palette.ListBox1),
                 (QStringList{QStringLiteral("<<CODIGO>>"), QStringLiteral("<<NOME>>"), QStringLiteral("Pedidos"),
                              QStringLiteral("<<PEDIDOS.ID_PEDIDO>>"), QStringLiteral("<<PEDIDOS.SITUACAO>>"),
                              QStringLiteral("[Tabela de PEDIDOS]")}));
        QVERIFY(palette.ListBox1->item(2)->font().bold());
        auto cursor = palette.OfficeDocument->getCurrentController()->getViewCursor();
        cursor->gotoEnd(false);
        // The table item writes a row of bare column names, then a row of tags. Cells are
        // separated by | and each row ends in a newline.
        palette.InsertTag(palette.ListBox1->item(5)->text());
        QCOMPARE(document().text, Letter + QStringLiteral("|ID_PEDIDO|SITUACAO|\n|<<PEDIDOS.ID_PEDIDO>>|<<PEDIDOS.SITUACAO>>|\n"));
        // Row 3 puts in only its tag, after the table.
        palette.InsertTag(palette.ListBox1->item(3)->text());
        QVERIFY(document().text.endsWith(QStringLiteral("|\n<<PEDIDOS.ID_PEDIDO>>")));
        const QString before = document().text;
        // The heading puts nothing in.
        Q_EMIT palette.ListBox1->itemDoubleClicked(palette.ListBox1->item(2));
        QCOMPARE(document().text, before);
        QVERIFY(m_session.dialogs->shown.isEmpty());
        palette.close();
    }

    // Word takes the file, types the tag at its selection, saves under the template's name and
    // quits without saving when the palette closes.
    void theWordRoute()
    {
        addQuery(9751, Clients);
        // With the Word double also registered, the palette chooses Word, as OfficeKind shows.
        registerWordDouble(*m_registry, m_log);
        ModelRow model(Model);
        TF_ModeloDocumentoDetalheArquivo palette(&model.source, nullptr, m_registry.get());
        showOn(palette);
        QCOMPARE(palette.OfficeKind, QStringLiteral("WORD"));
        // Word is created and quit once, then created again, hidden, given the file and made
        // visible.
        QCOMPARE(m_log->calls, (QStringList{QStringLiteral("create Word.Application"), QStringLiteral("Quit 0"),
                                            QStringLiteral("create Word.Application"), QStringLiteral("Visible 0"),
                                            QStringLiteral("Documents"), QStringLiteral("Open ") + templatePath(),
                                            QStringLiteral("Visible 1")}));
        // Let go above and left of the palette; Word types the tag at its selection.
        drag(palette, 0, palette.frameGeometry().topLeft() - QPoint(30, 30));
        QCOMPARE(m_log->calls.last(), QStringLiteral("TypeText <<CODIGO>>"));
        // SaveDocument reports success, saves under the template's own path and sets the saved
        // label.
        QVERIFY(palette.SaveDocument());
        QCOMPARE(m_log->calls.last(), QStringLiteral("SaveAs ") + templatePath());
        QCOMPARE(palette.Label4->text(), TF_ModeloDocumentoDetalheArquivo::SavedText);
        palette.btnSair->click();
        // Leaving without saving quits Word with 0, and WordApp is cleared.
        QCOMPARE(m_log->calls.last(), QStringLiteral("Quit 0"));
        QVERIFY(!palette.WordApp);
    }

    // Saving stores the file in the format its name says; closing reads the saved file back
    // into the record, which is left in edit state; changes after the last save are lost.
    void savingAndTheFileBackInTheModel_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("filter");
        // Each extension picks an office filter; any other one, as rtf here, falls back to "MS
        // Word 97".
        QTest::newRow("odt") << "modelo.odt" << "writer8";
        QTest::newRow("docx") << "modelo.docx" << "MS Word 2007 XML";
        QTest::newRow("doc") << "modelo.doc" << "MS Word 97";
        QTest::newRow("other") << "modelo.rtf" << "MS Word 97";
    }

    void savingAndTheFileBackInTheModel()
    {
        QFETCH(QString, file);
        QFETCH(QString, filter);
        addQuery(9751, Clients);
        ModelRow model(Model);
        // Bytes before the test, to show that cancelling restores them.
        const QByteArray stored = model.modelo();
        TF_ModeloDocumentoDetalheArquivo palette(&model.source, nullptr, m_registry.get());
        showOn(palette, file);
        // The cursor starts at the document's start, so the saved text becomes "<<NOME>>" followed
        // by Letter.
        palette.InsertTag(QStringLiteral("<<NOME>>"));
        palette.btnSalvar->click();
        // Stores to the file's URL with the filter for its extension.
        QCOMPARE(m_log->calls.last(),
                 QStringLiteral("storeAsURL %1 FilterName=%2").arg(office::fileUrl(templatePath(file)), filter));
        QCOMPARE(palette.Label4->text(), TF_ModeloDocumentoDetalheArquivo::InstructionText);
        // Inserted after the save, so it is lost when the palette closes.
        palette.InsertTag(QStringLiteral("<<CODIGO>>"));
        // The record is not touched until the palette closes.
        QCOMPARE(model.table.state(), data::DataSet::State::Browse);
        palette.btnSair->click();
        // Closing read back the saved file, holding only the first tag, and left the record in
        // Edit.
        QCOMPARE(QString::fromUtf8(model.modelo()), QStringLiteral("<<NOME>>") + Letter);
        QCOMPARE(model.table.state(), data::DataSet::State::Edit);
        QVERIFY(m_session.dialogs->shown.isEmpty());
        // Cancel restores the row before the second round.
        model.table.cancel();

        // Leaving without a save gives the file back as it was.
        showOn(palette, file);
        palette.InsertTag(QStringLiteral("<<NOME>>"));
        palette.btnSair->click();
        QCOMPARE(QString::fromUtf8(model.modelo()), Letter);
        QCOMPARE(model.table.state(), data::DataSet::State::Edit);
        model.table.cancel();
        // Cancel brings back exactly the bytes held before.
        QCOMPARE(model.modelo(), stored);
    }

    // What the palette says when saving fails, when there is nothing to save, when the document
    // was closed in the office, and when the file cannot come back.
    void failures()
    {
        addQuery(9751, Clients);
        ModelRow model(Model);
        TF_ModeloDocumentoDetalheArquivo palette(&model.source, nullptr, m_registry.get());
        const QString saveFailed = QStringLiteral("Não foi possível Salvar o Documento.");

        // A save that fails keeps the document and the palette.
        showOn(palette);
        // failStore makes the double's store fail.
        m_log->failStore = true;
        // Save and close: the store fails, a warning with this caption is shown, and the palette
        // stays open.
        palette.btnFecharSalvar->click();
        QCOMPARE(m_session.dialogs->texts(), QStringList{saveFailed});
        QCOMPARE(m_session.dialogs->shown[0].caption, QStringLiteral(".:: Advertência ::."));
        QCOMPARE(palette.Label4->text(), TF_ModeloDocumentoDetalheArquivo::InstructionText);
        QVERIFY(palette.isVisible());
        m_log->failStore = false;

        // The user closed the document in the office: the next action says so.
        m_session.dialogs->shown.clear();
        // Marks the double's document closed, as if the user had closed it in the office.
        document().open = false;
        palette.InsertTag(QStringLiteral("<<NOME>>"));
        palette.btnSalvar->click();
        // Two messages, the failed insert and then the failed save; both end with
        // DocumentGoneText.
        QCOMPARE(m_session.dialogs->shown.size(), 2);
        QVERIFY(m_session.dialogs->shown[0].text.startsWith(QStringLiteral("Não foi possível inserir o campo <<NOME>>")));
        QCOMPARE(m_session.dialogs->shown[1].text, saveFailed + u'\n' + TF_ModeloDocumentoDetalheArquivo::DocumentGoneText);
        for (const auto& shown : std::as_const(m_session.dialogs->shown))
            QVERIFY(shown.text.endsWith(TF_ModeloDocumentoDetalheArquivo::DocumentGoneText));
        // Closing still returns the file as last saved.
        palette.btnSair->click();
        QVERIFY(!palette.isVisible());
        // Closing still reads back the file as last written, which is Letter, since nothing was
        // saved.
        QCOMPARE(QString::fromUtf8(model.modelo()), Letter);
        model.table.cancel();

        // A template the office cannot open: nothing to save, and "Salvar e Fechar" closes.
        m_session.dialogs->shown.clear();
        // Setting failOpenAt to the current open count makes the next open fail.
        m_log->failOpenAt = m_log->opens;
        showOn(palette);
        // The tags are listed even though the template did not open.
        QCOMPARE(palette.ListBox1->count(), 2);
        palette.btnFecharSalvar->click();
        QCOMPARE(m_session.dialogs->texts(), (QStringList{QStringLiteral("Não foi possível acessar o modelo do OpenOffice."),
                                                          QStringLiteral("Nenhum Documento foi aberto para ser salvo.")}));
        QVERIFY(!palette.isVisible());
        model.table.cancel();

        // No office at all: the list is filled all the same.
        m_session.dialogs->shown.clear();
        // An empty registry, so no office is found at all.
        office::AutomationRegistry empty;
        TF_ModeloDocumentoDetalheArquivo bare(&model.source, nullptr, &empty);
        showOn(bare);
        QCOMPARE(bare.OfficeKind, QStringLiteral("NENHUM"));
        QCOMPARE(m_session.dialogs->texts(),
                 QStringList{QStringLiteral("Não foi possível iniciar o OpenOffice.\nVerifique se este software está instalado!")});
        QCOMPARE(bare.ListBox1->count(), 2);
        bare.close();
        model.table.cancel();

        // A file that cannot be read back leaves the model's file and says where the edited one is.
        m_session.dialogs->shown.clear();
        // Bytes held before the failed read-back.
        const QByteArray stored = model.modelo();
        showOn(palette);
        // With the file gone, reading it back on close fails.
        QVERIFY(QFile::remove(templatePath()));
        palette.btnSair->click();
        // One message naming the edited file's path. The record keeps its bytes and stays in
        // Browse.
        QCOMPARE(m_session.dialogs->shown.size(), 1);
        QVERIFY2(m_session.dialogs->shown[0].text.contains(templatePath()), qPrintable(m_session.dialogs->shown[0].text));
        QCOMPARE(model.modelo(), stored);
        QCOMPARE(model.table.state(), data::DataSet::State::Browse);
    }
};

// Creates the application object and runs every private slot, data rows included.
QTEST_MAIN(TstModeloDocumentoArquivo)
#include "tst_modelodocumentoarquivo.moc"
