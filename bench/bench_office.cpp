// Measures the template merge through LibreOffice: the start-up of the office, a bare UNO loop
// (load the template, ten replace-alls, store as .doc, close), the same loop through the bridge,
// a bare loop that keeps its copies open as the merge does, and the merge of 100 and 1,000
// master rows; then MergeCopy against the bridge's own loop of replace-alls on copies kept open,
// and where a merged copy's time goes (the leftover check's share). One office process per
// measurement. Then the letter with a repeated item table against the letter alone, and one copy
// with 1,000 item rows; the window's print to PDF files, the template loaded once against loaded
// for every copy; last, a preview of one row with a fresh office and with the office kept from the
// run before.
// Usage: bench_office [rows...]   (default 100 1000; "bench_office details" measures only the
// start-up, the item table and the preview)
#include "MergeFixture.h"
#include "OfficeDoubles.h"

#include "office/LibreOffice.h"

#include "BareUnoLoop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XReplaceDescriptor.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

using namespace com::sun::star;
using com::sun::star::uno::Any;
using com::sun::star::uno::Reference;
using com::sun::star::uno::Sequence;
using com::sun::star::uno::UNO_QUERY_THROW;

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// The rows of the master query: the ten tag columns for row I.
QString masterSql()
{
    return QStringLiteral(
        "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < CAST(:LINHAS AS INTEGER))"
        " SELECT 'Cliente Número ' || I NOME, 'Rua das Flores, ' || I ENDERECO, 'Centro' BAIRRO,"
        " 'São Paulo' CIDADE, 'SP' UF, '01000-' || (100 + I) CEP, 'CT-' || I CONTRATO,"
        " '12/12/2026' DATA, I * 10.5 VALOR, 'Ana Souza' VENDEDOR FROM N");
}

// The office of this process's bridge that runs now.
qint64 ourOffice()
{
    return officePid("pipe,name=zekta_" + QByteArray::number(QCoreApplication::applicationPid()) + '_');
}

// The same loop through the bridge's OpenOffice calls.
Rate bridgeLoop(office::AutomationRegistry& registry, const QString& templateUrl, const QString& outDir, int count)
{
    auto manager = std::dynamic_pointer_cast<office::LibreOfficeServiceManager>(
        registry.CreateOleObject(office::OpenOfficeClassName));
    auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
    manager->start(false);
    Meter meter(ourOffice());
    for (int i = -1; i < count; ++i) {
        if (i == 0)
            meter.restart();
        auto doc = desktop->loadComponentFromURL(templateUrl, QStringLiteral("_blank"), 0, {{QStringLiteral("Hidden"), true}});
        auto d = doc->createReplaceDescriptor();
        d->setSearchWords(false);
        d->setSearchCaseSensitive(false);
        d->setSearchRegularExpression(false);
        for (const QString& tag : Tags) {
            d->setSearchString(QStringLiteral("<<") + tag + QStringLiteral(">>"));
            d->setReplaceString(tag.toLower() + QString::number(i));
            doc->replaceAll(*d);
        }
        doc->storeToURL(QUrl::fromLocalFile(outDir + QStringLiteral("/bridge%1.doc").arg(i)).toString(),
                        {{QStringLiteral("FilterName"), QStringLiteral("MS Word 97")}});
        doc->dispose();
    }
    return {count / meter.wall(), count / meter.cpu()};
}

// Where a merged copy's time goes: MergeCopy's phases on copies loaded hidden and kept open, in
// milliseconds per copy, and the copy's whole time (load and merge).
struct Phases {
    double load = 0, begin = 0, replace = 0, end = 0, check = 0, copy = 0;
};

// The bridge's own loop of load and ten replace-alls, copies kept open: the ground MergeCopy adds
// its work to.
Rate bridgeOpenLoop(office::AutomationRegistry& registry, const QString& templateUrl, int count)
{
    auto manager = std::dynamic_pointer_cast<office::LibreOfficeServiceManager>(
        registry.CreateOleObject(office::OpenOfficeClassName));
    auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
    manager->start(false);
    std::vector<std::shared_ptr<office::OODocument>> open;
    Meter meter(ourOffice());
    for (int i = -1; i < count; ++i) {
        if (i == 0)
            meter.restart();
        auto doc = desktop->loadComponentFromURL(templateUrl, QStringLiteral("_blank"), 0, {{QStringLiteral("Hidden"), true}});
        auto d = doc->createReplaceDescriptor();
        d->setSearchWords(false);
        d->setSearchCaseSensitive(false);
        d->setSearchRegularExpression(false);
        for (const QString& tag : Tags) {
            d->setSearchString(QStringLiteral("<<") + tag + QStringLiteral(">>"));
            d->setReplaceString(tag.toLower() + QString::number(i));
            doc->replaceAll(*d);
        }
        open.push_back(doc);
    }
    const Rate rate{count / meter.wall(), count / meter.cpu()};
    for (const auto& doc : open)
        doc->dispose();
    return rate;
}

