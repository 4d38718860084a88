// The template batch through real headless offices: each format written and read back, the
// combined PDF in row order, two offices giving what one gives, an office killed mid-run or hung
// while starting, a stop mid-run, an output folder that cannot be written, templates that link
// to the network and templates that carry macros.
#include "OfficeTestSupport.h"

#include "office/LibreOffice.h"
#include "production/TemplateBatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <mutex>
#include <set>

namespace {

// The three placeholders the batch replaces, in the same order as the values from rowValues; the
// template built in initTestCase carries all three.
const QStringList Tags{QStringLiteral("<<NOME>>"), QStringLiteral("<<CIDADE>>"), QStringLiteral("<<VALOR>>")};

// The values of row n (from 1): a name no other row's name contains.
QStringList rowValues(int n)
{
    // The row number sits between "Ação " and "-fim", so "Cliente Ação 1-fim" is not a substring
    // of "Cliente Ação 10-fim", and a text check for one row cannot match another row. Row 3 gives
    // ("Cliente Ação 3-fim", "São Paulo", "300,50"). The accented letters mean each check also
    // needs non-ASCII text to come through intact.
    return {QStringLiteral("Cliente Ação %1-fim").arg(n), QStringLiteral("São Paulo"),
            QStringLiteral("%1,50").arg(n * 100)};
}

// Waits up to 60 s and then returns whatever the program wrote to standard output, decoded as
// UTF-8. If the program did not finish in time, that output may be partial; if it could not start,
// it is empty.
QString outputOf(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the "Pages:" line of pdfinfo. It returns -1 when that line is absent, for example when the
// file is not a PDF, so a comparison with a row count fails instead of passing.
int pdfPages(const QString& path)
{
    const QString info = outputOf(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Giving the same page to -f and -l extracts only that page, and "-" sends the text to standard
// output instead of a file.
QString pdfPageText(const QString& path, int page)
{
    return outputOf(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                  QString::number(page), path, QStringLiteral("-")});
}

// Every entry of a folder, hidden ones too.
QStringList entries(const QString& dir)
{
    // Hidden and system entries are included so that a stray lock or temporary file makes a
    // comparison fail. The list is sorted so it can be compared with a sorted expected list
    // whatever the folder's order.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// The batch runs against real headless LibreOffice instances that it starts itself. This test
// object keeps a separate office in m_registry to build the template and to read produced files
// back, so checking results never goes through the offices under test.
class TstTemplateBatch : public QObject {
    Q_OBJECT
    QTemporaryDir m_temp;
    // The ODT template built once in initTestCase; options() points every run at it unless a test
    // sets templatePath to another file.
    QString m_template;
    office::AutomationRegistry m_registry; // the test's own office, which reads files back
    // Created on the first call to reader() and released in cleanupTestCase.
    std::shared_ptr<office::OODesktop> m_reader;

    // The first call creates the service manager through the registry and asks it for the desktop;
    // every later call returns the same desktop.
    std::shared_ptr<office::OODesktop> reader()
    {
        if (!m_reader) {
            auto manager = std::dynamic_pointer_cast<office::OOServiceManager>(
                m_registry.CreateOleObject(office::OpenOfficeClassName));
            m_reader = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
        }
        return m_reader;
    }

    // The text of a produced file: the office's plain text for writer files, pdftotext for PDF.
    QString textOf(const QString& path)
    {
        // A PDF is read whole with pdftotext. Any other format is opened hidden in the reader
        // office and turned into text by documentText, with lido.txt in the test's temporary
        // folder as scratch. The document is disposed afterwards, so repeated checks do not leave
        // documents open in the reader.
        if (path.endsWith(QLatin1String(".pdf")))
            return outputOf(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        auto doc = reader()->loadComponentFromURL(office::fileUrl(path), QStringLiteral("_blank"), 0,
                                                  {{QStringLiteral("Hidden"), true}});
        const QString text = documentText(*doc, m_temp.filePath(QStringLiteral("lido.txt")));
        doc->dispose();
        return text;
    }

    // Base options shared by the tests: the built template, the three tags, the output format and
    // the number of offices (jobs). Tests change further fields on the returned copy.
    TemplateBatchOptions options(const QString& format, int jobs)
    {
        TemplateBatchOptions o;
        o.templatePath = m_template;
        o.tags = Tags;
        o.format = format;
        o.jobs = jobs;
        return o;
    }

    // One TemplateCopy for each row from 1 to rows, holding that row's values and the path
    // dir/carta-n.format. For example, dir "/t", n 2 and "pdf" give "/t/carta-2.pdf". An empty dir
    // gives empty output paths, which the combined-PDF tests use when copies go only into
    // combinedPath.
    static std::vector<TemplateCopy> copiesInto(const QString& dir, int rows, const QString& format)
    {
        std::vector<TemplateCopy> copies;
        for (int n = 1; n <= rows; ++n)
            copies.push_back({rowValues(n), dir.isEmpty() ? QString() : QStringLiteral("%1/carta-%2.%3").arg(dir).arg(n).arg(format)});
        return copies;
    }

    // Each file present is a whole copy of its own row: every value in its text, no tag left.
    void verifyFilesOfRows(const QString& dir, const QString& format, int rows)
    {
        // Rows without a file are not an error here; only the files present are checked. That lets
        // stopped() use this on partial output, and callers check the file count on their own.
        for (const QString& name : entries(dir)) {
            // Anything not named exactly carta-<n>.<format>, such as a partial or temporary file,
            // fails the check on the next line.
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^carta-(\\d+)\\.%1$").arg(format)).match(name);
            QVERIFY2(m.hasMatch(), qPrintable(name));
            const int n = m.captured(1).toInt();
            // The row number taken from the name must be in 1..rows, so a file for a row that was
            // never planned fails.
            QVERIFY(n >= 1 && n <= rows);
            const QString text = textOf(QDir(dir).filePath(name));
            for (const QString& value : rowValues(n))
                QVERIFY2(text.contains(value), qPrintable(name + QStringLiteral(": ") + text));
            // A remaining "<<" means some tag was not replaced.
            QVERIFY2(!text.contains(QLatin1String("<<")), qPrintable(text));
        }
    }

private slots:
    void initTestCase()
    {
        // Without an installed LibreOffice the whole test case fails here instead of in each test.
        QVERIFY(office::libreOfficeInstalled());
        office::LibreOfficeOptions o;
        o.alwaysHeadless = true;
        office::registerLibreOffice(m_registry, o);
        // The template: a short letter the office makes into ODF.
        const QString html = m_temp.filePath(QStringLiteral("carta.html"));
        {
            QFile f(html);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // &lt;&lt; in the HTML makes the text read as a literal "<<CIDADE>>", so the template
            // holds the tags as plain text.
            f.write("<html><body><p>&lt;&lt;CIDADE&gt;&gt;, 12/12/2026</p><p>Prezado(a) &lt;&lt;NOME&gt;&gt;,</p>"
                    "<p>Confirmamos o valor de R$ &lt;&lt;VALOR&gt;&gt;.</p></body></html>");
        }
        m_template = m_temp.filePath(QStringLiteral("carta.odt"));
        // The HTML (StarWriter) filter loads the HTML as a Writer text document. Storing it with
        // writer8 then produces the ODT template.
        auto doc = reader()->loadComponentFromURL(office::fileUrl(html), QStringLiteral("_blank"), 0,
                                                  {{QStringLiteral("Hidden"), true},
                                                   {QStringLiteral("FilterName"), QStringLiteral("HTML (StarWriter)")}});
        doc->storeToURL(office::fileUrl(m_template), {{QStringLiteral("FilterName"), QStringLiteral("writer8")}});
        doc->dispose();
        QVERIFY(QFileInfo::exists(m_template));
    }

    // Drops the reader desktop at the end of the test case, before the test object and its
    // registry are destroyed.
    void cleanupTestCase() { m_reader.reset(); }

    void formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("jobs");
        // Each format runs once with one office; doc and pdf run again with two offices, so
        // parallel workers are covered for a writer format and for PDF.
        QTest::newRow("odt") << "odt" << 1;
        QTest::newRow("docx") << "docx" << 1;
        QTest::newRow("doc") << "doc" << 1;
        QTest::newRow("pdf") << "pdf" << 1;
        QTest::newRow("doc, two offices") << "doc" << 2;
        QTest::newRow("pdf, two offices") << "pdf" << 2;
    }

    // Each copy in its own file under its final name, with its row's values; nothing else left.
    void formats()
    {
        QFETCH(QString, format);
        QFETCH(int, jobs);
        QTemporaryDir out;
        const int rows = 5;
        // run reads this flag by reference; the tests here only set it from the progress callback,
        // in stopped().
        std::atomic_bool stop = false;
        QList<int> progress;
        TemplateBatch batch(options(format, jobs));
        const TemplateBatchResult r = batch.run(copiesInto(out.path(), rows, format), stop,
                                                [&](int done, int total) { progress << done * 100 + total; });
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
        QCOMPARE(r.produced, rows);
        QCOMPARE(r.total, rows);
        QVERIFY(!r.stopped);
        QCOMPARE(r.restarts, 0);
        QVERIFY(r.leftovers.empty());
        QList<int> eachCopy; // done/total once per copy
        for (int n = 1; n <= rows; ++n)
            eachCopy << n * 100 + rows;
        // Exactly one report per copy, with done rising by one: 105, 205, 305, 405, 505 for five
        // rows. This holds even with two offices, so no report may be skipped, repeated or out of
        // order.
        QCOMPARE(progress, eachCopy);
        QStringList expected;
        for (int n = 1; n <= rows; ++n)
            expected << QStringLiteral("carta-%1.%2").arg(n).arg(format);
        expected.sort();
        // The folder must hold exactly the planned files under their final names, with nothing
        // temporary left beside them.
        QCOMPARE(entries(out.path()), expected);
        verifyFilesOfRows(out.path(), format, rows);
    }

    // A template whose name says another format than its content is still merged.
    void aTemplateNamedForAnotherFormat()
    {
        // A .doc name on ODT content. QFile::copy does not replace an existing file, so any
        // earlier file of that name is removed first.
        const QString misnamed = m_temp.filePath(QStringLiteral("carta-odf.doc"));
        QFile::remove(misnamed);
        QVERIFY(QFile::copy(m_template, misnamed));
        QTemporaryDir out;
        TemplateBatchOptions o = options(QStringLiteral("docx"), 1);
        o.templatePath = misnamed;
        std::atomic_bool stop = false;
        TemplateBatch batch(o);
        const TemplateBatchResult r = batch.run(copiesInto(out.path(), 2, QStringLiteral("docx")), stop);
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
        QCOMPARE(r.produced, 2);
        verifyFilesOfRows(out.path(), QStringLiteral("docx"), 2);
    }

    // Two offices write the same files, with the same text, as one.
    void twoOfficesAsOne()
    {
        // texts[0] holds the one-office run and texts[1] the two-office run, keyed by file name,
        // so the comparison covers both the names and the contents.
        QMap<QString, QString> texts[2];
        for (int jobs : {1, 2}) {
            QTemporaryDir out;
            std::atomic_bool stop = false;
            TemplateBatch batch(options(QStringLiteral("odt"), jobs));
            const TemplateBatchResult r = batch.run(copiesInto(out.path(), 6, QStringLiteral("odt")), stop);
            QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
            for (const QString& name : entries(out.path()))
                texts[jobs - 1][name] = textOf(out.filePath(name));
        }
        QCOMPARE(texts[1], texts[0]);
        // Checked after the equality, so two empty maps cannot pass as equal.
        QCOMPARE(texts[0].size(), 6);
    }

    void combined_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("group");
        // pdfJoinGroup is 100 in the first two rows, more than the five copies, and 2 in the last
        // row, fewer than the copies. The single PDF must come out the same either way.
        QTest::newRow("one office") << 1 << 100;
        QTest::newRow("two offices") << 2 << 100;
        QTest::newRow("joined two at a time") << 2 << 2;
    }

    // One PDF of every copy, page n holding row n; the parts are gone.
    void combined()
    {
        QFETCH(int, jobs);
        QFETCH(int, group);
        QTemporaryDir out;
        const int rows = 5;
        TemplateBatchOptions o = options(QStringLiteral("pdf"), jobs);
        o.combinedPath = out.filePath(QStringLiteral("todas.pdf"));
        o.pdfJoinGroup = group;
        // The zekta-parts-* folders in the system temporary folder are listed before the run and
        // compared after it, so the run must leave none of its own behind.
        const QStringList partFolders{QStringLiteral("zekta-parts-*")};
        const QStringList foldersBefore = QDir::temp().entryList(partFolders, QDir::Dirs);
        std::atomic_bool stop = false;
        TemplateBatch batch(o);
        // Empty output paths: the copies exist only inside combinedPath.
        const TemplateBatchResult r = batch.run(copiesInto(QString(), rows, QStringLiteral("pdf")), stop);
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
        QCOMPARE(r.produced, rows);
        QCOMPARE(QDir::temp().entryList(partFolders, QDir::Dirs), foldersBefore);
        // The output folder holds the combined PDF and nothing else; no part files remain beside
        // it.
        QCOMPARE(entries(out.path()), QStringList{QStringLiteral("todas.pdf")});
        QCOMPARE(pdfPages(o.combinedPath), rows);
        // Page n must hold row n's name, so the order of the rows is kept even when two offices
        // finish out of order.
        for (int n = 1; n <= rows; ++n)
            QVERIFY2(pdfPageText(o.combinedPath, n).contains(rowValues(n).first()), qPrintable(QString::number(n)));
    }

    void officeKilled_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("signal");
        QTest::newRow("killed, one office") << 1 << int(SIGKILL);
        QTest::newRow("killed, two offices") << 2 << int(SIGKILL);
        // SIGKILL ends the office at once. SIGSTOP leaves the process alive but frozen, so the run
        // has to give up on an office that neither answers nor exits; documentTimeoutMs is set to
        // 10 s in the test below.
        QTest::newRow("hung, two offices") << 2 << int(SIGSTOP);
    }

    // The office that takes the third copy is killed (or hangs) before loading it: it is
    // replaced, and every copy is in the PDF once, in order.
    void officeKilled()
    {
        QFETCH(int, jobs);
        QFETCH(int, signal);
        QTemporaryDir out;
        const int rows = 8;
        TemplateBatchOptions o = options(QStringLiteral("pdf"), jobs);
        o.combinedPath = out.filePath(QStringLiteral("todas.pdf"));
        o.documentTimeoutMs = 10000;
        std::atomic<qint64> signalled = 0;
        // The copy index starts at 0, so copy 2 is the third copy. compare_exchange_strong from 0
        // succeeds only once, so a single office is signalled even if two workers reach copy 2 or
        // the copy is taken again after the restart. The signalled pid is kept for the checks
        // after the run. The pid > 0 check skips the signal when no main process was found.
        o.onCopyTaken = [&](int copy, qint64 office) {
            qint64 none = 0;
            const qint64 pid = officeMainProcess(office);
            if (copy == 2 && pid > 0 && signalled.compare_exchange_strong(none, pid))
                ::kill(pid_t(pid), signal);
        };
        std::atomic_bool stop = false;
        TemplateBatch batch(o);
        const TemplateBatchResult r = batch.run(copiesInto(QString(), rows, QStringLiteral("pdf")), stop);
        QVERIFY(signalled > 0);
        // The signalled office must be gone once the run ends, including a frozen one that never
        // exited by itself.
        QVERIFY(!officeProcessesOfThisTest().contains(signalled));
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
        QCOMPARE(r.produced, rows);
        // Exactly one replacement office for the one that was killed or hung.
        QCOMPARE(r.restarts, 1);
        QCOMPARE(pdfPages(o.combinedPath), rows);
        for (int n = 1; n <= rows; ++n)
            QVERIFY2(pdfPageText(o.combinedPath, n).contains(rowValues(n).first()), qPrintable(QString::number(n)));
    }

    void anOfficeThatHangsWhileStarting_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("jobs");
        // everyStart false freezes only the first office to reach the stage. true freezes every
        // office, so no office can ever answer.
        QTest::addColumn<bool>("everyStart");
        const int launched = int(office::OfficeStartStage::Launched);
        const int accepted = int(office::OfficeStartStage::PipeAccepted);
        const int handshaken = int(office::OfficeStartStage::Handshaken);
        QTest::newRow("before its pipe exists") << launched << 1 << false;
        QTest::newRow("after its pipe accepts") << accepted << 1 << false;
        QTest::newRow("after the handshake") << handshaken << 1 << false;
        QTest::newRow("after the handshake, two offices") << handshaken << 2 << false;
        QTest::newRow("every office, after its pipe accepts") << accepted << 1 << true;
    }

    // An office stopped at a stage of its start is ended within the start limit, and its worker
    // starts another; when no office answers, the run ends saying so.
    void anOfficeThatHangsWhileStarting()
    {
        QFETCH(int, stage);
        QFETCH(int, jobs);
        QFETCH(bool, everyStart);
        QTemporaryDir out;
        const int rows = 3;
        TemplateBatchOptions o = options(QStringLiteral("odt"), jobs);
        // Long enough for a sound office to start on a busy machine.
        o.office.startTimeoutMs = 20000;
        std::mutex mutex;
        QList<qint64> stopped;
        bool pipeBeforeStop = false;
        int launches = 0;
        // Start stages may be reported from several workers at once, hence the mutex. launches
        // counts the Launched reports, that is, the offices started. After freezing an office, the
        // callback records whether its pipe file already existed, which the check after the run
        // compares with the chosen stage.
        o.office.onStartStage = [&](office::OfficeStartStage reached, qint64 pid) {
            std::lock_guard lock(mutex);
            launches += reached == office::OfficeStartStage::Launched;
            if (int(reached) != stage || (!everyStart && !stopped.isEmpty()))
                return;
            // Freezes the office with SIGSTOP through signalOfficeGroup. The office stays alive,
            // so the batch has to end it itself.
            signalOfficeGroup(pid, SIGSTOP);
            stopped << pid;
            pipeBeforeStop = pipeBeforeStop || QFileInfo::exists(officePipePath(pid));
        };
        std::atomic_bool stop = false;
        TemplateBatch batch(o);
        QElapsedTimer clock;
        clock.start();
        const TemplateBatchResult r = batch.run(copiesInto(out.path(), rows, QStringLiteral("odt")), stop);
        // Only logged for diagnosis; no check depends on the elapsed time.
        qInfo("run ended after %lld ms", clock.elapsed());
        std::lock_guard lock(mutex);
        QVERIFY(!stopped.isEmpty());
        // Stopped before its pipe existed, or after.
        QCOMPARE(pipeBeforeStop, stage != int(office::OfficeStartStage::Launched));
        // Only the program ends a stopped office.
        for (qint64 pid : stopped)
            QVERIFY(!officeProcessesOfThisTest().contains(pid));
        // When every start is frozen, nothing is produced and the offices launched equal
        // o.attemptsPerDocument, which this test leaves at its default. There is one summary
        // failure for the three copies, and the folder stays empty.
        if (everyStart) {
            QCOMPARE(r.produced, 0);
            QCOMPARE(launches, o.attemptsPerDocument);
            QCOMPARE(r.failures, QStringList{QStringLiteral("3 de 3 cópias não foram produzidas: O LibreOffice não respondeu.")});
            QCOMPARE(entries(out.path()), QStringList());
        } else {
            // Otherwise there is one launch per worker plus one replacement for the frozen office,
            // so two offices give three launches.
            QCOMPARE(launches, jobs + 1);
            QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
            QCOMPARE(r.produced, rows);
            verifyFilesOfRows(out.path(), QStringLiteral("odt"), rows);
            QCOMPARE(entries(out.path()).size(), rows);
        }
    }

    void stopped_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("combine");
        QTest::newRow("files") << "odt" << false;
        QTest::newRow("combined PDF") << "pdf" << true;
    }

