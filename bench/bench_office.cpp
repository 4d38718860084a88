// Measures the template merge through LibreOffice: the start-up of the office, a bare UNO loop
// (load the template, ten replace-alls, store as .doc, close), the same loop through the bridge,
// a bare loop that keeps its copies open as the merge does, and the merge of 100 and 1,000
// master rows. One office process per measurement.
// Usage: bench_office [rows...]   (default 100 1000)
#include "MergeFixture.h"
#include "OfficeDoubles.h"

#include "office/LibreOffice.h"

#include "BareUnoLoop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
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

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << std::atoi(argv[i]);
    if (counts.isEmpty())
        counts = {100, 1000};

    MergeFixture fx;
    office::LibreOfficeOptions options;
    options.alwaysHeadless = true;
    office::registerLibreOffice(fx.registry, options);

    // The template: the letter, made by the office into ODF.
    const QString html = fx.temp.filePath(QStringLiteral("carta.html"));
    {
        QFile f(html);
        f.open(QIODevice::WriteOnly);
        f.write(letterHtml().toUtf8());
    }
    const QString odt = fx.temp.filePath(QStringLiteral("carta_bench.odt"));
    {
        auto manager = std::dynamic_pointer_cast<office::OOServiceManager>(fx.registry.CreateOleObject(office::OpenOfficeClassName));
        auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
        auto doc = desktop->loadComponentFromURL(QUrl::fromLocalFile(html).toString(), QStringLiteral("_blank"), 0,
                                                 {{QStringLiteral("Hidden"), true},
                                                  {QStringLiteral("FilterName"), QStringLiteral("HTML (StarWriter)")}});
        doc->storeToURL(QUrl::fromLocalFile(odt).toString(), {{QStringLiteral("FilterName"), QStringLiteral("writer8")},
                                                               {QStringLiteral("NoThumbnail"), true}});
        doc->dispose();
    }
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
        QList<Rate> bare, bridge, bareOpen, merged;
        QList<double> closing, own;
        for (int rep = 0; rep < reps; ++rep) {
            bare << bareLoop(templateUrl, fx.temp.path(), count, false);
            bridge << bridgeLoop(fx.registry, templateUrl, fx.temp.path(), count);
            bareOpen << bareLoop(templateUrl, fx.temp.path(), count, true);

            // The merge as a hidden run: the office is started and warmed up first.
            static_cast<TestControls::Control*>(fx.controls.controls().first())->t = QString::number(count);
            TDocumentMerge& m = *fx.merge;
            m.StartOpenOffice(fx.window->B_Imprime);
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
            m.MergeTemplate(path, QStringLiteral("OPENOFFICE"), fx.window->B_Imprime, 1000);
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
            ownMerge.StartOpenOffice(fx.window->B_Imprime);
            t.restart();
            ownMerge.MergeTemplate(path, QStringLiteral("OPENOFFICE"), fx.window->B_Imprime, 1000);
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
        std::printf("  closing the merged copies %.2f s; the program's own share %.2f ms per copy\n", median(closing),
                    median(own));
    }
    return 0;
}
