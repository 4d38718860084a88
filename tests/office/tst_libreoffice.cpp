// The template merge through a real LibreOffice, started headless by the bridge.
#include "MergeFixture.h"
#include "OfficeTestSupport.h"
#include "SmallDisk.h"

#include "office/LibreOffice.h"
#include "office/OfficeProfile.h"
#include "production/U_ImprimeDocumento.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <mutex>

#include <unistd.h>

namespace {

enum Model { Carta = 20, Minusculas = 21, CartaDocx = 22, Pedido = 23, NoQueries = 24, OwnTag = 25, LinkedImage = 26, ExternalImage = 27 };

} // namespace

// Tests the template merge against a real headless LibreOffice. initTestCase builds one shared
// fixture whose registry launches the office and adds the templates and queries. Each test's
// cleanup closes the merge's office objects and checks that no office process of this test is
// left. So any test that builds its own registry or merge must end its office before it returns.
class TstLibreOffice : public QObject {
    Q_OBJECT
    std::unique_ptr<MergeFixture> m_fx;

    MergeFixture& fx() { return *m_fx; }
    // Dereferences without a check, so it is valid only between initTestCase, which creates the
    // fixture, and cleanupTestCase, which destroys it.
    TDocumentMerge& merge() { return *m_fx->merge; }

    // Puts the same text into every parameter control, so the next run of any model reads it as
    // its ULTIMO value. init sets "3", which gives the three merged copies most tests expect; "0"
    // gives none and "2" gives two.
    void setLast(const QString& ultimo)
    {
        // The static_cast holds only because every control the fixture creates is a
        // TestControls::Control.
        for (ParameterControl* c : fx().controls.controls())
            static_cast<TestControls::Control*>(c)->t = ultimo;
    }

    // Texts of the merged copies, converted by the office.
    QStringList mergedTexts()
    {
        // Returns one text per merged copy, in OODocs order, so that texts[r] can be checked
        // against OrderRows[r].
        QStringList texts;
        // Numbers the conversion files copia0.txt, copia1.txt and so on, so that each copy is
        // converted through its own file.
        int n = 0;
        for (const auto& doc : *merge().OODocs)
            texts << documentText(*doc, fx().temp.filePath(QStringLiteral("copia%1.txt").arg(n++)));
        return texts;
    }