Phases mergePhases(office::AutomationRegistry& registry, const QString& templateUrl, int count, Rate& rate)
{
    auto manager = std::dynamic_pointer_cast<office::LibreOfficeServiceManager>(
        registry.CreateOleObject(office::OpenOfficeClassName));
    auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
    manager->start(false);
    QStringList tags, values;
    for (const QString& tag : Tags)
        tags << QStringLiteral("<<") + tag + QStringLiteral(">>");
    std::vector<std::shared_ptr<office::OODocument>> open;
    MergeCopyTimes times;
    qint64 load = 0, copy = 0;
    Meter meter(ourOffice());
    for (int i = -1; i < count; ++i) {
        if (i == 0) {
            times = {};
            load = copy = 0;
            meter.restart();
        }
        QElapsedTimer t;
        t.start();
        auto doc = desktop->loadComponentFromURL(templateUrl, QStringLiteral("_blank"), 0, {{QStringLiteral("Hidden"), true}});
        load += t.nsecsElapsed();
        values.clear();
        for (const QString& tag : Tags)
            values << tag.toLower() + QString::number(i);
        MergeCopy(*doc, tags, values, times);
        copy += t.nsecsElapsed();
        open.push_back(doc);
    }
    rate = {count / meter.wall(), count / meter.cpu()};
    for (const auto& doc : open)
        doc->dispose();
    const double n = count * 1e6;
    return {load / n, times.begin / n, times.replace / n, times.end / n, times.check / n, copy / n};
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QList<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::atoi(argv[i]) > 0)
            counts << std::atoi(argv[i]);
    }
    if (argc == 1)
        counts = {100, 1000};

    MergeFixture fx;
    office::LibreOfficeOptions options;
    options.alwaysHeadless = true;
    office::registerLibreOffice(fx.registry, options);

    // The template: the letter, made by the office into ODF.
    const QString odt = writeLetterTemplate(fx.registry, fx.temp.path());
    QByteArray bytes;
    {
        QFile f(odt);
        f.open(QIODevice::ReadOnly);
        bytes = f.readAll();
    }
    const QString templateUrl = QUrl::fromLocalFile(odt).toString();
    std::printf("template: one-page letter with a table and ten tags (%lld bytes of ODF)\n", qlonglong(bytes.size()));

    // Start-up: create the service manager and desktop and start a headless office (fresh profile).
    double startTotal = 0;
    const int starts = 3;
    for (int i = 0; i < starts; ++i) {
        QElapsedTimer t;
        t.start();
        auto manager = std::dynamic_pointer_cast<office::LibreOfficeServiceManager>(
            fx.registry.CreateOleObject(office::OpenOfficeClassName));
        manager->createInstance(office::DesktopServiceName);
        manager->start(false);
        startTotal += seconds(t);
    }
    std::printf("office start-up (create, start, connect): %.2f s (mean of %d)\n", startTotal / starts, starts);

    fx.addModel(1000, QStringLiteral("carta_bench.odt"), bytes);
    fx.addQuery(1000, 1000, QStringLiteral("MALA"), masterSql());
    fx.addParam(1000, 1000, QStringLiteral("LINHAS"), QStringLiteral("Numérico"), QStringLiteral("100"), 1);
    fx.controls.edit(QStringLiteral("LINHAS"), QStringLiteral("100"), 1);
    fx.readModel(1000);

    // Each measurement runs reps times, the kinds taking turns, and the median is reported: the
    // machine is shared, and turns spread its load over all kinds alike.
    for (int count : counts) {
        const int reps = count <= 100 ? 5 : 1;
        QList<Rate> bare, bridge, bareOpen, merged, bridgeOpen, copies;
        QList<double> closing, own;
        QList<Phases> phases;
        for (int rep = 0; rep < reps; ++rep) {
            bare << bareLoop(templateUrl, fx.temp.path(), count, false);
            bridge << bridgeLoop(fx.registry, templateUrl, fx.temp.path(), count);
            bareOpen << bareLoop(templateUrl, fx.temp.path(), count, true);
            bridgeOpen << bridgeOpenLoop(fx.registry, templateUrl, count);
            copies << Rate{};
            phases << mergePhases(fx.registry, templateUrl, count, copies.last());

            // The merge as a preview runs it (every copy loaded and kept open; a print merges its
            // copies one at a time into one loaded template): the office is started and warmed up first.
            static_cast<TestControls::Control*>(fx.controls.controls().first())->t = QString::number(count);
            TDocumentMerge& m = *fx.merge;
            m.StartOpenOffice(fx.window->B_Visualiza);
            fx.queries->DestroyReportDataSource(1000);
            fx.queries->CreateReportDataSource(QStringLiteral("D"), 1000);
            fx.queries->AssignParameterValues(QStringLiteral("D"), 1000);
            const QString path = m.TemplatePath();
            {
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write(bytes);
            }
            m.Desktop->loadComponentFromURL(templateUrl, QStringLiteral("_blank"), 0, {{QStringLiteral("Hidden"), true}})
                ->dispose();
            Meter meter(ourOffice());
            m.MergeTemplate(path, QStringLiteral("OPENOFFICE"), fx.window->B_Visualiza, 1000);
            merged << Rate{count / meter.wall(), count / meter.cpu()};
            QElapsedTimer t;
            t.start();
            m.CloseOfficeObjects();
            closing << seconds(t);

            // The program's own share: the same merge against the double, which does no office work.
            office::AutomationRegistry doubles;
            registerOpenOfficeDouble(doubles, std::make_shared<OfficeLog>());
            TDocumentMerge ownMerge(fx.window.get(), *fx.queries, fx.modelRow, doubles);
            ownMerge.TempFolder = m.TempFolder;
            ownMerge.StartOpenOffice(fx.window->B_Visualiza);
            t.restart();
            ownMerge.MergeTemplate(path, QStringLiteral("OPENOFFICE"), fx.window->B_Visualiza, 1000);
            own << seconds(t) / count * 1000;
        }
        auto wall = [](const QList<Rate>& r) {
            QList<double> v;
            for (const Rate& x : r)
                v << x.wall;
            return median(v);
        };
        auto cpu = [](const QList<Rate>& r) {
            QList<double> v;
            for (const Rate& x : r)
                v << x.cpu;
            return median(v);
        };
        std::printf("%5d rows (median of %d), documents per second of wall time / of CPU time (office and program):\n",
                    count, reps);
        std::printf("  load, 10 replace-alls, store .doc, close: bare UNO %.1f / %.1f, through the bridge %.1f / %.1f "
                    "(%+.1f%% / %+.1f%%)\n",
                    wall(bare), cpu(bare), wall(bridge), cpu(bridge), (wall(bridge) / wall(bare) - 1) * 100,
                    (cpu(bridge) / cpu(bare) - 1) * 100);
        std::printf("  load, 10 replace-alls, copies kept open:  bare UNO %.1f / %.1f, the merge %.1f / %.1f "
                    "(%+.1f%% / %+.1f%%)\n",
                    wall(bareOpen), cpu(bareOpen), wall(merged), cpu(merged), (wall(merged) / wall(bareOpen) - 1) * 100,
                    (cpu(merged) / cpu(bareOpen) - 1) * 100);
        std::printf("  the same through the bridge, copies loaded hidden and kept open: replace-alls %.1f / %.1f, "
                    "MergeCopy %.1f / %.1f (%+.1f%% / %+.1f%%)\n",
                    wall(bridgeOpen), cpu(bridgeOpen), wall(copies), cpu(copies), (wall(copies) / wall(bridgeOpen) - 1) * 100,
                    (cpu(copies) / cpu(bridgeOpen) - 1) * 100);
        auto phase = [&](double Phases::*member) {
            QList<double> v;
            for (const Phases& p : phases)
                v << p.*member;
            return median(v);
        };
        std::printf("  a copy's phases, ms: load %.1f, beginMerge %.2f, replacements %.2f, endMerge %.2f, "
                    "leftover check %.2f, whole copy %.1f; the check is %.1f%% of a copy's time\n",
                    phase(&Phases::load), phase(&Phases::begin), phase(&Phases::replace), phase(&Phases::end),
                    phase(&Phases::check), phase(&Phases::copy), phase(&Phases::check) / phase(&Phases::copy) * 100);
        std::printf("  closing the merged copies %.2f s; the program's own share %.2f ms per copy\n", median(closing),
                    median(own));
    }

    // Detail rows: the letter with an item table whose one row repeats for 20 items (and their
    // total), against the letter alone, both merged by a preview run of 20 copies kept open; then
    // one copy with 1,000 items.
    {
        QString itemsHtml = letterHtml();
        itemsHtml.replace(QStringLiteral("<p>Agradecemos"),
                          QStringLiteral("<p>Itens do pedido:</p><table border=1><tr><th>Item</th><th>Descrição</th>"
                                         "<th>Valor</th></tr><tr><td>&lt;&lt;ITENS.ITEM&gt;&gt;</td>"
                                         "<td>&lt;&lt;ITENS.DESCRICAO&gt;&gt;</td><td>&lt;&lt;ITENS.VALOR&gt;&gt;</td></tr>"
                                         "</table><p>Total: R$ &lt;&lt;SOMA(ITENS.VALOR)&gt;&gt;</p><p>Agradecemos"));
        QByteArray itemsBytes;
        {
            QFile f(writeLetterTemplate(fx.registry, fx.temp.path(), itemsHtml, QStringLiteral("carta_itens")));
            f.open(QIODevice::ReadOnly);
            itemsBytes = f.readAll();
        }
        const auto itemsSql = [](int n) {
            return QStringLiteral("WITH RECURSIVE K(J) AS (SELECT 1 UNION ALL SELECT J + 1 FROM K WHERE J < %1)"
                                  " SELECT J ITEM, 'Produto ' || J || ' do contrato ' || :CONTRATO DESCRICAO,"
                                  " J * 3.5 VALOR FROM K")
                .arg(n);
        };
        for (const auto& [model, items] : {std::pair{1001, 20}, std::pair{1003, 1000}}) {
            fx.addModel(model, QStringLiteral("carta_itens.odt"), itemsBytes);
            fx.addQuery(model, model, QStringLiteral("MALA"), masterSql());
            fx.addQuery(model + 1, model, QStringLiteral("ITENS"), itemsSql(items), model);
            fx.addParam(model, model, QStringLiteral("LINHAS"), QStringLiteral("Numérico"), QStringLiteral("20"), 1);
        }
        // Seconds per copy of a preview run of the model.
        const auto run = [&](int model, int rows) {
            static_cast<TestControls::Control*>(fx.controls.controls().first())->t = QString::number(rows);
            fx.readModel(model);
            TDocumentMerge& m = *fx.merge;
            m.StartOpenOffice(fx.window->B_Visualiza);
            fx.queries->DestroyReportDataSource(model);
            fx.queries->CreateReportDataSource(QStringLiteral("D"), model);
            fx.queries->AssignParameterValues(QStringLiteral("D"), model);
            const QString path = m.TemplatePath();
            {
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write(fx.modelRow->value(QStringLiteral("MODELO")).toByteArray());
            }
            QElapsedTimer t;
            t.start();
            m.MergeTemplate(path, QStringLiteral("OPENOFFICE"), fx.window->B_Visualiza, model);
            const double perCopy = seconds(t) / rows;
            m.CloseOfficeObjects();
            return perCopy;
        };
        run(1000, 2); // the office warmed up
        QList<double> plain, items;
        for (int rep = 0; rep < 5; ++rep) {
            plain << run(1000, 20);
            items << run(1001, 20);
        }
        std::printf("the letter with a 20-row item table: %.1f ms per copy, the letter alone %.1f ms (%.2fx; median of "
                    "5 runs of 20 copies)\n",
                    median(items) * 1000, median(plain) * 1000, median(items) / median(plain));
        std::printf("one copy with 1,000 item rows: %.2f s\n", run(1003, 1));
    }

    // "Imprime" to one PDF file per copy: the template loaded once against loaded again for every
    // copy, the office kept running between runs.
    if (!counts.isEmpty()) {
        const int count = counts.first();
        static_cast<TestControls::Control*>(fx.controls.controls().first())->t = QString::number(count);
        fx.readModel(1000);
        TDocumentMerge& m = *fx.merge;
        QTemporaryDir out;
        fx.dialogs.onPrint = [&](QPrinter* p) {
            p->setOutputFileName(out.filePath(QStringLiteral("uma-{n}.pdf")));
            return true;
        };
        m.PrintDocument(fx.window->B_Imprime, 1000); // the office started and warmed up
        QList<double> each, once;
        for (int rep = 0; rep < 3; ++rep) {
            for (const bool keep : {false, true}) {
                m.KeepTemplate = keep;
                QElapsedTimer t;
                t.start();
                m.PrintDocument(fx.window->B_Imprime, 1000);
                (keep ? once : each) << seconds(t) / count;
            }
        }
        m.KeepTemplate = true;
        m.CloseOfficeObjects();
        std::printf("the window's print to PDF files, %d copies (median of 3): %.1f ms per copy with the template "
                    "loaded for every copy, %.1f ms with the template loaded once (%.2fx)\n",
                    count, median(each) * 1000, median(once) * 1000, median(each) / median(once));
    }

    // A preview of one row: with the office started by the run, and with the office the run
    // before left running.
    {
        static_cast<TestControls::Control*>(fx.controls.controls().first())->t = QStringLiteral("1");
        TDocumentMerge& m = *fx.merge;
        QList<double> cold, warm;
        for (int rep = 0; rep < 3; ++rep) {
            m.CloseOfficeObjects();
            QElapsedTimer t;
            t.start();
            m.PreviewDocument(fx.window->B_Visualiza, 1000);
            cold << seconds(t);
            t.restart();
            m.PreviewDocument(fx.window->B_Visualiza, 1000);
            warm << seconds(t);
        }
        m.CloseOfficeObjects();
        std::printf("a preview of one row: %.2f s starting the office, %.2f s with the office kept running\n",
                    median(cold), median(warm));
    }
    return 0;
}
