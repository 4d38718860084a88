// The template merge against doubles of the two word processors.
#include "MergeFixture.h"
#include "OfficeDoubles.h"
#include "SmallDisk.h"

#include "office/LibreOffice.h"

#include <QDir>
#include <QPrintEngine>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using office::AutomationRegistry;

namespace {

// Every tag of the orders, lower-case and mixed-case ones too, a null, and a tag of no column.
const QString OrdersTemplate = QStringLiteral(
    "Pedido <<ID_PEDIDO>> de <<data_pedido>> (<<SITUACAO>>)\n"
    "Cliente: <<NOME>> - <<Cidade>>/<<UF>>\n"
    "Cadastro <<DATA_CADASTRO>>, limite R$ <<LIMITE_CREDITO>>, total <<VALOR_TOTAL>>\n"
    "Obs: [<<OBSERVACAO>>] <<NAO_EXISTE>> <<NOME>>\n");

// The text of each page of a PDF.
QStringList pdfPages(const QString& path)
{
    // Runs pdftotext with "-" as the output, so the text arrives on standard output, and splits it
    // at the form feed that ends each page. If pdftotext is missing or the file is absent, the
    // output is empty and the split gives one empty piece. That piece is dropped, so the list
    // comes back empty.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // Waits with the default timeout and reads the output only afterwards, so each page is
    // complete before splitting.
    p.waitForFinished();
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QChar(u'\f'));
    // pdftotext ends the last page with a form feed, which leaves one blank piece after it.
    // Removing it makes the count equal the number of pages.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Builds the text a merged copy of order id should have. Ids are 1-based indexes into OrderRows.
// The first arg fills %1 and the eight-argument arg fills %2 to %9 in order, so %4 (the name) is
// filled at both of its places. The last arg fills %10 with the observation, which is empty for
// order 1 because its column is null. <<NAO_EXISTE>> stays in the text because no column matches
// it.
QString mergedOrder(int id)
{
    const OrderRow& r = OrderRows[id - 1];
    return QStringLiteral("Pedido %1 de %2 (%3)\nCliente: %4 - %5/%6\nCadastro %7, limite R$ %8, total %9\n"
                          "Obs: [%10] <<NAO_EXISTE>> %4\n")
        .arg(id)
        .arg(r.dataPedido, r.situacao, r.nome, r.cidade, r.uf, r.dataCadastro, r.limite, r.total)
        .arg(id == 1 ? QString() : id == 2 ? QStringLiteral("Entrega pela transportadora.")
                                           : QStringLiteral("Cliente desistiu da compra."));
}

// Ids of the template rows registered in initTestCase. The tests pass them to readModel,
// PreviewDocument and PrintDocument.
enum Model { Orders = 10, NoQueries = 11, TwoMasters = 12, OwnTag = 13, NoLayout = 14, Locked = 15 };

// Compared verbatim with the error shown when no suite is registered, including the lone carriage
// return between its two sentences.
const QString NoSuite = QStringLiteral("Não existe nenhum Software necessário para visualizar o documento!\r"
                                       "Verifique a instalação do Microsoft Office ou OpenOffice");
// The notice expected after every run that ends without a failure or leftover tags.
const QString Done = QStringLiteral("Processo Concluído!");

} // namespace

// The fixture and its database rows are built once, in initTestCase. The log, dialogs, print queue
// and suite are reset before each test by init, and files and office objects are dropped after
// each test by cleanup.
class TstMerge : public QObject {
    Q_OBJECT
    std::unique_ptr<MergeFixture> m_fx;
    // Replaced in init, so each test's doubles record calls, opened documents, printed texts and
    // fault settings into a fresh log.
    std::shared_ptr<OfficeLog> m_log;
    QList<int> m_jobs; // answers of the print queue, one per poll; 0 once used up
    // Every queue name passed to printQueueJobs, in call order, so a test can count the polls and
    // check which queue each one asked about.
    QStringList m_queues;

    MergeFixture& fx() { return *m_fx; }
    TDocumentMerge& merge() { return *m_fx->merge; }

    // Assigns the value to every control of the fixture, whatever its name. The static_cast
    // requires every control to be a TestControls::Control. Tests pass "3" for three orders and
    // "0" for an empty master.
    void setLast(const QString& ultimo)
    {
        for (ParameterControl* c : fx().controls.controls())
            static_cast<TestControls::Control*>(c)->t = ultimo;
    }

    // Unregisters both suite classes and registers at most one double. Any kind other than "WORD"
    // or "OPENOFFICE", such as the empty kind in messages, leaves none registered, so the merge
    // takes its no-suite path.
    void useSuite(const QString& kind)
    {
        fx().registry.unregisterClass(office::WordClassName);
        fx().registry.unregisterClass(office::OpenOfficeClassName);
        if (kind == u"WORD")
            registerWordDouble(fx().registry, m_log);
        else if (kind == u"OPENOFFICE")
            registerOpenOfficeDouble(fx().registry, m_log);
    }

    // Keeps the matching calls in log order, duplicates included, so tests can compare both counts
    // and order.
    QStringList callsStartingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& c : m_log->calls) {
            if (c.startsWith(prefix))
                found << c;
        }
        return found;
    }

    // The text of every document the doubles opened, in the order they were opened.
    QStringList openTexts() const
    {
        QStringList texts;
        for (const auto& d : m_log->docs)
            texts << d->text;
        return texts;
    }

    // Templates are written to the fixture's temporary folder, so the expected paths are built
    // there.
    QString path(const QString& name) const { return m_fx->temp.filePath(name); }

    // The print dialog is confirmed with that queue and number of copies.
    void confirmPrint(const QString& queue, int copies)
    {
        // The lambda runs when the merge shows its print dialog. It sets the queue through the
        // print engine's printer-name property and sets the copy count, and returning true accepts
        // the dialog.
        fx().dialogs.onPrint = [queue, copies](QPrinter* p) {
            p->printEngine()->setProperty(QPrintEngine::PPK_PrinterName, queue);
            p->setCopyCount(copies);
            return true;
        };
    }