    // A template made by the office from another: text typed at the cursor, stored in a filter.
    QByteArray derivedTemplate(const QString& from, const QString& typed, const QString& file, const QString& filter)
    {
        // Uses the fixture's registry, so it starts the same office the merge would use;
        // initTestCase later checks that this office has ended.
        auto manager = std::dynamic_pointer_cast<office::OOServiceManager>(
            fx().registry.CreateOleObject(office::OpenOfficeClassName));
        auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
        // The "_blank" target with Hidden set to true opens the source in a new frame that is
        // never shown.
        auto doc = desktop->loadComponentFromURL(QUrl::fromLocalFile(from).toString(), QStringLiteral("_blank"), 0,
                                                 {{QStringLiteral("Hidden"), true}});
        // An empty text stores the source unchanged under another filter, which is how the docx
        // copy is made.
        if (!typed.isEmpty())
            office::insertAtViewCursor(*doc, typed);
        const QString path = fx().temp.filePath(file);
        doc->storeToURL(QUrl::fromLocalFile(path).toString(),
                        {{QStringLiteral("FilterName"), filter}, {QStringLiteral("NoThumbnail"), true}});
        // Disposes the document once it is stored; the bytes are then read back from the stored
        // file.
        doc->dispose();
        QFile f(path);
        // Returns empty bytes when the stored file cannot be read, and initTestCase fails on that.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // Every test needs an installed office, so a failure here stops the whole run.
        QVERIFY(office::libreOfficeInstalled());
        m_fx = std::make_unique<MergeFixture>();
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true; // no display here; the preview still asks for a visible office
        office::registerLibreOffice(fx().registry, options);
        // Gives the ULTIMO control its starting value of "3", the same as the parameters added
        // below.
        fx().controls.edit(QStringLiteral("ULTIMO"), QStringLiteral("3"), 1);

        // The template is written to fonte.odt in the temporary folder. derivedTemplate,
        // aModelWithoutQueriesOpensTheTemplateUnchanged and
        // aStoppedOfficeIsEndedAndTheNextLoadStartsAFreshOne all load it from that path.
        const QByteArray carta = MergeFixture::resource(QStringLiteral("carta_cliente.odt"));
        QVERIFY(!carta.isEmpty());
        const QString cartaPath = fx().temp.filePath(QStringLiteral("fonte.odt"));
        {
            // The inner scope closes the file before the office opens it.
            QFile f(cartaPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(carta);
        }
        // Adds a line of lower-case tags to the template and stores it in the office's own text
        // format, writer8.
        const QByteArray minusculas = derivedTemplate(
            cartaPath,
            QStringLiteral("Pedido <<id_pedido>> de <<data_pedido>> (<<Situacao>>), total <<valor_total>>, obs [<<observacao>>]. "),
            QStringLiteral("minusculas_fonte.odt"), QStringLiteral("writer8"));
        // No text is typed here: the same content is only stored through the Word 2007 XML filter.
        const QByteArray docx = derivedTemplate(cartaPath, QString(), QStringLiteral("carta_fonte.docx"),
                                                QStringLiteral("MS Word 2007 XML"));
        QVERIFY(!minusculas.isEmpty() && !docx.isEmpty());
        // Both derived templates were made through an office, and that office must be gone before
        // the merge tests start.
        QVERIFY(officeProcessesOfThisTest().isEmpty());

        // Each entry gives a model id, the file name recorded for it, and the template bytes.
        const struct {
            int id;
            const char* file;
            QByteArray bytes;
        } models[] = {{Carta, "carta_cliente.odt", carta},
                      {Minusculas, "minusculas.odt", minusculas},
                      {CartaDocx, "carta.docx", docx},
                      {Pedido, "pedido.doc", MergeFixture::resource(QStringLiteral("pedido.doc"))}};
        // Each model gets query id*10, named PEDIDO, running OrdersSql, plus a numeric ULTIMO
        // parameter of 3. For example, Carta 20 gets query 200. Spacing the ids by ten leaves room
        // for sub-queries such as 231 below.
        for (const auto& m : models) {
            fx().addModel(m.id, QString::fromLatin1(m.file), m.bytes);
            fx().addQuery(m.id * 10, m.id, QStringLiteral("PEDIDO"), OrdersSql);
            fx().addParam(m.id * 10, m.id, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"), QStringLiteral("3"), 1);
        }
        // The demo's order letter lists the order's items.
        fx().addQuery(Pedido * 10 + 1, Pedido, QStringLiteral("ITENS"), ItemsSql, Pedido * 10);
        // Same bytes as Carta, but with no query or parameter, so nothing is merged into it.
        fx().addModel(NoQueries, QStringLiteral("sem_consulta.odt"), carta);
        // Its only query is CLIENTE, whose NOME value ends in a literal <<NOME>>. This checks that
        // text inserted by the merge is not searched again.
        fx().addModel(OwnTag, QStringLiteral("proprio.odt"), carta);
        fx().addQuery(OwnTag * 10, OwnTag, QStringLiteral("CLIENTE"),
                      QStringLiteral("SELECT C.NOME || ' <<NOME>>' NOME FROM ZEKTA.CLIENTE C WHERE C.ID_CLIENTE = 1"));
    }

    // Destroying the fixture must end any office it still holds.
    void cleanupTestCase()
    {
        m_fx.reset();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    // Clears the dialogs recorded by the previous test, so texts() shows only this test's
    // messages.
    void init()
    {
        fx().dialogs.shown.clear();
        setLast(QStringLiteral("3"));
    }

    // Closing the merge's office objects must end its office. This holds for every test that ran
    // through the shared merge.
    void cleanup()
    {
        merge().CloseOfficeObjects();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    void detectionLeavesNoOfficeBehind()
    {
        // Checks detection both with and without the fixture's registry. Each path must name the
        // suite "OPENOFFICE" and must leave no office running.
        QCOMPARE(office::DetectOfficeSuite(), QStringLiteral("OPENOFFICE"));
        QCOMPARE(office::DetectOfficeSuite(fx().registry), QStringLiteral("OPENOFFICE"));
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    // The office runs in a folder of its own: its launcher goes back to the folder it was started
    // in and ends where it cannot (a command run from a folder the desk user cannot enter).
    void anOfficeDoesNotRunInTheCallersFolder()
    {
        // The scope guard restores the starting folder even when a QVERIFY below returns early.
        const QString before = QDir::currentPath();
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        QTemporaryDir callers;
        // The office is started from a fresh temporary folder that stands in for the caller's
        // folder.
        QVERIFY(QDir::setCurrent(callers.path()));
        office::AutomationRegistry registry;
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true;
        office::registerLibreOffice(registry, options);
        {
            auto manager = std::dynamic_pointer_cast<office::LibreOfficeServiceManager>(
                registry.CreateOleObject(office::OpenOfficeClassName));
            QVERIFY(manager);
            manager->start(false);
            QVERIFY(manager->answers());
            // The office's working folder is read from the /proc cwd link of the process that
            // officeMainProcess returns for the manager's process id.
            const qint64 main = officeMainProcess(manager->processId());
            QVERIFY(main > 0);
            const QString folder = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(main)).symLinkTarget();
            QVERIFY(!folder.isEmpty());
            // Compares with the canonical path because symLinkTarget gives a resolved path.
            QVERIFY2(folder != QFileInfo(callers.path()).canonicalFilePath(), qPrintable(folder));
        }
        // QTRY_VERIFY polls, because the office ends some time after its manager goes out of
        // scope.
        QTRY_VERIFY(officeProcessesOfThisTest().isEmpty());
    }

    // The second argument is the visible flag. --headless is left out only when the office is
    // visible and alwaysHeadless is off; turning alwaysHeadless on adds it back.
    void argumentsOfVisibleAndHiddenOffices()
    {
        office::LibreOfficeOptions product;
        QVERIFY(!office::libreOfficeArguments(product, true, "file:///p", "x").contains(QStringLiteral("--headless")));
        QVERIFY(office::libreOfficeArguments(product, false, "file:///p", "x").contains(QStringLiteral("--headless")));
        product.alwaysHeadless = true;
        QVERIFY(office::libreOfficeArguments(product, true, "file:///p", "x").contains(QStringLiteral("--headless")));
    }

    // The office starts on a profile kept in the user's cache, one per office at once, so that the
    // next start finds it made. A profile the office cannot start on is made anew, one whose first
    // start was cut short is not used, and a cache folder open to others is not used at all.
    void officesStartOnKeptProfiles()
    {
        // The profile base must lie under XDG_CACHE_HOME. It is removed to start clean, and
        // folder() must still give a path afterwards.
        const QString base = office::OfficeProfile::folder();
        QVERIFY(!base.isEmpty());
        QVERIFY2(base.startsWith(qEnvironmentVariable("XDG_CACHE_HOME") + u'/'), qPrintable(base));
        QVERIFY(QDir(base).removeRecursively());
        QVERIFY(!office::OfficeProfile::folder().isEmpty());
        office::AutomationRegistry registry;
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true;
        office::registerLibreOffice(registry, options);
        // Each call makes a new manager, and so a new office process.
        auto start = [&] {
            auto manager = std::dynamic_pointer_cast<office::LibreOfficeServiceManager>(
                registry.CreateOleObject(office::OpenOfficeClassName));
            manager->start(false);
            return manager;
        };
        // /proc/<pid>/cmdline holds the arguments separated by NUL bytes. The value after the
        // 22-character "-env:UserInstallation=" prefix is a file URL, which is turned into a local
        // path. The result is empty if the process is gone or the option is absent.
        auto profileOf = [](const office::LibreOfficeServiceManager& m) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(m.processId()));
            if (!cmdline.open(QIODevice::ReadOnly))
                return QString();
            for (const QByteArray& arg : cmdline.readAll().split('\0')) {
                if (arg.startsWith("-env:UserInstallation="))
                    return QUrl(QString::fromUtf8(arg.mid(22))).toLocalFile();
            }
            return QString();
        };
        // Two offices running at once must get perfil-0 and perfil-1, in start order.
        const QString first = base + QStringLiteral("/perfil-0");
        {
            auto one = start();
            auto two = start();
            QCOMPARE(profileOf(*one), first);
            QCOMPARE(profileOf(*two), base + QStringLiteral("/perfil-1"));
            QVERIFY(one->answers() && two->answers());
        }
        QTRY_VERIFY(officeProcessesOfThisTest().isEmpty());
        // The zekta-pronto marker stays once a profile's first start has finished.
        QVERIFY(QFileInfo::exists(first + QStringLiteral("/zekta-pronto")));

        // Damaged: the office ends at once on it, and starts on it made anew.
        QVERIFY(QDir(first + QStringLiteral("/user")).removeRecursively());
        // Replacing the user folder with a plain file makes the profile unusable. The office must
        // still start on perfil-0, with a user folder made anew.
        QFile blocker(first + QStringLiteral("/user"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        {
            auto one = start();
            QCOMPARE(profileOf(*one), first);
            QVERIFY(one->answers());
            QVERIFY(QFileInfo(first + QStringLiteral("/user")).isDir());
        }
        QTRY_VERIFY(officeProcessesOfThisTest().isEmpty());

        // A first start cut short: what it left is cleared before the office starts on it.
        QVERIFY(QFile::remove(first + QStringLiteral("/zekta-pronto")));
        // With the marker removed, the profile counts as cut short. The stray file resto must be
        // gone once the office has started on it.
        QFile leftover(first + QStringLiteral("/resto"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        {
            auto one = start();
            QCOMPARE(profileOf(*one), first);
            QVERIFY(!QFileInfo::exists(first + QStringLiteral("/resto")));
        }
        QTRY_VERIFY(officeProcessesOfThisTest().isEmpty());

        // Open to others: the office runs on a profile of its own in the temporary folder.
        QVERIFY(QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::ExeOther));
        // Once others can read and enter the base, folder() returns empty, and the office falls
        // back to a zekta-office- profile under the temporary folder.
        QVERIFY(office::OfficeProfile::folder().isEmpty());
        {
            auto one = start();
            QVERIFY2(profileOf(*one).startsWith(QDir::tempPath() + QStringLiteral("/zekta-office-")), qPrintable(profileOf(*one)));
        }
        QTRY_VERIFY(officeProcessesOfThisTest().isEmpty());
        // Restores owner-only access, so later starts can use the cache again.
        QVERIFY(QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // A full disk where the cache is: the same.
        if (::geteuid() == 0) {
            // This part runs only when the effective user id is 0.
            SmallDisk disk(256, true);
            QVERIFY2(disk.ready(), qPrintable(disk.error()));
            const QByteArray cache = qgetenv("XDG_CACHE_HOME");
            // Points the cache at the small disk; the scope guard puts the old value back even
            // when a check fails.
            qputenv("XDG_CACHE_HOME", QFile::encodeName(disk.path()));
            const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", cache); });
            {
                auto one = start();
                QVERIFY(one->answers());
                QVERIFY2(profileOf(*one).startsWith(QDir::tempPath() + QStringLiteral("/zekta-office-")), qPrintable(profileOf(*one)));
            }
            QTRY_VERIFY(officeProcessesOfThisTest().isEmpty());
        }
    }

    // The fields column lists the OrderRow members whose values must appear in every merged copy
    // of that template.
    void threeRowsGiveThreeMergedDocuments_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QStringList>("fields"); // members of OrderRow the template shows
        const QStringList carta{"nome", "cidade", "uf", "dataCadastro", "limite"};
        QTest::newRow("odt, a tag with mixed formatting") << int(Carta) << carta;
        QTest::newRow("odt, lower-case tags")
            << int(Minusculas) << (carta + QStringList{"dataPedido", "situacao", "total"});
        QTest::newRow("docx") << int(CartaDocx) << carta;
        // The doc template shows order data but not dataCadastro or limite.
        QTest::newRow("doc") << int(Pedido) << QStringList{"nome", "cidade", "uf", "dataPedido", "situacao", "total"};
    }

    void threeRowsGiveThreeMergedDocuments()
    {
        QFETCH(int, model);
        QFETCH(QStringList, fields);
        fx().readModel(model);
        // The preview runs the model's PEDIDO query with ULTIMO 3. It must end with exactly one
        // completion dialog and leave three open copies in a running office.
        merge().PreviewDocument(fx().window->B_Visualiza, model);
        QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
        QVERIFY(merge().OODocs);
        QCOMPARE(merge().OODocs->size(), size_t(3));
        QCOMPARE(officeProcessesOfThisTest().isEmpty(), false);

        const QStringList texts = mergedTexts();
        for (int r = 0; r < 3; ++r) {
            const QString& text = texts[r];
            // If no << or >> is left, every tag in the copy was replaced.
            QVERIFY2(!text.contains(QStringLiteral("<<")) && !text.contains(QStringLiteral(">>")), qPrintable(text));
            const OrderRow& row = OrderRows[r];
            const QMap<QString, QString> values{{"nome", row.nome},
                                                {"cidade", row.cidade},
                                                {"uf", row.uf},
                                                {"dataCadastro", row.dataCadastro},
                                                {"limite", row.limite},
                                                {"dataPedido", row.dataPedido},
                                                {"situacao", row.situacao},
                                                {"total", row.total}};
            // values holds every member, but only those in fields are checked for this template.
            for (const QString& f : fields)
                QVERIFY2(text.contains(values[f]), qPrintable(f + QStringLiteral(": ") + values[f] + QStringLiteral("\n") + text));
            // Copy r must not hold the next row's name. For example, copy 2 is checked against
            // OrderRows[0], which shows that rows did not leak between copies.
            QVERIFY(!text.contains(OrderRows[(r + 1) % 3].nome));
        }
        if (model == Pedido) {
            // Each order's items in its table, and their total.
            for (int r = 0; r < 3; ++r) {
                // The order id bound to :1 is r+1, so OrderRows[r] must be order r+1. The ORDER BY
                // gives the item order that the table is expected to follow.
                sql::Query items(DBXConnection(), QStringLiteral("SELECT PR.DESCRICAO FROM ZEKTA.PEDIDO_ITEM I, ZEKTA.PRODUTO PR"
                                                                 " WHERE PR.ID_PRODUTO = I.ID_PRODUTO AND I.ID_PEDIDO = :1"
                                                                 " ORDER BY I.ID_PEDIDO_ITEM"));
                items.bind(QStringLiteral("1"), r + 1);
                items.exec();
                // at moves forward through the text, so each item must appear after the one before
                // it.
                qsizetype at = 0;
                while (items.next()) {
                    at = texts[r].indexOf(items.value(0).toString(), at);
                    QVERIFY2(at >= 0, qPrintable(items.value(0).toString() + QStringLiteral("\n") + texts[r]));
                }
                // The total must appear after the start of the last item found. With no items, at
                // stays 0 and the total only has to appear after the first character.
                QVERIFY2(texts[r].indexOf(OrderRows[r].total, at) > at, qPrintable(texts[r]));
            }
        }
        // An exact line for order 1: the empty observacao gives "[]", and the date and decimal
        // formats are as the merge writes them.
        if (model == Minusculas)
            QVERIFY(texts[0].contains(QStringLiteral("Pedido 1 de 08/01/2026 09:15:00 (FATURADO), total 402,9, obs []")));
    }

    void aModelWithoutQueriesOpensTheTemplateUnchanged()
    {
        // A model with no queries still gives one open copy, and its tags stay in place.
        fx().readModel(NoQueries);
        merge().PreviewDocument(fx().window->B_Visualiza, NoQueries);
        QCOMPARE(merge().OODocs->size(), size_t(1));
        const QString merged = mergedTexts().first();
        QVERIFY(merged.contains(QStringLiteral("<<NOME>>")));

        // The source is loaded through the merge's own Desktop, so both texts come from the same
        // office conversion.
        auto doc = merge().Desktop->loadComponentFromURL(
            QUrl::fromLocalFile(fx().temp.filePath(QStringLiteral("fonte.odt"))).toString(), QStringLiteral("_blank"), 0,
            {{QStringLiteral("Hidden"), true}});
        QCOMPARE(merged, documentText(*doc, fx().temp.filePath(QStringLiteral("fonte.txt"))));
        doc->dispose();
    }

    void anEmptyMasterOpensNothing()
    {
        // ULTIMO 0 makes the master query return no rows.
        setLast(QStringLiteral("0"));
        fx().readModel(Carta);
        merge().PreviewDocument(fx().window->B_Visualiza, Carta);
        QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
        // OODocs exists but is empty, and the completion dialog is still shown.
        QVERIFY(merge().OODocs && merge().OODocs->empty());
        // The office started with the suite holds no document, and ends when the suite is closed.
        auto* manager = dynamic_cast<office::LibreOfficeServiceManager*>(merge().ServiceManager.get());
        // The office is started even though there is nothing to open.
        QVERIFY(manager && manager->started());
        QVERIFY(officeProcessesOfThisTest().contains(manager->processId()));
        // Closed here so the check can follow at once; cleanup then calls CloseOfficeObjects
        // again.
        merge().CloseOfficeObjects();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    void aValueHoldingItsOwnTagIsReplacedOnce()
    {
        fx().readModel(OwnTag);
        merge().PreviewDocument(fx().window->B_Visualiza, OwnTag);
        const QString text = mergedTexts().first();
        // The template's two <<NOME>> tags each become the CLIENTE value once. So the literal
        // <<NOME>> that ends each value makes up the only two left; another pass over the inserted
        // text would change these counts.
        QCOMPARE(text.count(QStringLiteral("José da Silva Araújo <<NOME>>")), 2);
        QCOMPARE(text.count(QStringLiteral("<<NOME>>")), 2);
    }

    void aStoppedOfficeIsEndedAndTheNextLoadStartsAFreshOne()
    {
        office::AutomationRegistry registry;
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true;
        // callTimeoutMs 3000 is the limit the stalled replaceAll below runs into.
        options.callTimeoutMs = 3000;
        office::registerLibreOffice(registry, options);
        const QString url = QUrl::fromLocalFile(fx().temp.filePath(QStringLiteral("fonte.odt"))).toString();
        // Each load makes a new manager and hands it back through the reference, so the caller can
        // read its process id.
        auto load = [&](std::shared_ptr<office::LibreOfficeServiceManager>& manager) {
            manager = std::dynamic_pointer_cast<office::LibreOfficeServiceManager>(
                registry.CreateOleObject(office::OpenOfficeClassName));
            auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
            return desktop->loadComponentFromURL(url, QStringLiteral("_blank"), 0, {{QStringLiteral("Hidden"), true}});
        };

        std::shared_ptr<office::LibreOfficeServiceManager> manager;
        auto doc = load(manager);
        const qint64 pid = manager->processId();
        QVERIFY(officeProcessesOfThisTest().contains(pid));
        // The office's whole process group stops answering.
        QVERIFY(signalOfficeGroup(pid, SIGSTOP));
        // Times how long the stopped office takes to yield its error; the time is only logged.
        QElapsedTimer t;
        t.start();
        const auto descriptor = doc->createReplaceDescriptor();
        descriptor->setSearchString(QStringLiteral("<<NADA_AQUI>>"));
        // errorOf returns the error text that the call produces; an empty result would mean the
        // call succeeded.
        const QString error = errorOf([&] { doc->replaceAll(*descriptor); });
        qInfo("stopped office answered after %lld ms", t.elapsed());
        QVERIFY2(error.contains(QStringLiteral("o LibreOffice parou de responder")), qPrintable(error));
        // It was ended, and its objects now fail at once.
        QVERIFY(officeProcessesOfThisTest().isEmpty());
        // Objects of the ended office must fail quickly; the time taken to release them is logged.
        t.restart();
        QVERIFY(errorOf([&] { doc->dispose(); }).contains(QStringLiteral("parou de responder")));
        doc.reset();
        manager.reset();
        qInfo("the dead office's objects were released after %lld ms", t.elapsed());

        // The next load starts a fresh office.
        doc = load(manager);
        // A new load must start a new process, not reuse the one that was ended.
        QVERIFY(manager->processId() != pid);
        QVERIFY(officeProcessesOfThisTest().contains(manager->processId()));
        const auto again = doc->createReplaceDescriptor();
        again->setSearchString(QStringLiteral("<<NADA_AQUI>>"));
        // The fresh office answers: the tag is absent, so zero replacements are made.
        QCOMPARE(doc->replaceAll(*again), 0);
        doc->dispose();
        doc.reset();
        manager.reset();
        // Releasing the document and the manager ends the fresh office.
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    // The office of a run serves the next one; one that died, was quit or stopped answering
    // meanwhile is replaced without a word. The office ends with the merge's owner.
    void theNextRunUsesTheSameOfficeOrAFreshOne_data()
    {
        // 0 sends nothing; the other rows kill, end, or stop the office's process group.
        QTest::addColumn<int>("signal"); // sent to the office's processes between the runs
        QTest::newRow("left running") << 0;
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("ended as when the user quits it") << int(SIGTERM);
        QTest::newRow("stopped answering") << int(SIGSTOP);
    }

    void theNextRunUsesTheSameOfficeOrAFreshOne()
    {
        QFETCH(int, signal);
        office::AutomationRegistry registry;
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true;
        options.answerTimeoutMs = 2000;
        office::registerLibreOffice(registry, options);
        // Returns 0 when the merge's service manager is not a LibreOfficeServiceManager, for
        // example when none exists yet.
        auto pidOf = [](TDocumentMerge& m) {
            auto* manager = dynamic_cast<office::LibreOfficeServiceManager*>(m.ServiceManager.get());
            return manager ? manager->processId() : 0;
        };
        {
            // A local merge over the fixture's window and queries but its own registry; its office
            // must end when the scope closes.
            TDocumentMerge merge(fx().window.get(), *fx().queries, fx().modelRow, registry);
            merge.TempFolder = fx().temp.path() + u'/';
            // The office started here is the one the first run must reuse, so its pid is the
            // reference.
            merge.WarmUpOffice();
            const qint64 warm = pidOf(merge);
            QVERIFY(warm > 0);
            fx().readModel(Carta);
            merge.PreviewDocument(fx().window->B_Visualiza, Carta);
            QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
            QCOMPARE(pidOf(merge), warm);
            // Copies the document pointers, so the first run's copies stay referenced after the
            // second run replaces OODocs.
            const std::vector<std::shared_ptr<office::OODocument>> shown = *merge.OODocs;
            QCOMPARE(shown.size(), size_t(3));

            if (signal)
                QVERIFY(signalOfficeGroup(warm, signal));
            // Clears the first run's dialog, so the second run's dialog can be checked on its own.
            fx().dialogs.shown.clear();
            // ULTIMO 2 makes the second run give two copies, which tells them apart from the first
            // run's three.
            setLast(QStringLiteral("2"));
            merge.PreviewDocument(fx().window->B_Visualiza, Carta);
            QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
            // The pid stays the same only when no signal was sent; any signal must lead to a new
            // office.
            QCOMPARE(pidOf(merge) == warm, signal == 0);
            QVERIFY(officeProcessesOfThisTest().contains(pidOf(merge)));
            QCOMPARE(officeProcessesOfThisTest().contains(warm), signal == 0);
            QCOMPARE(merge.OODocs->size(), size_t(2));
            int n = 0;
            // Each copy of the second run must hold its own row's name and no tags.
            for (const auto& doc : *merge.OODocs) {
                const QString text = documentText(*doc, fx().temp.filePath(QStringLiteral("segunda%1.txt").arg(n)));
                QVERIFY2(text.contains(OrderRows[n].nome) && !text.contains(QStringLiteral("<<")), qPrintable(text));
                ++n;
            }
            // The copies the first run showed are still open for the user.
            if (signal == 0)
                QVERIFY(documentText(*shown[2], fx().temp.filePath(QStringLiteral("primeira.txt"))).contains(OrderRows[2].nome));
        }
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    void anOfficeThatHangsWhileStartingIsEnded_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("everyStart");
        // The rows choose the start stage at which the hook stops the office. The last row stops
        // every office, not only the first.
        QTest::newRow("before its pipe exists") << int(office::OfficeStartStage::Launched) << false;
        QTest::newRow("after its pipe accepts") << int(office::OfficeStartStage::PipeAccepted) << false;
        QTest::newRow("after the handshake") << int(office::OfficeStartStage::Handshaken) << false;
        QTest::newRow("every office, after the handshake") << int(office::OfficeStartStage::Handshaken) << true;
    }

    // An office that stops answering while it starts is ended within the start limit: a warm
    // office is replaced without a word; when the run's own office hangs too, the run says so,
    // and the next run starts afresh.
    void anOfficeThatHangsWhileStartingIsEnded()
    {
        QFETCH(int, stage);
        QFETCH(bool, everyStart);
        office::AutomationRegistry registry;
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true;
        // Long enough for a sound office to start on a busy machine.
        options.startTimeoutMs = 20000;
        // hang is atomic and stopped is guarded by the mutex because both the hook and the test
        // body touch them.
        std::atomic_bool hang = true;
        std::mutex mutex;
        QList<qint64> stopped;
        options.onStartStage = [&](office::OfficeStartStage reached, qint64 pid) {
            std::lock_guard lock(mutex);
            // Acts only at the chosen stage while hang is set, and only on the first office unless
            // everyStart is set.
            if (!hang || int(reached) != stage || (!everyStart && !stopped.isEmpty()))
                return;
            signalOfficeGroup(pid, SIGSTOP);
            stopped << pid;
        };
        office::registerLibreOffice(registry, options);
        {
            TDocumentMerge merge(fx().window.get(), *fx().queries, fx().modelRow, registry);
            merge.TempFolder = fx().temp.path() + u'/';
            // The warm-up office is the first office the hook stops.
            merge.WarmUpOffice();
            fx().readModel(Carta);
            merge.PreviewDocument(fx().window->B_Visualiza, Carta);
            {
                std::lock_guard lock(mutex);
                // The warm office, and in the second case the run's own.
                QCOMPARE(stopped.size(), everyStart ? 2 : 1);
                // Every office that was stopped must have been ended, not left behind.
                for (qint64 pid : stopped)
                    QVERIFY(!officeProcessesOfThisTest().contains(pid));
            }
            // When the run's own office hangs too, the run shows one error dialog and leaves no
            // office. Clearing hang lets the next run start a sound office and finish.
            if (everyStart) {
                QCOMPARE(fx().dialogs.texts().size(), 1);
                QVERIFY2(fx().dialogs.texts().first().startsWith(QStringLiteral("O LibreOffice parou de responder e foi encerrado.")),
                         qPrintable(fx().dialogs.texts().first()));
                QVERIFY(officeProcessesOfThisTest().isEmpty());
                hang = false;
                fx().dialogs.shown.clear();
                merge.PreviewDocument(fx().window->B_Visualiza, Carta);
            }
            // In the first three rows, the run replaced the stopped warm office without any
            // message.
            QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
            QCOMPARE(merge.OODocs->size(), size_t(3));
        }
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    // The production window starts its office in the background and ends it when it goes, also
    // while the office is still starting.
    void theProductionWindowEndsTheOfficeItStarted_data()
    {
        QTest::addColumn<bool>("waitForIt");
        QTest::newRow("started") << true;
        QTest::newRow("still starting") << false;
    }

    void theProductionWindowEndsTheOfficeItStarted()
    {
        // The "still starting" row destroys the window without waiting for its office to answer.
        QFETCH(bool, waitForIt);
        office::AutomationRegistry registry;
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true;
        office::registerLibreOffice(registry, options);
        // Builds the production window with no parent over its own registry; WarmUpOffice starts
        // its office.
        auto window = std::make_unique<TF_ImprimeDocumento>(nullptr, registry);
        window->WarmUpOffice();
        auto* manager = dynamic_cast<office::LibreOfficeServiceManager*>(window->merge().ServiceManager.get());
        QVERIFY(manager);
        QVERIFY(officeProcessesOfThisTest().contains(manager->processId()));
        if (waitForIt)
            QVERIFY(manager->answers());
        // Destroying the window must end its office whether or not it has finished starting.
        window.reset();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    void printToFileFetchesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("model");
        QTest::newRow("odt, linked image") << "image" << int(LinkedImage);
        QTest::newRow("docx, external image") << "docx image" << int(ExternalImage);
    }

    // The window's print to a file loads, merges and exports a template that links to the
    // network without a connection.
    void printToFileFetchesNothing()
    {
        // kind picks which linking template to write; model is the id it is added under.
        QFETCH(QString, kind);
        QFETCH(int, model);
        // A local listener counts incoming connections. The test's own marks before and after the
        // print account for the expected count of 2.
        ConnectionCounter listener;
        QVERIFY(listener.listening());
        QVERIFY(listener.mark(QStringLiteral("antes"), 30000));
        const QString file = kind.startsWith(u"docx") ? QStringLiteral("ligado.docx") : QStringLiteral("ligado.odt");
        const QString source = fx().temp.filePath(file);
        // The template links to the listener's port, so any fetch during load, merge or export
        // would reach it.
        QVERIFY(writeLinkingTemplate(source, kind, QStringLiteral("http://127.0.0.1:%1/alvo").arg(listener.port())));
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Added here rather than in initTestCase because the template needs the listener's port.
        fx().addModel(model, file, f.readAll());
        fx().addQuery(model * 10, model, QStringLiteral("PEDIDO"), OrdersSql);
        fx().addParam(model * 10, model, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"), QStringLiteral("3"), 1);

        const QString target = fx().temp.filePath(QStringLiteral("ligado.pdf"));
        QFile::remove(target);
        // The print dialog hook sends output to a PDF file and returns true, so the print goes
        // ahead.
        fx().dialogs.onPrint = [target](QPrinter* p) {
            p->setOutputFileName(target);
            return true;
        };
        fx().readModel(model);
        merge().PrintDocument(fx().window->B_Imprime, model);
        // Removes the hook, so later tests do not print to this file.
        fx().dialogs.onPrint = nullptr;
        QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
        QVERIFY(listener.mark(QStringLiteral("depois"), 30000));
        // A count of 2 matches the two marks, so no other connection was made in between.
        QVERIFY2(listener.count() == 2, qPrintable(listener.requests().join(u'\n')));
        QProcess text;
        // pdftotext writes the PDF's text to stdout ("-"), and every row's name must appear in it.
        text.start(QStringLiteral("pdftotext"), {target, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString pages = QString::fromUtf8(text.readAllStandardOutput());
        for (const OrderRow& row : OrderRows)
            QVERIFY2(pages.contains(row.nome), qPrintable(pages));
    }

    void closingEndsTheOfficeItStarted()
    {
        fx().readModel(Carta);
        merge().PreviewDocument(fx().window->B_Visualiza, Carta);
        // The merge must have started its own office to show the copies, and that office must
        // still be running.
        auto* manager = dynamic_cast<office::LibreOfficeServiceManager*>(merge().ServiceManager.get());
        QVERIFY(manager && manager->started());
        QVERIFY(officeProcessesOfThisTest().contains(manager->processId()));
        // Closing the merge's office objects ends the office right away, as the next check shows.
        merge().CloseOfficeObjects();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }
};

// Q_OBJECT is declared in this .cpp, so the moc output included below is needed to build the
// class.
QTEST_MAIN(TstLibreOffice)
#include "tst_libreoffice.moc"