    // Stopped mid-run: the finished files stay whole, nothing half-written, no combined PDF.
    void stopped()
    {
        QFETCH(QString, format);
        QFETCH(bool, combine);
        QTemporaryDir out;
        const int rows = 10;
        // Two offices, so copies can be in progress when the stop is requested.
        TemplateBatchOptions o = options(format, 2);
        if (combine)
            o.combinedPath = out.filePath(QStringLiteral("todas.pdf"));
        std::atomic_bool stop = false;
        TemplateBatch batch(o);
        // The callback sets stop once three copies are done. Copies already in progress may still
        // finish, so produced can be above 3, but it must stay below the ten rows.
        const TemplateBatchResult r = batch.run(copiesInto(out.path(), rows, format), stop, [&](int done, int) {
            if (done >= 3)
                stop = true;
        });
        QVERIFY(r.stopped);
        QVERIFY(r.failures.isEmpty());
        QVERIFY(r.produced >= 3 && r.produced < rows);
        // The file count must equal produced. Every counted copy is present, and with combine
        // there is no todas.pdf beside the copies.
        QCOMPARE(entries(out.path()).size(), r.produced);
        // rows is only the upper bound for the row number in the names, since not every row has a
        // file.
        verifyFilesOfRows(out.path(), format, rows);
    }