private slots:
    // The models, queries and parameters registered here last for the whole run. Only
    // templateFileStaysInTheTemporaryFolder changes a row, and it writes the file name back at its
    // end.
    void initTestCase()
    {
        m_fx = std::make_unique<MergeFixture>();
        fx().controls.edit(QStringLiteral("ULTIMO"), QStringLiteral("3"), 1);
        const QByteArray orders = OrdersTemplate.toUtf8();

        fx().addModel(Orders, QStringLiteral("modelo.doc"), orders);
        // The query reads orders up to :ULTIMO, bound by the parameter added next. With "3" it
        // yields three rows, the same three that mergedOrder describes.
        fx().addQuery(100, Orders, QStringLiteral("PEDIDO"), OrdersSql);
        fx().addParam(100, Orders, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"), QStringLiteral("3"), 1);

        // Same template but no query, so a merge has nothing to fill and the template text must
        // come out unchanged.
        fx().addModel(NoQueries, QStringLiteral("semconsulta.doc"), orders);

        // Two masters (2 rows and 1 row), a detail and a lookup query, which are not merged.
        fx().addModel(TwoMasters, QStringLiteral("C:\\Modelos\\dois.doc"), orders);
        // QString::replace works in place, so each query edits its own copy and OrdersSql stays as
        // it is for the other models.
        QString first = OrdersSql, second = OrdersSql;
        // Fixing the bound at 2 gives this master two rows. TERCEIRO selects only order 3, so both
        // masters together produce copies 1, 2 and 3 in that order.
        fx().addQuery(120, TwoMasters, QStringLiteral("PRIMEIROS"), first.replace(QStringLiteral(":ULTIMO"), QStringLiteral("2")));
        // The trailing 120 is PRIMEIROS' id, which ITENS refers to through :ID_PEDIDO.
        fx().addQuery(121, TwoMasters, QStringLiteral("ITENS"),
                      QStringLiteral("SELECT I.ID_PEDIDO_ITEM FROM ZEKTA.PEDIDO_ITEM I WHERE I.ID_PEDIDO = :ID_PEDIDO"), 120);
        fx().addQuery(122, TwoMasters, QStringLiteral("CLIENTES"), QStringLiteral("SELECT NOME FROM ZEKTA.CLIENTE"), {}, 1);
        fx().addQuery(123, TwoMasters, QStringLiteral("TERCEIRO"),
                      second.replace(QStringLiteral("P.ID_PEDIDO <= :ULTIMO"), QStringLiteral("P.ID_PEDIDO = 3")));

        // The stored value itself contains "<<NOME>>". The expected text in mergeEdgeCases shows
        // both the upper- and lower-case tags replaced once and the tag inside the value left
        // alone, so replaced text is not scanned again.
        fx().addModel(OwnTag, QStringLiteral("proprio.doc"), QByteArray("<<NOME>>|<<nome>>"));
        fx().addQuery(130, OwnTag, QStringLiteral("CLIENTE"),
                      QStringLiteral("SELECT C.NOME || ' <<NOME>>' NOME FROM ZEKTA.CLIENTE C WHERE C.ID_CLIENTE = 1"));

        // "[[...]]": a section the double keeps locked.
        fx().addModel(Locked, QStringLiteral("trancado.doc"), QByteArray("<<NOME>> [[<<nome>> <<CIDADE>>]] <<UF>>"));
        // Same query and parameter as Orders, so three copies are made and each one keeps the tags
        // inside the locked section.
        fx().addQuery(150, Locked, QStringLiteral("PEDIDO"), OrdersSql);
        fx().addParam(150, Locked, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"), QStringLiteral("3"), 1);

        // A null layout, which messages expects to end the run with the suite's "could not access
        // the model" warning.
        fx().addModel(NoLayout, QStringLiteral("vazio.doc"), QVariant());
        fx().addQuery(140, NoLayout, QStringLiteral("CLIENTE"), QStringLiteral("SELECT NOME FROM ZEKTA.CLIENTE"));
    }

    void cleanupTestCase() { m_fx.reset(); }

    // Word is the default suite for every test. Each dialog script is emptied, cancelAtStep -1
    // turns cancelling off, and the ULTIMO bound goes back to three orders.
    void init()
    {
        m_log = std::make_shared<OfficeLog>();
        useSuite(QStringLiteral("WORD"));
        fx().dialogs.shown.clear();
        fx().dialogs.onPrint = nullptr;
        fx().dialogs.printDialogs = 0;
        fx().dialogs.waitAnswers.clear();
        fx().dialogs.waitTexts.clear();
        fx().dialogs.progressTexts.clear();
        fx().dialogs.progressMaxima.clear();
        fx().dialogs.cancelAtStep = -1;
        setLast(QStringLiteral("3"));
        m_jobs.clear();
        m_queues.clear();
        // A 1 ms poll keeps the print waits short. The 60 s limit is far above any test, so a wait
        // ends by an empty queue or a scripted answer; only aQueueThatNeverEmptiesDoesNotHang
        // lowers it.
        merge().PrintPollMs = 1;
        merge().PrintWaitLimitMs = 60000;
        // Replaces the real queue check. Each poll records the queue and takes the next scripted
        // answer, and returns 0 once the list is used up, so an unscripted test sees an empty
        // queue at once.
        merge().printQueueJobs = [this](const QString& queue) {
            m_queues << queue;
            return m_jobs.isEmpty() ? 0 : m_jobs.takeFirst();
        };
    }

    // Closes whatever the merge left open, then deletes every file in the temporary folder, so
    // copies such as modelo.doc0.doc cannot reach the next test. Subfolders are not deleted, so
    // the tests that use "saida" empty it themselves.
    void cleanup()
    {
        merge().CloseOfficeObjects();
        for (const QString& f : QDir(fx().temp.path()).entryList(QDir::Files))
            QFile::remove(fx().temp.filePath(f));
    }

    // When both suites are present, Word is chosen, and the double logs its creation followed by
    // "Quit 0": detection starts Word and quits it again. With no suite registered, detection
    // makes no calls at all.
    void detectsTheSuite_data()
    {
        QTest::addColumn<bool>("word");
        QTest::addColumn<bool>("openOffice");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("both: Word wins and is quit")
            << true << true << "WORD" << QStringList{"create Word.Application", "Quit 0"};
        QTest::newRow("OpenOffice only") << false << true << "OPENOFFICE"
                                         << QStringList{"create com.sun.star.ServiceManager"};
        QTest::newRow("none") << false << false << "NENHUM" << QStringList{};
    }

    // Uses a local registry, so the fixture's own registrations are not touched.
    void detectsTheSuite()
    {
        QFETCH(bool, word);
        QFETCH(bool, openOffice);
        AutomationRegistry registry;
        if (word)
            registerWordDouble(registry, m_log);
        if (openOffice)
            registerOpenOfficeDouble(registry, m_log);
        QFETCH(QString, kind);
        QCOMPARE(office::DetectOfficeSuite(registry), kind);
        QFETCH(QStringList, calls);
        QCOMPARE(m_log->calls, calls);
    }

    // LibreOffice registered with a program folder that does not exist must still be detected as
    // no suite.
    void detectionWithoutLibreOfficeAnswersNone()
    {
        AutomationRegistry registry;
        office::LibreOfficeOptions options;
        options.programDir = fx().temp.filePath(QStringLiteral("sem-office"));
        office::registerLibreOffice(registry, options);
        QCOMPARE(office::DetectOfficeSuite(registry), QStringLiteral("NENHUM"));
    }

    // Three orders give three opens of the same template. Copy n, except the last, is saved as the
    // template path plus n-1 and ".doc", so copies 1 and 2 become modelo.doc0.doc and
    // modelo.doc1.doc. The third copy stays in the template's own document, unsaved, so the file
    // on disk still holds the raw template.
    void wordPreviewNumbersTheCopies()
    {
        fx().readModel(Orders);
        merge().PreviewDocument(fx().window->B_Visualiza, Orders);

        QCOMPARE(fx().dialogs.texts(), QStringList{Done});
        QCOMPARE(fx().dialogs.shown[0].caption, ui::NoticeCaption);
        QCOMPARE(fx().dialogs.shown[0].icon, ui::Icon::Information);
        const QString modelo = path(QStringLiteral("modelo.doc"));
        QCOMPARE(callsStartingWith(QStringLiteral("Open ")), QStringList(3, QStringLiteral("Open ") + modelo));
        QCOMPARE(callsStartingWith(QStringLiteral("SaveAs ")),
                 (QStringList{"SaveAs " + modelo + "0.doc", "SaveAs " + modelo + "1.doc"}));
        // The first two calls come from detection. The merge then creates its own Word hidden,
        // opens the copies, and shows Word only as its last call.
        QCOMPARE(m_log->calls.mid(0, 6), (QStringList{"create Word.Application", "Quit 0", "create Word.Application",
                                                      "Visible 0", "Documents", "Open " + modelo}));
        QCOMPARE(m_log->calls.last(), QStringLiteral("Visible 1"));
        QCOMPARE(openTexts(), (QStringList{mergedOrder(1), mergedOrder(2), mergedOrder(3)}));
        QCOMPARE(MergeFixture::fileText(modelo + "0.doc"), mergedOrder(1));
        QCOMPARE(MergeFixture::fileText(modelo + "1.doc"), mergedOrder(2));
        QCOMPARE(MergeFixture::fileText(modelo), OrdersTemplate);
        QCOMPARE(m_log->docs[2]->path, modelo);
        // After a preview, Word and its three documents stay open for the user; cleanup closes
        // them.
        QVERIFY(merge().WordApp && merge().WordDocs && merge().WordDocs->size() == 3);
    }

    // OpenOffice loads the template as a file URL three times, into a new visible frame with
    // macros off. Each copy gets its own replace descriptor, and the first replacement runs with
    // word, case and regex matching off, which is why mixed-case tags are filled too.
    void openOfficePreviewLoadsVisibleCopies()
    {
        useSuite(QStringLiteral("OPENOFFICE"));
        fx().readModel(Orders);
        merge().PreviewDocument(fx().window->B_Visualiza, Orders);

        QCOMPARE(fx().dialogs.texts(), QStringList{Done});
        const QString url = QUrl::fromLocalFile(path(QStringLiteral("modelo.doc"))).toString();
        QCOMPARE(callsStartingWith(QStringLiteral("load ")),
                 QStringList(3, QStringLiteral("load %1 _blank 0 MacroExecutionMode=0").arg(url)));
        QCOMPARE(callsStartingWith(QStringLiteral("replaceAll ")).first(),
                 QStringLiteral("replaceAll <<ID_PEDIDO>> words=0 case=0 regex=0"));
        QCOMPARE(callsStartingWith(QStringLiteral("createReplaceDescriptor")).size(), 3);
        QCOMPARE(openTexts(), (QStringList{mergedOrder(1), mergedOrder(2), mergedOrder(3)}));
        // Nothing is disposed during a preview. The three copies are disposed only by
        // CloseOfficeObjects, in load order 0, 1, 2, which also clears the service manager,
        // desktop and document list.
        QVERIFY(callsStartingWith(QStringLiteral("dispose")).isEmpty());
        for (const auto& d : m_log->docs)
            QVERIFY(d->open && !d->hidden);

        merge().CloseOfficeObjects();
        QCOMPARE(callsStartingWith(QStringLiteral("dispose")), (QStringList{"dispose 0", "dispose 1", "dispose 2"}));
        QVERIFY(!merge().ServiceManager && !merge().Desktop && !merge().OODocs);
    }

    // Rows for each suite. With an empty master nothing is opened and the run still ends with
    // Done. The two masters number their copies on from one another. Only Word saves copies, and
    // it keeps just the file name of the Windows path stored for "dois.doc".
    void mergeEdgeCases_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("ultimo");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("savedAs");
        for (const char* kind : {"WORD", "OPENOFFICE"}) {
            const bool word = QByteArray(kind) == "WORD";
            QTest::addRow("%s: no queries, template unchanged", kind)
                << kind << int(NoQueries) << "3" << QStringList{OrdersTemplate} << QStringList{};
            QTest::addRow("%s: empty master, nothing opened", kind)
                << kind << int(Orders) << "0" << QStringList{} << QStringList{};
            QTest::addRow("%s: two masters numbered on", kind)
                << kind << int(TwoMasters) << "3" << QStringList{mergedOrder(1), mergedOrder(2), mergedOrder(3)}
                << (word ? QStringList{"dois.doc0.doc", "dois.doc1.doc"} : QStringList{});
            QTest::addRow("%s: value holding its own tag", kind)
                << kind << int(OwnTag) << "3"
                << QStringList{QStringLiteral("José da Silva Araújo <<NOME>>|José da Silva Araújo <<NOME>>")}
                << QStringList{};
        }
    }

    // Checks the texts, the saved copies and that the merge's own document list holds as many
    // documents as the double opened. After any preview here, the list of the chosen suite must
    // exist even when it is empty.
    void mergeEdgeCases()
    {
        QFETCH(QString, kind);
        QFETCH(int, model);
        useSuite(kind);
        QFETCH(QString, ultimo);
        setLast(ultimo);
        fx().readModel(model);
        merge().PreviewDocument(fx().window->B_Visualiza, model);

        QCOMPARE(fx().dialogs.texts(), QStringList{Done});
        QFETCH(QStringList, texts);
        QCOMPARE(openTexts(), texts);
        QStringList saved;
        for (const QString& c : callsStartingWith(QStringLiteral("SaveAs ")))
            saved << QFileInfo(c.mid(7)).fileName();
        QFETCH(QStringList, savedAs);
        QCOMPARE(saved, savedAs);
        const size_t docs = kind == u"WORD" ? merge().WordDocs->size() : merge().OODocs->size();
        QCOMPARE(docs, size_t(m_log->docs.size()));
    }

    // Only the last part of the stored name is kept, with both slash kinds taken as separators, so
    // every template lands directly in the temporary folder. A stored name with no file part, such
    // as "../", "..", or null, has no template path at all.
    void templateFileStaysInTheTemporaryFolder_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << QVariant("carta.odt") << "carta.odt";
        QTest::newRow("Windows folder") << QVariant("C:\\Modelos\\carta.doc") << "carta.doc";
        QTest::newRow("climbing out") << QVariant("../../etc/carta.docx") << "carta.docx";
        QTest::newRow("climbing out, backslashes") << QVariant("..\\..\\carta.doc") << "carta.doc";
        QTest::newRow("absolute") << QVariant("/etc/cron.d/carta") << "carta";
        QTest::newRow("only a folder") << QVariant("../") << "";
        QTest::newRow("dot dot") << QVariant("..") << "";
        QTest::newRow("null") << QVariant() << "";
    }

    // Writes the stored name into the NoQueries row before reading it. With no usable name,
    // TemplatePath must raise an error and the preview must show Word's model warning. Otherwise
    // the preview writes the template, unchanged, at that name in the temporary folder.
    void templateFileStaysInTheTemporaryFolder()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, file);
        MergeFixture::run(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET NOME_ARQUIVO = :1 WHERE ID_MODELO_DOCUMENTO = :2"),
                          {stored, int(NoQueries)});
        fx().readModel(NoQueries);
        if (file.isEmpty()) {
            QVERIFY(!errorOf([&] { merge().TemplatePath(); }).isEmpty());
            merge().PreviewDocument(fx().window->B_Visualiza, NoQueries);
            QCOMPARE(fx().dialogs.texts().first(), QStringLiteral("Não foi possível acessar o modelo do Microsoft Word.\r\n"
                                                                 "Verifique se existe layout do modelo cadastrado ou se o mesmo não está sendo visualizado!"));
        } else {
            QCOMPARE(merge().TemplatePath(), path(file));
            merge().PreviewDocument(fx().window->B_Visualiza, NoQueries);
            QCOMPARE(MergeFixture::fileText(path(file)), OrdersTemplate);
        }
        // Puts back the name the NoQueries rows of other tests rely on.
        MergeFixture::run(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET NOME_ARQUIVO = 'semconsulta.doc'"
                                         " WHERE ID_MODELO_DOCUMENTO = :1"),
                          {int(NoQueries)});
    }

    void theDefaultFolderIsTheUsersOwnUnderTheTemporaryFolder()
    {
        // chopped(1) drops the final character, so the QFileInfo names the folder itself. Its
        // parent must be the system temporary folder.
        const QFileInfo folder(TDocumentMerge::DefaultTempFolder().chopped(1));
        QCOMPARE(folder.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY(folder.isDir());
        // No group or other read or write bit may be set on the folder.
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // Repeated calls must give the same folder.
        QCOMPARE(TDocumentMerge::DefaultTempFolder(), TDocumentMerge::DefaultTempFolder());
    }

    // Tags the merge could not replace end the run with a warning that names them and their place.
    void leftoverTagsAreReported()
    {
        // In each of the three copies, the tags outside the locked section are filled and the two
        // inside are not. The warning counts the copies per tag and lists the tags in upper case
        // in name order, so "<<nome>>" is reported as <<NOME>>. Leftover tags turn the notice into
        // a warning.
        useSuite(QStringLiteral("OPENOFFICE"));
        fx().readModel(Locked);
        merge().PreviewDocument(fx().window->B_Visualiza, Locked);

        QCOMPARE(fx().dialogs.texts(),
                 QStringList{QStringLiteral("Processo Concluído!\r\n"
                                            "3 cópias ainda contêm <<CIDADE>> (seção protegida)\r\n"
                                            "3 cópias ainda contêm <<NOME>> (seção protegida)\r\n"
                                            "Confira essas cópias antes de usá-las e corrija o modelo: essas marcas "
                                            "não foram substituídas pelos valores.")});
        QCOMPARE(fx().dialogs.shown[0].icon, ui::Icon::Warning);
        QCOMPARE(openTexts().first(), QStringLiteral("José da Silva Araújo [[<<nome>> <<CIDADE>>]] SP"));
        QCOMPARE(callsStartingWith(QStringLiteral("beginMerge")).size(), 3);
        QCOMPARE(callsStartingWith(QStringLiteral("endMerge")).size(), 3);
        // LeftoverMessage still returns the text after the run, identical to what was shown.
        QCOMPARE(merge().LeftoverMessage(), fx().dialogs.texts().first());
    }

    // The empty kind registers no suite and gives an error icon; the other failures give warnings.
    // failCreateAfter 1 lets detection create the suite and fails the merge's own start, while -1
    // leaves creation working.
    void messages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("print");
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("failCreateAfter");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("icons");
        const QString wordModel = QStringLiteral("Não foi possível acessar o modelo do Microsoft Word.\r\n"
                                                 "Verifique se existe layout do modelo cadastrado ou se o mesmo não está sendo visualizado!");
        const QString ooModel = QStringLiteral("Não foi possível acessar o modelo do OpenOffice.\r\n"
                                               "Verifique se existe layout do modelo cadastrado ou se o mesmo não está sendo visualizado!");
        const QString wordStart = QStringLiteral("Não foi possível iniciar o Microsoft Word.\r\nVerifique se este software está instalado!");
        const QString ooStart = QStringLiteral("Não foi possível iniciar o OpenOffice.\r\nVerifique se este software está instalado!");
        const int warning = int(ui::Icon::Warning), error = int(ui::Icon::Error);
        QTest::newRow("no suite, preview") << "" << false << int(Orders) << -1 << QStringList{NoSuite} << QList<int>{error};
        QTest::newRow("no suite, print") << "" << true << int(Orders) << -1 << QStringList{NoSuite} << QList<int>{error};
        QTest::newRow("Word, no layout") << "WORD" << false << int(NoLayout) << -1 << QStringList{wordModel}
                                         << QList<int>{warning};
        QTest::newRow("OpenOffice, no layout") << "OPENOFFICE" << false << int(NoLayout) << -1
                                               << QStringList{ooModel} << QList<int>{warning};
        QTest::newRow("Word does not start") << "WORD" << false << int(Orders) << 1 << QStringList{wordStart}
                                             << QList<int>{warning};
        QTest::newRow("OpenOffice does not start") << "OPENOFFICE" << false << int(Orders) << 1
                                                   << QStringList{ooStart} << QList<int>{warning};
        QTest::newRow("OpenOffice does not start, print")
            << "OPENOFFICE" << true << int(Orders) << 1 << QStringList{ooStart} << QList<int>{warning};
    }

    // Every shown message is checked: information takes the notice caption and every other icon
    // the warning caption. None of these failures ever reaches the print dialog, print rows
    // included.
    void messages()
    {
        QFETCH(QString, kind);
        useSuite(kind);
        QFETCH(int, failCreateAfter);
        m_log->failCreateAfter = failCreateAfter;
        QFETCH(int, model);
        fx().readModel(model);
        QFETCH(bool, print);
        if (print)
            merge().PrintDocument(fx().window->B_Imprime, model);
        else
            merge().PreviewDocument(fx().window->B_Visualiza, model);
        QFETCH(QStringList, texts);
        QCOMPARE(fx().dialogs.texts(), texts);
        QList<int> shownIcons;
        for (const ScriptedDialogs::Shown& s : fx().dialogs.shown) {
            shownIcons << int(s.icon);
            QCOMPARE(s.caption, s.icon == ui::Icon::Information ? ui::NoticeCaption : ui::WarningCaption);
        }
        QFETCH(QList<int>, icons);
        QCOMPARE(shownIcons, icons);
        QCOMPARE(fx().dialogs.printDialogs, 0);
    }

    // A copy that fails to open stops the run: the user reads the failure alone, and a print
    // sends nothing and asks for no printer. A print opens the template once, before the dialog.
    void aCopyThatFailsToOpenStopsTheRun_data()
    {
        // A preview fails at the second copy, after one document opened. A print fails at the
        // template open it makes before the dialog, after none. So the count of opened documents
        // equals failOpenAt in both rows.
        QTest::addColumn<bool>("print");
        QTest::addColumn<int>("failOpenAt");
        QTest::newRow("preview") << false << 1;
        QTest::newRow("print") << true << 0;
    }

    void aCopyThatFailsToOpenStopsTheRun()
    {
        QFETCH(bool, print);
        QFETCH(int, failOpenAt);
        useSuite(QStringLiteral("OPENOFFICE"));
        m_log->failOpenAt = failOpenAt;
        fx().readModel(Orders);
        // Accepts the dialog if it were shown, so a zero count below proves the run stopped before
        // it. The script is cleared again afterwards.
        fx().dialogs.onPrint = [](QPrinter*) { return true; };
        if (print)
            merge().PrintDocument(fx().window->B_Imprime, Orders);
        else
            merge().PreviewDocument(fx().window->B_Visualiza, Orders);
        fx().dialogs.onPrint = {};
        QCOMPARE(fx().dialogs.texts().size(), 1);
        QVERIFY(fx().dialogs.texts().first().startsWith(QStringLiteral("Não foi possível acessar o modelo do OpenOffice.")));
        QCOMPARE(fx().dialogs.printDialogs, 0);
        QCOMPARE(m_log->docs.size(), failOpenAt);
        QVERIFY(callsStartingWith(QStringLiteral("print")).isEmpty());
    }

    // A hung office gets its own message, and the merge drops the service manager so the next run
    // starts a new office.
    void aHungOfficeIsReportedAsAHungOffice()
    {
        const QString dead = QStringLiteral("O LibreOffice parou de responder e foi encerrado.");
        useSuite(QStringLiteral("OPENOFFICE"));
        m_log->hung = true;
        m_log->failOpenAt = 1;
        fx().readModel(Orders);
        merge().PreviewDocument(fx().window->B_Visualiza, Orders);
        QCOMPARE(fx().dialogs.texts().size(), 1);
        QVERIFY2(fx().dialogs.texts().first().startsWith(dead), qPrintable(fx().dialogs.texts().first()));
        QVERIFY(!merge().ServiceManager);

        // While printing: the run stops there, with no "Processo Concluído!".
        fx().dialogs.shown.clear();
        // Opening works again, and the second copy's print fails. The log is not reset between the
        // two halves, so it already holds the document of the first half, and the template loaded
        // now is document 1. That is why the single recorded print reads "print 1": only the first
        // copy's print is logged before the run stops.
        m_log->failOpenAt = -1;
        m_log->failPrintAt = 1; // the second copy
        confirmPrint(QStringLiteral("fila_teste"), 1);
        merge().PrintDocument(fx().window->B_Imprime, Orders);
        QCOMPARE(fx().dialogs.texts().size(), 1);
        QVERIFY2(fx().dialogs.texts().first().startsWith(dead), qPrintable(fx().dialogs.texts().first()));
        QCOMPARE(callsStartingWith(QStringLiteral("print ")), QStringList{"print 1 CopyCount=1 Wait=true"});
    }

    void aMergeShowsItsProgressAndCanBeCancelled_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("Word") << QStringLiteral("WORD");
        QTest::newRow("OpenOffice") << QStringLiteral("OPENOFFICE");
    }

    // Preview of three orders: one progress text with a maximum of 3, one step per copy.
    void aMergeShowsItsProgressAndCanBeCancelled()
    {
        QFETCH(QString, kind);
        useSuite(kind);
        fx().readModel(Orders);
        merge().PreviewDocument(fx().window->B_Visualiza, Orders);
        QCOMPARE(fx().dialogs.progressTexts, QStringList{"Gerando os documentos no editor de textos..."});
        QCOMPARE(fx().dialogs.progressMaxima, QList<int>{3});
        QCOMPARE(m_log->docs.size(), 3);

        // "Cancelar" at the second copy: one document, and a print run prints nothing.
        m_log->docs.clear();
        fx().dialogs.shown.clear();
        // Cancelling at step 1 stops at the second copy, before the print dialog. So one document
        // is opened, nothing is printed, and no message is shown at all.
        fx().dialogs.cancelAtStep = 1;
        confirmPrint(QStringLiteral("fila_teste"), 1);
        merge().PrintDocument(fx().window->B_Imprime, Orders);
        QCOMPARE(m_log->docs.size(), 1);
        QCOMPARE(fx().dialogs.printDialogs, 0);
        QVERIFY(callsStartingWith(QStringLiteral("print")).isEmpty());
        QVERIFY(callsStartingWith(QStringLiteral("PrintOut")).isEmpty());
        QVERIFY(fx().dialogs.texts().isEmpty());
    }

    void wordPrintsEachDocumentAndWaitsForTheQueue()
    {
        // Two copies per document. The queue reports a job for the first two polls and is empty
        // after that, and all five scripted answers are consumed.
        confirmPrint(QStringLiteral("fila_teste"), 2);
        m_jobs = {1, 1, 0, 0, 0};
        fx().readModel(Orders);
        merge().PrintDocument(fx().window->B_Imprime, Orders);

        QCOMPARE(fx().dialogs.texts(), QStringList{Done});
        QCOMPARE(fx().dialogs.printDialogs, 1);
        const QString modelo = path(QStringLiteral("modelo.doc"));
        const qsizetype first = m_log->calls.indexOf(QStringLiteral("ActivePrinter fila_teste"));
        QVERIFY(first > 0);
        // The printer is set once, then each copy is printed with the count 2 and closed, and Word
        // is quit last. The third copy prints from the template path itself, so the template file
        // ends up holding order 3.
        QCOMPARE(m_log->calls.mid(first),
                 (QStringList{"ActivePrinter fila_teste", "PrintOut 1 2 " + modelo + "0.doc", "Close 1",
                              "PrintOut 1 2 " + modelo + "1.doc", "Close 1", "PrintOut 1 2 " + modelo, "Close 1",
                              "Quit 0"}));
        QVERIFY(!callsStartingWith(QStringLiteral("Visible 0")).isEmpty());
        QVERIFY(callsStartingWith(QStringLiteral("Visible 1")).isEmpty());
        // One wait per printed copy, and every poll asks about fila_teste.
        QCOMPARE(fx().dialogs.waitTexts.size(), 3);
        QCOMPARE(m_queues, QStringList(5, QStringLiteral("fila_teste")));
        QCOMPARE(MergeFixture::fileText(modelo), mergedOrder(3));
        QVERIFY(!merge().WordApp);
    }

    // The dialog is confirmed with zero copies, yet each print goes out with CopyCount=1.
    // failPrintAt 1 makes the printer refuse copy 2, so only copies 1 and 3 are printed and the
    // run ends with the failure message instead of Done.
    void openOfficePrintsHiddenCopies()
    {
        useSuite(QStringLiteral("OPENOFFICE"));
        confirmPrint(QStringLiteral("fila_teste"), 0);
        m_log->failPrintAt = 1;
        fx().readModel(Orders);
        merge().PrintDocument(fx().window->B_Imprime, Orders);

        // The copy the printer refused is named: no "Processo Concluído!" after a failure.
        QCOMPARE(fx().dialogs.texts(),
                 QStringList{"Não foi possível imprimir 1 de 3 cópias (cópia 2).\r\n"
                             "Verifique a impressora e imprima de novo essas cópias."});
        // The template is loaded once: each copy is merged into it, printed, and taken back out,
        // also after the copy that failed.
        const QString url = QUrl::fromLocalFile(path(QStringLiteral("modelo.doc"))).toString();
        // The template is loaded once, hidden, with macros off. Each copy that prints sets the
        // printer first and gets one wait.
        QCOMPARE(callsStartingWith(QStringLiteral("load ")),
                 QStringList{QStringLiteral("load %1 _blank 0 Hidden=true MacroExecutionMode=0").arg(url)});
        QCOMPARE(callsStartingWith(QStringLiteral("setPrinter")),
                 QStringList(2, QStringLiteral("setPrinter Name=fila_teste")));
        QCOMPARE(callsStartingWith(QStringLiteral("print ")), QStringList(2, "print 0 CopyCount=1 Wait=true"));
        QCOMPARE(m_log->printed, (QStringList{mergedOrder(1), mergedOrder(3)}));
        QCOMPARE(fx().dialogs.waitTexts.size(), 2);
        QCOMPARE(callsStartingWith(QStringLiteral("keep")), QStringList(2, "keep 0"));
        QCOMPARE(callsStartingWith(QStringLiteral("restore")), QStringList(2, "restore 0"));
        // The single template document is disposed at the end. The copy list is cleared, but the
        // service manager stays.
        QCOMPARE(callsStartingWith(QStringLiteral("dispose")), QStringList{"dispose 0"});
        // The copies are closed; the office stays for the next run.
        QVERIFY(merge().ServiceManager && !merge().OODocs);
    }

    // A template that does not come back whole after a copy is loaded again for each of the rest;
    // so is one the merge is told not to keep.
    void aTemplateThatDoesNotComeBackIsLoadedAgain_data()
    {
        // With restoreFails, the template is kept once, fails to come back, and is then loaded for
        // each remaining copy. With KeepTemplate off, nothing is kept and every copy loads its
        // own. Either way there are three loads and three disposes.
        QTest::addColumn<bool>("restoreFails");
        QTest::addColumn<QStringList>("keeps");
        QTest::newRow("does not come back") << true << QStringList{"keep 0"};
        QTest::newRow("not kept") << false << QStringList{};
    }

    void aTemplateThatDoesNotComeBackIsLoadedAgain()
    {
        QFETCH(bool, restoreFails);
        useSuite(QStringLiteral("OPENOFFICE"));
        confirmPrint(QStringLiteral("fila_teste"), 1);
        m_log->restoreFails = restoreFails;
        merge().KeepTemplate = restoreFails;
        fx().readModel(Orders);
        merge().PrintDocument(fx().window->B_Imprime, Orders);
        // Puts back true, the value the other tests run with.
        merge().KeepTemplate = true;
        QCOMPARE(fx().dialogs.texts(), QStringList{Done});
        QCOMPARE(m_log->printed, (QStringList{mergedOrder(1), mergedOrder(2), mergedOrder(3)}));
        QCOMPARE(callsStartingWith(QStringLiteral("load ")).size(), 3);
        QFETCH(QStringList, keeps);
        QCOMPARE(callsStartingWith(QStringLiteral("keep")), keeps);
        QCOMPARE(callsStartingWith(QStringLiteral("dispose")), (QStringList{"dispose 0", "dispose 1", "dispose 2"}));
        for (const auto& d : m_log->docs)
            QVERIFY(!d->open);
    }

    // Cancelling the first wait stops after the first copy, with no message. A timeout sends the
    // remaining copies without further waits and still ends with Done.
    void printWaitEnds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<ui::WaitResult>>("answers");
        QTest::addColumn<int>("printed");
        QTest::addColumn<int>("waits");
        QTest::addColumn<QStringList>("texts");
        for (const char* kind : {"WORD", "OPENOFFICE"}) {
            QTest::addRow("%s: cancelled in the first wait", kind)
                << kind << QList<ui::WaitResult>{ui::WaitResult::Cancelled} << 1 << 1 << QStringList{};
            QTest::addRow("%s: timed out, the rest sent without waiting", kind)
                << kind << QList<ui::WaitResult>{ui::WaitResult::TimedOut} << 3 << 1 << QStringList{Done};
        }
    }

    void printWaitEnds()
    {
        QFETCH(QString, kind);
        useSuite(kind);
        confirmPrint(QStringLiteral("fila_teste"), 1);
        QFETCH(QList<ui::WaitResult>, answers);
        fx().dialogs.waitAnswers = answers;
        fx().readModel(Orders);
        merge().PrintDocument(fx().window->B_Imprime, Orders);
        // Word logs its prints as "PrintOut" and the OpenOffice double as "print ".
        const QString printCall = kind == u"WORD" ? QStringLiteral("PrintOut ") : QStringLiteral("print ");
        QFETCH(int, printed);
        QCOMPARE(callsStartingWith(printCall).size(), printed);
        QFETCH(int, waits);
        QCOMPARE(fx().dialogs.waitTexts.size(), waits);
        QFETCH(QStringList, texts);
        QCOMPARE(fx().dialogs.texts(), texts);
        // Word is quit; OpenOffice's copies are closed and the office stays for the next run.
        QVERIFY(!merge().WordApp && !merge().WordDocs && !merge().OODocs);
        // Only OpenOffice keeps its service manager, and it disposes exactly the documents the
        // double opened.
        QCOMPARE(bool(merge().ServiceManager), kind == u"OPENOFFICE");
        if (kind == u"OPENOFFICE")
            QCOMPARE(callsStartingWith(QStringLiteral("dispose")).size(), m_log->docs.size());
    }

    // The queue always reports one job. With a 20 ms limit, the first wait times out, the other
    // copies go out without waiting, and the run still ends with Done.
    void aQueueThatNeverEmptiesDoesNotHang()
    {
        confirmPrint(QStringLiteral("fila_teste"), 1);
        merge().PrintWaitLimitMs = 20;
        merge().printQueueJobs = [](const QString&) { return 1; };
        fx().readModel(Orders);
        merge().PrintDocument(fx().window->B_Imprime, Orders);
        QCOMPARE(callsStartingWith(QStringLiteral("PrintOut ")).size(), 3);
        QCOMPARE(fx().dialogs.waitTexts.size(), 1);
        QCOMPARE(fx().dialogs.texts(), QStringList{Done});
    }

    // In the names, "{n}" becomes the copy number. failStoreAt 1 makes copy 2 fail to store. With
    // a single file, that leaves no file at all; with one file per copy, the others are kept. The
    // expected texts hold %TARGET% and %FIRST%, which the test fills with the chosen path and with
    // the path of copy 1.
    void printToFileWritesPdf_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QStringList>("files");  // file -> the copies it holds, "a.pdf=1 2 3"
        QTest::addColumn<QString>("says");
        const QString failed = QStringLiteral("Não foi possível imprimir 1 de 3 cópias (cópia 2).\r\n");
        for (const char* kind : {"WORD", "OPENOFFICE"}) {
            QTest::addRow("%s: one file", kind) << kind << "todas.pdf" << -1 << QStringList{"todas.pdf=1 2 3"} << Done;
            QTest::addRow("%s: one per copy", kind)
                << kind << "copia-{n}.pdf" << -1 << QStringList{"copia-1.pdf=1", "copia-2.pdf=2", "copia-3.pdf=3"}
                << Done;
        }
        QTest::newRow("OPENOFFICE: a copy fails, no file")
            << "OPENOFFICE" << "todas.pdf" << 1 << QStringList{}
            << failed + "O arquivo %TARGET% não foi gravado. Verifique a pasta escolhida e imprima de novo.";
        // A folder that takes no file: said once, with the cause, for the first copy.
        QTest::newRow("WORD: no folder for the copies")
            << "WORD" << "nao-existe/copia-{n}.pdf" << -1 << QStringList{}
            << "Não foi possível gravar o arquivo %FIRST%: a pasta não existe. Crie a pasta ou escolha outra.\r\n"
               "0 de 3 cópias foram gravadas.";
        QTest::newRow("OPENOFFICE: a copy fails, the others written")
            << "OPENOFFICE" << "copia-{n}.pdf" << 1 << QStringList{"copia-1.pdf=1", "copia-3.pdf=3"}
            << failed + "As outras cópias foram gravadas. Verifique se a pasta de %TARGET% permite gravar e imprima de novo.";
    }

    // "Print to file" in the print dialog: PDF files, not the printer.
    void printToFileWritesPdf()
    {
        // The output folder is recreated empty for each row. Setting an output file name in the
        // dialog turns the print into files, so neither suite may issue a printer call.
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(int, failAt);
        useSuite(kind);
        m_log->failStoreAt = failAt;
        QDir out(path(QStringLiteral("saida")));
        out.removeRecursively();
        QVERIFY(out.mkpath(QStringLiteral(".")));
        const QString target = out.filePath(name);
        fx().dialogs.onPrint = [target](QPrinter* p) {
            p->setOutputFileName(target);
            return true;
        };
        fx().readModel(Orders);
        merge().PrintDocument(fx().window->B_Imprime, Orders);

        QFETCH(QString, says);
        // replace changes says in place. The copy of target keeps "{n}" in target for the checks
        // below, while %FIRST% gets the name of copy 1.
        QCOMPARE(fx().dialogs.texts(), QStringList{says.replace(QStringLiteral("%TARGET%"), target)
                                                       .replace(QStringLiteral("%FIRST%"),
                                                                QString(target).replace(QStringLiteral("{n}"), QStringLiteral("1")))});
        QVERIFY(callsStartingWith(QStringLiteral("PrintOut")).isEmpty());
        QVERIFY(callsStartingWith(QStringLiteral("print ")).isEmpty());
        QFETCH(QStringList, files);
        QStringList found;
        for (const QString& f : files) {
            const QString file = f.section(u'=', 0, 0);
            QStringList copies;
            for (const QString& page : pdfPages(out.filePath(file))) {
                // Each page is matched by its "Pedido N de" line, and a page with no match is kept
                // whole so a failure shows its text. The pattern takes one digit, enough for
                // copies 1 to 3.
                const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pedido (\\d) de")).match(page);
                copies << (m.hasMatch() ? m.captured(1) : page);
            }
            QCOMPARE(file + u'=' + copies.join(u' '), f);
        }
        // Nothing else is left in the folder: no partial copy.
        QStringList expected;
        for (const QString& f : files)
            expected << f.section(u'=', 0, 0);
        // The files in the folder, sorted by name, must be exactly the expected ones, so a failed
        // copy leaves no partial file. The rows list their files already in name order.
        QCOMPARE(out.entryList(QDir::Files, QDir::Name), expected);
        m_log->failStoreAt = -1;
    }

    void printToFileOnAFullDisk_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"WORD", "OPENOFFICE"})
            QTest::newRow(kind) << kind;
    }

    // "Print to file" into a full disk: one message with the cause, no file, nothing half-written.
    void printToFileOnAFullDisk()
    {
        QFETCH(QString, kind);
        useSuite(kind);
        // If the small disk cannot be set up, the test fails with its reason instead of running on
        // a normal disk.
        SmallDisk disk(64, true);
        QVERIFY2(disk.ready(), qPrintable(disk.error()));
        const QString target = QDir(disk.path()).filePath(QStringLiteral("copia-{n}.pdf"));
        fx().dialogs.onPrint = [target](QPrinter* p) {
            p->setOutputFileName(target);
            return true;
        };
        fx().readModel(Orders);
        merge().PrintDocument(fx().window->B_Imprime, Orders);
        // One message names copy 1's file and the disk's cause, and says no copy was written.
        QCOMPARE(fx().dialogs.texts(),
                 QStringList{QStringLiteral("Não foi possível gravar o arquivo %1: %2. Libere espaço no disco ou escolha "
                                            "outro lugar e tente de novo.\r\n0 de 3 cópias foram gravadas.")
                                 .arg(QString(target).replace(QStringLiteral("{n}"), QStringLiteral("1")), disk.cause())});
        // Hidden entries are listed too, so no temporary or partial file may remain on the disk.
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // A cancelled dialog ends the run silently. With an empty master, the dialog is confirmed and
    // the run ends with Done, whether it goes to a printer or to a file.
    void printDialogCancelledOrNothingToPrint_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("ultimo");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("toFile");
        for (const char* kind : {"WORD", "OPENOFFICE"}) {
            QTest::addRow("%s: dialog cancelled", kind) << kind << false << "3" << QStringList{} << false;
            QTest::addRow("%s: empty master", kind) << kind << true << "0" << QStringList{Done} << false;
            QTest::addRow("%s: empty master, to a file", kind) << kind << true << "0" << QStringList{Done} << true;
        }
    }

    // The dialog is shown exactly once in every row, even when the master is empty. In the cancel
    // row, onPrint stays null as init left it.
    void printDialogCancelledOrNothingToPrint()
    {
        QFETCH(QString, kind);
        useSuite(kind);
        QFETCH(bool, confirm);
        QFETCH(bool, toFile);
        QDir out(path(QStringLiteral("saida")));
        out.removeRecursively();
        QVERIFY(out.mkpath(QStringLiteral(".")));
        if (toFile) {
            fx().dialogs.onPrint = [target = out.filePath(QStringLiteral("todas.pdf"))](QPrinter* p) {
                p->setOutputFileName(target);
                return true;
            };
        } else if (confirm) {
            confirmPrint(QStringLiteral("fila_teste"), 1);
        }
        QFETCH(QString, ultimo);
        setLast(ultimo);
        fx().readModel(Orders);
        merge().PrintDocument(fx().window->B_Imprime, Orders);
        QCOMPARE(fx().dialogs.printDialogs, 1);
        QVERIFY(callsStartingWith(QStringLiteral("PrintOut")).isEmpty());
        QVERIFY(callsStartingWith(QStringLiteral("print ")).isEmpty());
        QFETCH(QStringList, texts);
        QCOMPARE(fx().dialogs.texts(), texts);
        // Every document opened for the run must be closed afterwards, and nothing may be written
        // to the output folder.
        for (const auto& d : m_log->docs)
            QVERIFY(!d->open);
        QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // A null shows as empty whatever the type. Text is never reformatted. A midnight date shows
    // only dd/MM/yyyy, and any other time adds HH:mm:ss. Numbers use a decimal comma with no
    // trailing zeros and no exponent, so 0.1 + 0.2 shows as "0,3" and negative zero as "0". A
    // number of unknown type is formatted like a float.
    void tagValues_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        using T = data::FieldType;
        QTest::newRow("null") << int(T::Float) << QVariant() << "";
        QTest::newRow("null text") << int(T::String) << QVariant(QMetaType::fromType<QString>()) << "";
        QTest::newRow("text stays as it is") << int(T::String) << QVariant("1.5 e 01/02") << "1.5 e 01/02";
        QTest::newRow("date") << int(T::DateTime) << QVariant(QDateTime(QDate(2024, 2, 8), QTime(0, 0))) << "08/02/2024";
        QTest::newRow("date and time") << int(T::DateTime) << QVariant(QDateTime(QDate(2026, 1, 8), QTime(9, 5, 3)))
                                       << "08/01/2026 09:05:03";
        QTest::newRow("whole number") << int(T::Float) << QVariant(25000.0) << "25000";
        QTest::newRow("decimal comma") << int(T::Float) << QVariant(1234.5) << "1234,5";
        QTest::newRow("sum noise") << int(T::Float) << QVariant(0.1 + 0.2) << "0,3";
        QTest::newRow("negative") << int(T::Float) << QVariant(-0.25) << "-0,25";
        QTest::newRow("negative zero") << int(T::Float) << QVariant(-0.0) << "0";
        QTest::newRow("small") << int(T::Float) << QVariant(0.000125) << "0,000125";
        QTest::newRow("integer") << int(T::Integer) << QVariant(42) << "42";
        QTest::newRow("untyped number") << int(T::Unknown) << QVariant(2.5) << "2,5";
    }

    // TagValue is static, so only a field with a name and a type is needed to check each
    // conversion.
    void tagValues()
    {
        data::Field field;
        field.name = QStringLiteral("X");
        QFETCH(int, type);
        field.type = data::FieldType(type);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(TDocumentMerge::TagValue(field, value), text);
    }
};

// QTEST_MAIN creates the application and runs the private slots in order. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstMerge)
#include "tst_merge.moc"
