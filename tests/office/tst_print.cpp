// Printing merged copies through a real LibreOffice to a CUPS queue of the test's own.
#include "MergeFixture.h"
#include "OfficeTestSupport.h"

#include "office/LibreOffice.h"
#include "office/PrintQueue.h"

#include <QDeadlineTimer>
#include <QtTest>

namespace {

const QString Queue = QStringLiteral("zekta_fila");
// The model id under which the letter template, its query and its parameter are registered here,
// and which every test reads back with readModel.
constexpr int Carta = 30;

} // namespace

// The CUPS server and its queue are set up before the fixture and its office. cleanupTestCase
// takes them down in the reverse order.
class TstPrint : public QObject {
    Q_OBJECT
    std::unique_ptr<CupsServer> m_cups;
    // The fixture is reset on its own in cleanupTestCase, while m_cups is still alive, so the
    // office is gone before the server is stopped.
    std::unique_ptr<MergeFixture> m_fx;

    MergeFixture& fx() { return *m_fx; }
    // Dereferences the fixture's merge object. It is only valid between initTestCase and
    // cleanupTestCase.
    TDocumentMerge& merge() { return *m_fx->merge; }

private slots:
    void initTestCase()
    {
        // The queue exists before Qt's printer list and the office are first asked.
        m_cups = std::make_unique<CupsServer>();
        QString error;
        // If the server fails to start, the whole test case stops here and shows the server's
        // error text.
        QVERIFY2(m_cups->start(&error), qPrintable(error));
        QVERIFY(m_cups->addQueue(Queue));

        m_fx = std::make_unique<MergeFixture>();
        office::LibreOfficeOptions options;
        // Headless, so the office runs without a display.
        options.alwaysHeadless = true;
        office::registerLibreOffice(fx().registry, options);
        // The ULTIMO control and the ULTIMO parameter of model Carta (added below) both carry the
        // value 3. Each print and preview test here expects three copies.
        fx().controls.edit(QStringLiteral("ULTIMO"), QStringLiteral("3"), 1);
        fx().addModel(Carta, QStringLiteral("carta_cliente.odt"), MergeFixture::resource(QStringLiteral("carta_cliente.odt")));
        // Query 300, named PEDIDO, runs OrdersSql for model Carta.
        fx().addQuery(300, Carta, QStringLiteral("PEDIDO"), OrdersSql);
        fx().addParam(300, Carta, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"), QStringLiteral("3"), 1);
        // Stands in for the print dialog. Clearing the output file name sends the job to the
        // printer instead of a file. The lambda then reports whether the QPrinter accepted the
        // test's queue name.
        fx().dialogs.onPrint = [](QPrinter* p) {
            p->setOutputFileName(QString());
            p->setPrinterName(Queue);
            p->setCopyCount(1);
            return p->printerName() == Queue;
        };
    }

    void cleanupTestCase()
    {
        // The fixture goes first so its office is shut down. The check then proves that no office
        // process started by this test is left behind.
        m_fx.reset();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
        m_cups.reset();
    }

    void init()
    {
        // Each test compares only the messages and waits it caused itself.
        fx().dialogs.shown.clear();
        fx().dialogs.waitTexts.clear();
        fx().dialogs.waitAnswers.clear();
    }

    // Sets the printer through the office's own document API and reads it back from the Name
    // property. Unknown and empty names must raise an error.
    void theOfficeReportsTheChosenPrinter()
    {
        auto manager = std::dynamic_pointer_cast<office::OOServiceManager>(
            fx().registry.CreateOleObject(office::OpenOfficeClassName));
        auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
        // The template is written to a file because loadComponentFromURL opens a URL, not bytes.
        QFile f(fx().temp.filePath(QStringLiteral("carta.odt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(MergeFixture::resource(QStringLiteral("carta_cliente.odt")));
        f.close();
        auto doc = desktop->loadComponentFromURL(QUrl::fromLocalFile(f.fileName()).toString(), QStringLiteral("_blank"),
                                                 0, {{QStringLiteral("Hidden"), true}});
        doc->setPrinter({{QStringLiteral("Name"), Queue}});
        QString name;
        // getPrinter gives a list of name/value pairs, and only the one named "Name" is kept.
        for (const office::PropertyValue& p : doc->getPrinter()) {
            if (p.Name == u"Name")
                name = p.Value.toString();
        }
        QCOMPARE(name, Queue);
        // Both a queue that does not exist and an empty name must produce a non-empty error text.
        for (const QString& unknown : {QStringLiteral("fila_que_nao_existe"), QString()})
            QVERIFY(!errorOf([&] { doc->setPrinter({{QStringLiteral("Name"), unknown}}); }).isEmpty());
        doc->dispose();
    }

    void oneJobPerDocumentAndTheWaitSeesTheQueueDrain()
    {
        // Counts jobs from earlier tests so that only this run's three are compared.
        const int before = m_cups->completedJobs(Queue);
        fx().readModel(Carta);
        merge().PrintDocument(fx().window->B_Imprime, Carta);

        QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
        // The wait dialog text is recorded three times in this run.
        QCOMPARE(fx().dialogs.waitTexts.size(), 3);
        // No pending job is left once PrintDocument returns, so the waits saw the queue empty.
        QCOMPARE(merge().PendingPrintJobs(), 0);
        QCOMPARE(m_cups->completedJobs(Queue) - before, 3);
        // Each job is its own copy, merged when it was printed: no tag left, no two alike.
        QStringList printed;
        // The last three job files on the server are the ones this run sent.
        for (const QString& job : m_cups->jobFiles().mid(m_cups->jobFiles().size() - 3)) {
            printed << pdfLayoutText(job);
            QVERIFY2(printed.last().contains(QStringLiteral("Prezado(a)")), qPrintable(printed.last()));
            QVERIFY2(!printed.last().contains(QStringLiteral("<<")), qPrintable(printed.last()));
        }
        // removeDuplicates returns how many entries it dropped, so 0 means the three printed texts
        // all differ.
        QCOMPARE(printed.removeDuplicates(), 0);
        // The printed copies are closed; the office stays for the next run until the merge's
        // objects are closed.
        QVERIFY(!merge().OODocs);
        // The cast reaches processId, which shows that the office started by the merge is still
        // running.
        auto* manager = dynamic_cast<office::LibreOfficeServiceManager*>(merge().ServiceManager.get());
        QVERIFY(manager && officeProcessesOfThisTest().contains(manager->processId()));
        // Closing the merge's office objects is what ends the office process.
        merge().CloseOfficeObjects();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    // A print merges every copy into the template loaded once; each copy is the one a fresh load
    // of the template gives (the preview's, which opens each copy anew).
    void copiesFromTheLoadedTemplateAreTheFreshlyLoadedCopies()
    {
        const QDir out(fx().temp.filePath(QStringLiteral("pdf")));
        // Starts from an empty folder so no PDF from an earlier run can be compared.
        QVERIFY(QDir(out).removeRecursively() && out.mkpath(QStringLiteral(".")));
        fx().readModel(Carta);
        // The preview opens each copy anew, giving the three reference documents.
        merge().PreviewDocument(fx().window->B_Visualiza, Carta);
        QVERIFY(merge().OODocs && merge().OODocs->size() == 3);
        // {n} numbers the exports, giving nova-1.pdf to nova-3.pdf.
        merge().ExportOpenOfficeDocuments(out.filePath(QStringLiteral("nova-{n}.pdf")));
        merge().CloseOfficeObjects();

        // Saves the queue handler and swaps in one that prints to numbered PDF files. The handler
        // is put back right after the print, before any check can return early, so later tests
        // print to the queue again.
        const auto onPrint = fx().dialogs.onPrint;
        fx().dialogs.onPrint = [&](QPrinter* p) {
            p->setOutputFileName(out.filePath(QStringLiteral("mantido-{n}.pdf")));
            return true;
        };
        fx().dialogs.shown.clear();
        fx().readModel(Carta);
        merge().PrintDocument(fx().window->B_Imprime, Carta);
        fx().dialogs.onPrint = onPrint;
        QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
        QStringList texts;
        for (int n = 1; n <= 3; ++n) {
            const QString kept = pdfLayoutText(out.filePath(QStringLiteral("mantido-%1.pdf").arg(n)));
            QVERIFY(!kept.isEmpty());
            // Copy n printed from the loaded template must read exactly like copy n from the
            // preview.
            QCOMPARE(kept, pdfLayoutText(out.filePath(QStringLiteral("nova-%1.pdf").arg(n))));
            texts << kept;
        }
        QCOMPARE(texts.removeDuplicates(), 0);
        QVERIFY(!merge().OODocs);
        merge().CloseOfficeObjects();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    void pendingJobsOfAStoppedQueueDrainOnceItRuns()
    {
        // A disabled queue keeps the jobs without printing them.
        QVERIFY(m_cups->setEnabled(Queue, false));
        fx().dialogs.waitAnswers = {ui::WaitResult::TimedOut}; // the stopped queue is not waited for
        const int before = m_cups->completedJobs(Queue);
        fx().readModel(Carta);
        merge().PrintDocument(fx().window->B_Imprime, Carta);
        QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
        // All three jobs are still waiting on the disabled queue.
        QCOMPARE(merge().PendingPrintJobs(), 3);
        // A queue name the server does not know counts as having no active jobs.
        QCOMPARE(office::ActivePrintJobs(QStringLiteral("fila_que_nao_existe")), 0);

        QVERIFY(m_cups->setEnabled(Queue, true));
        // The qualified name calls DialogService's own wait, not an override in the scripted
        // dialogs. The lambda is the condition that the wait checks for.
        const ui::WaitResult drained = fx().dialogs.DialogService::wait(
            nullptr, QString(), QString(), 100, 60000, [&] { return merge().PendingPrintJobs() == 0; });
        QCOMPARE(drained, ui::WaitResult::Done);
        QCOMPARE(m_cups->completedJobs(Queue) - before, 3);
    }
};

// Generates main for this test class. The moc include supplies the Q_OBJECT code.
QTEST_MAIN(TstPrint)
#include "tst_print.moc"