    void noNetworkFromATemplate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("format");
        // An office of its own, as installed, fetches it (checked once, with the PDF).
        QTest::addColumn<bool>("fetchedUnguarded");
        // fetched says whether a plain office, with no protection, reaches the link of that kind.
        // The section kind is false, so no baseline check is made for it.
        const struct {
            const char* kind;
            bool fetched;
        } kinds[] = {{"image", true}, {"section", false}, {"object", true}, {"ole", true}, {"docx image", true}};
        for (const auto& k : kinds) {
            for (const char* format : {"pdf", "odt"})
                QTest::addRow("%s, %s", k.kind, format) << k.kind << format << (k.fetched && format == QLatin1String("pdf"));
        }
    }

    // A template that links to the network is loaded, merged and stored without a connection,
    // and each copy is whole.
    void noNetworkFromATemplate()
    {
        QFETCH(QString, kind);
        QFETCH(QString, format);
        QFETCH(bool, fetchedUnguarded);
        // mark makes a request with a marker and waits up to 30 s for it. Once it is seen, every
        // earlier connection has been counted. A count of 1 right after the first mark means
        // nothing else had connected.
        ConnectionCounter listener;
        QVERIFY(listener.listening());
        // The listener counts what reaches it.
        QVERIFY(listener.mark(QStringLiteral("antes"), 30000));
        QCOMPARE(listener.count(), 1);
        // A request path unique to each kind, with spaces replaced: "docx image" gives
        // "alvo-docx-image". fetched() filters the received requests by this path.
        const QString target = QStringLiteral("alvo-%1").arg(QString(kind).replace(u' ', u'-'));
        QTemporaryDir dir;
        // The docx kind needs a .docx template; every other kind uses an ODT.
        const QString path = dir.filePath(kind.startsWith(u"docx") ? QStringLiteral("ligado.docx") : QStringLiteral("ligado.odt"));
        QVERIFY(writeLinkingTemplate(path, kind, QStringLiteral("http://127.0.0.1:%1/%2").arg(listener.port()).arg(target)));
        auto fetched = [&] { return listener.requests().filter(target); };
        // Baseline: soffice converts the template to PDF with a fresh profile in dir/perfil, and
        // the link must be fetched. That shows the template really reaches the network when
        // nothing stops it, so no fetch during the batch counts for something.
        if (fetchedUnguarded) {
            QProcess plain;
            plain.start(QStringLiteral("soffice"), {QStringLiteral("--headless"),
                                                    QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.filePath(QStringLiteral("perfil"))).toString(),
                                                    QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                                    QStringLiteral("--outdir"), dir.filePath(QStringLiteral("simples")), path});
            QVERIFY(plain.waitForFinished(300000));
            QVERIFY(listener.mark(QStringLiteral("depois-do-simples"), 30000));
            QVERIFY2(!fetched().isEmpty(), qPrintable(listener.requests().join(u'\n')));
        }
        // Taken after the baseline. After the batch, the only new connection allowed is the
        // "depois" mark.
        const int before = listener.count();
        const qsizetype fetchedBefore = fetched().size();

        QTemporaryDir out;
        TemplateBatchOptions o = options(format, 1);
        o.templatePath = path;
        std::atomic_bool stop = false;
        TemplateBatch batch(o);
        const TemplateBatchResult r = batch.run(copiesInto(out.path(), 2, format), stop);
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
        QCOMPARE(r.produced, 2);
        // Every connection made before this one has been counted.
        QVERIFY(listener.mark(QStringLiteral("depois"), 30000));
        // No new request for the target and exactly one new connection, which is the mark itself.
        QVERIFY2(fetched().size() == fetchedBefore && listener.count() == before + 1,
                 qPrintable(listener.requests().join(u'\n')));
        for (int n = 1; n <= 2; ++n) {
            const QString text = textOf(out.filePath(QStringLiteral("carta-%1.%2").arg(n).arg(format)));
            QVERIFY2(text.contains(rowValues(n).first()) && !text.contains(QLatin1String("<<")), qPrintable(text));
        }
    }

    // A copy written to a file carries none of the template's Basic libraries and no event bound
    // to a macro; the same template stored as it is keeps both.
    void producedCopiesCarryNoMacros()
    {
        const QString path = m_temp.filePath(QStringLiteral("macros.odt"));
        QVERIFY(writeMacroTemplate(path));
        // Lists the entries under Basic/ in the zip package, plus each XML entry whose content
        // contains script:event-listener.
        auto macrosOf = [](const QString& file) {
            QStringList found = zipEntryNames(file).filter(QRegularExpression(QStringLiteral("^Basic/")));
            for (const QString& name : zipEntryNames(file)) {
                if (name.endsWith(QLatin1String(".xml")) && zipEntry(file, name).contains("script:event-listener"))
                    found << name + QStringLiteral(": script:event-listener");
            }
            return found;
        };
        // Control: the same template, opened and stored unchanged by the reader office, must keep
        // both Basic libraries and the event binding. An empty result for the copies then shows
        // the batch removed them, not that the template never had them.
        const QString kept = m_temp.filePath(QStringLiteral("macros-mantidas.odt"));
        auto doc = reader()->loadComponentFromURL(office::fileUrl(path), QStringLiteral("_blank"), 0,
                                                  {{QStringLiteral("Hidden"), true}});
        doc->storeToURL(office::fileUrl(kept), {{QStringLiteral("FilterName"), QStringLiteral("writer8")}});
        doc->dispose();
        const QStringList inTemplate = macrosOf(kept);
        QVERIFY2(inTemplate.contains(QStringLiteral("Basic/Standard/Module1.xml"))
                     && inTemplate.contains(QStringLiteral("Basic/Ferramentas/Module1.xml"))
                     && inTemplate.contains(QStringLiteral("content.xml: script:event-listener")),
                 qPrintable(inTemplate.join(u'\n')));

        QTemporaryDir out;
        TemplateBatchOptions o = options(QStringLiteral("odt"), 1);
        o.templatePath = path;
        std::atomic_bool stop = false;
        TemplateBatch batch(o);
        const TemplateBatchResult r = batch.run(copiesInto(out.path(), 2, QStringLiteral("odt")), stop);
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
        QCOMPARE(r.produced, 2);
        for (int n = 1; n <= 2; ++n) {
            const QString copy = out.filePath(QStringLiteral("carta-%1.odt").arg(n));
            QVERIFY2(macrosOf(copy).isEmpty(), qPrintable(macrosOf(copy).join(u'\n')));
            QVERIFY(textOf(copy).contains(rowValues(n).first()));
        }
    }

    // Two copies named alike would overwrite each other: the run is refused, nothing written.
    void twoCopiesOfOneName()
    {
        QTemporaryDir out;
        std::vector<TemplateCopy> copies = copiesInto(out.path(), 3, QStringLiteral("odt"));
        // The "/./" spelling names the same file as copy 1, so the clash is only seen once paths
        // are compared as files. The expected message quotes the path as it was given.
        copies[2].outputPath = out.path() + QStringLiteral("/./carta-1.odt");
        std::atomic_bool stop = false;
        TemplateBatch batch(options(QStringLiteral("odt"), 1));
        const TemplateBatchResult r = batch.run(copies, stop);
        QCOMPARE(r.produced, 0);
        QCOMPARE(r.failures,
                 QStringList{QStringLiteral("Duas cópias seriam gravadas no mesmo arquivo %1. Dê a cada cópia um nome "
                                            "de arquivo próprio.")
                                 .arg(copies[2].outputPath)});
        // Nothing written at all, not even copies 1 and 2, whose names did not clash.
        QCOMPARE(entries(out.path()), QStringList());
    }

    void unwritableFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("folder that is a file") << "file";
        QTest::newRow("folder that does not exist") << "missing";
    }

    // A folder that cannot take the files: a clear message, no office work, nothing left.
    void unwritableFolder()
    {
        QFETCH(QString, kind);
        QTemporaryDir parent;
        QString dir = parent.filePath(QStringLiteral("saida"));
        bool immutable = false;
        if (kind == u"readonly") {
            QVERIFY(QDir().mkdir(dir));
            // Owner read and execute only, with no write permission.
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
            // The superuser writes through permissions: the folder is made immutable instead.
            QFile probe(dir + QStringLiteral("/probe"));
            // The probe write succeeding means this user writes despite the permissions. The
            // folder is then made immutable with chattr and probed again, and the test is skipped
            // if that does not stop the write either.
            if (probe.open(QIODevice::WriteOnly)) {
                probe.close();
                probe.remove();
                immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), dir}) == 0
                    && !QFile(dir + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
                if (!immutable)
                    QSKIP("this user writes into read-only folders");
            }
        } else if (kind == u"file") {
            // The output folder path is an ordinary file. In the "missing" case nothing is created
            // at that path.
            QFile f(dir);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // On every exit from this point, including a failed check, the immutable flag is removed
        // and owner write permission restored, so QTemporaryDir can delete the parent.
        const auto cleanup = qScopeGuard([&] {
            if (immutable)
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), dir});
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        const QStringList before = entries(parent.path());
        std::atomic_bool stop = false;
        TemplateBatch batch(options(QStringLiteral("odt"), 1));
        const TemplateBatchResult r = batch.run(copiesInto(dir, 3, QStringLiteral("odt")), stop);
        QCOMPARE(r.produced, 0);
        QCOMPARE(r.failures.size(), 1);
        QVERIFY2(r.failures.first().startsWith(QStringLiteral("Não é possível gravar na pasta %1").arg(dir)),
                 qPrintable(r.failures.first()));
        // The parent's listing is unchanged, so the run created neither the missing folder nor any
        // file beside it.
        QCOMPARE(entries(parent.path()), before);
        if (QFileInfo(dir).isDir())
            QCOMPARE(entries(dir), QStringList());
    }

    void aTemplateThatDoesNotOpen_data()
    {
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<int>("jobs");
        // A damaged package run with two offices, and a template whose load hangs, run with one.
        QTest::newRow("damaged package, two offices") << false << 2;
        QTest::newRow("hangs while loading") << true << 1;
    }

    // A template the office cannot open is the run's fault: said once, naming the model, no
    // copy tried again, nothing written, no office left.
    void aTemplateThatDoesNotOpen()
    {
        QFETCH(bool, hangs);
        QFETCH(int, jobs);
        QTemporaryDir out;
        TemplateBatchOptions o = options(QStringLiteral("odt"), jobs);
        // The model name must appear in the fault text, and the 10 s document timeout appears
        // there as "10 s".
        o.modelName = QStringLiteral("Carta de Teste");
        o.documentTimeoutMs = 10000;
        if (!hangs) {
            // The template cut short: a package without its directory.
            QFile whole(m_template);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            o.templatePath = m_temp.filePath(QStringLiteral("cortado.odt"));
            QFile f(o.templatePath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Only the first half of the ODT's bytes. A zip package keeps its central directory at
            // the end, so the file has none.
            f.write(whole.read(whole.size() / 2));
        }
        std::mutex mutex;
        QList<int> taken;
        QList<qint64> stopped;
        // Records every copy taken, retries included. When hangs is set, it freezes the first
        // office that takes a copy, so that office never finishes loading the template.
        o.onCopyTaken = [&](int copy, qint64 office) {
            std::lock_guard lock(mutex);
            taken << copy;
            if (hangs && stopped.isEmpty()) {
                signalOfficeGroup(office, SIGSTOP);
                stopped << office;
            }
        };
        std::atomic_bool stop = false;
        TemplateBatch batch(o);
        const TemplateBatchResult r = batch.run(copiesInto(out.path(), 6, QStringLiteral("odt")), stop);
        // The error comes as the run's fault, not as per-copy failures. It must start with the
        // message for its case and also contain "janela de modelos".
        const QString expected = hangs ? QStringLiteral("O LibreOffice não terminou de abrir o modelo \"Carta de Teste\" em 10 s")
                                       : QStringLiteral("O LibreOffice não abriu o modelo \"Carta de Teste\"");
        QVERIFY2(r.fault.startsWith(expected), qPrintable(r.fault));
        QVERIFY2(r.fault.contains(QStringLiteral("janela de modelos")), qPrintable(r.fault));
        QVERIFY2(r.failures.isEmpty(), qPrintable(r.failures.join('\n')));
        QCOMPARE(r.produced, 0);
        std::lock_guard lock(mutex);
        // Only the first copies were tried (a refused one a few times), none after the fault.
        QVERIFY2(QSet<int>(taken.begin(), taken.end()).size() <= jobs, qPrintable(QString::number(taken.size())));
        QVERIFY2(taken.size() <= jobs * 4, qPrintable(QString::number(taken.size())));
        QCOMPARE(entries(out.path()), QStringList());
        // The frozen office must have been ended by the run.
        for (qint64 pid : stopped)
            QVERIFY(!officeProcessesOfThisTest().contains(pid));
    }

    void aNameTakenMeanwhile_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("kept") << false;
        QTest::newRow("replaced with overwrite") << true;
    }

    // A file that took a copy's name after the run was planned is not replaced: the copy takes
    // the next free name; with overwrite it is replaced.
    void aNameTakenMeanwhile()
    {
        QFETCH(bool, overwrite);
        QTemporaryDir out;
        // A file is created under copy 2's planned name before the run starts, with other content.
        const QString taken = out.filePath(QStringLiteral("carta-2.odt"));
        {
            QFile f(taken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("de outra execução");
        }
        TemplateBatchOptions o = options(QStringLiteral("odt"), 1);
        o.overwrite = overwrite;
        std::atomic_bool stop = false;
        TemplateBatch batch(o);
        const TemplateBatchResult r = batch.run(copiesInto(out.path(), 3, QStringLiteral("odt")), stop);
        QVERIFY2(r.failures.isEmpty() && r.fault.isEmpty(), qPrintable(r.failures.join('\n') + r.fault));
        QCOMPARE(r.produced, 3);
        QStringList expected{QStringLiteral("carta-1.odt"), QStringLiteral("carta-2.odt"), QStringLiteral("carta-3.odt")};
        // Without overwrite, copy 2 goes to "carta-2 (2).odt" and the existing file keeps its
        // text; with overwrite, copy 2 replaces that file.
        if (!overwrite)
            expected << QStringLiteral("carta-2 (2).odt");
        expected.sort();
        QCOMPARE(entries(out.path()), expected);
        const QString second = textOf(out.filePath(overwrite ? QStringLiteral("carta-2.odt") : QStringLiteral("carta-2 (2).odt")));
        QVERIFY2(second.contains(rowValues(2).first()), qPrintable(second));
        if (!overwrite) {
            QFile f(taken);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("de outra execução"));
        }
    }
};

// Builds main without a GUI application object, since every office runs headless.
QTEST_GUILESS_MAIN(TstTemplateBatch)
#include "tst_template_batch.moc"
