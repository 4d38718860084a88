// Measures the template merge through LibreOffice: the start-up of the office, a bare UNO loop
// (load the template, ten replace-alls, store as .doc, close), the same loop through the bridge,
// a bare loop that keeps its copies open as the merge does, and the merge of 100 and 1,000
// master rows; then MergeCopy against the bridge's own loop of replace-alls on copies kept open,
// and where a merged copy's time goes (the leftover check's share). One office process per
// measurement. Last, a preview of one row with a fresh office and with the office kept from the
// run before.
// Usage: bench_office [rows...]   (default 100 1000)
#include "MergeFixture.h"
#include "OfficeDoubles.h"

#include "office/LibreOffice.h"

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

const QStringList Tags{"NOME",   "ENDERECO", "BAIRRO", "CIDADE",  "UF",
                       "CEP",    "CONTRATO", "DATA",   "VALOR",   "VENDEDOR"};

rtl::OUString ou(const QString& s)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), sal_Int32(s.size()));
}

beans::PropertyValue prop(const char* name, const Any& value)
{
    beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// CPU time (user + system, seconds) of a process, and of this process.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The soffice.bin whose command line carries the mark (its pipe name).
qint64 officePid(const QByteArray& mark)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray cmd = f.readAll();
        if (cmd.startsWith(QByteArray("/usr/lib/libreoffice/program/soffice.bin")) && cmd.contains(mark))
            return entry.toLongLong();
    }
    return 0;
}

// Wall time and the CPU time of this process and of one office over a stretch of work.
class Meter {
public:
    explicit Meter(qint64 office) : m_office(office) { restart(); }
    void restart()
    {
        m_wall.start();
        m_cpu = cpuSeconds(QCoreApplication::applicationPid()) + cpuSeconds(m_office);
    }
    double wall() const { return seconds(m_wall); }
    double cpu() const { return cpuSeconds(QCoreApplication::applicationPid()) + cpuSeconds(m_office) - m_cpu; }

private:
    static double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }
    qint64 m_office;
    QElapsedTimer m_wall;
    double m_cpu = 0;
};

// Documents per second of wall time and per second of CPU time (office and program).
struct Rate {
    double wall = 0;
    double cpu = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// A one-page letter with a table and the ten tags, as HTML for the office to turn into ODF.
QString letterHtml()
{
    QString rows;
    for (int i = 1; i <= 6; ++i)
        rows += QStringLiteral("<tr><td>%1</td><td>Item de contrato número %1</td><td>%2,00</td></tr>").arg(i).arg(i * 125);
    return QStringLiteral(
               "<html><body><p align=right>&lt;&lt;CIDADE&gt;&gt;, &lt;&lt;DATA&gt;&gt;</p>"
               "<p>A<br>&lt;&lt;NOME&gt;&gt;<br>&lt;&lt;ENDERECO&gt;&gt; - &lt;&lt;BAIRRO&gt;&gt;<br>"
               "&lt;&lt;CEP&gt;&gt; &lt;&lt;CIDADE&gt;&gt; - &lt;&lt;UF&gt;&gt;</p>"
               "<p>Prezado(a) &lt;&lt;NOME&gt;&gt;,</p>"
               "<p>Confirmamos o contrato &lt;&lt;CONTRATO&gt;&gt; no valor de R$ &lt;&lt;VALOR&gt;&gt;, com os itens:</p>"
               "<table border=1><tr><th>Item</th><th>Descrição</th><th>Valor</th></tr>%1</table>"
               "<p>Agradecemos a preferência e a confiança depositada em nossa empresa. Em caso de dúvidas, "
               "permanecemos à disposição pelo telefone e pelo correio eletrônico de sempre.</p>"
               "<p>Atenciosamente,</p><p>&lt;&lt;VENDEDOR&gt;&gt;<br>Departamento Comercial</p></body></html>")
        .arg(rows);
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

// A bare office of the benchmark's own, reached without the bridge.
class BareOffice {
public:
    explicit BareOffice(const QString& programDir) : m_program(programDir) {}
    ~BareOffice()
    {
        try {
            if (m_desktop.is())
                m_desktop->terminate();
        } catch (const uno::Exception&) {
        }
        m_desktop.clear();
        m_process.waitForFinished(10000);
    }

    qint64 officeProcess() const { return officePid(m_pipe.toUtf8()); }

    Reference<frame::XDesktop2> start()
    {
        const QString pipe = m_pipe = QStringLiteral("zekta_bench_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(m_program + QStringLiteral("/soffice"),
                        office::libreOfficeArguments({}, false,
                                                     QUrl::fromLocalFile(m_profile.filePath(QStringLiteral("p"))).toString(),
                                                     pipe));
        rtl::Bootstrap::set(rtl::OUString("URE_BOOTSTRAP"),
                            ou(QStringLiteral("vnd.sun.star.pathname:") + m_program + QStringLiteral("/fundamentalrc")));
        Reference<uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext();
        Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
        for (;;) {
            try {
                Reference<uno::XComponentContext> remote(
                    resolver->resolve(ou(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe))),
                    UNO_QUERY_THROW);
                m_desktop = frame::Desktop::create(remote);
                return m_desktop;
            } catch (const connection::NoConnectException&) {
                QThread::msleep(50);
            }
        }
    }

private:
    QString m_program;
    QString m_pipe;
    QTemporaryDir m_profile;
    QProcess m_process;
    Reference<frame::XDesktop2> m_desktop;
};

// The office of this process's bridge that runs now.
qint64 ourOffice()
{
    return officePid("pipe,name=zekta_" + QByteArray::number(QCoreApplication::applicationPid()) + '_');
}

// Load and ten replace-alls per copy, then either store as .doc and close, or keep every copy
// open until the end, as a preview or a print does.
Rate bareLoop(const QString& templateUrl, const QString& outDir, int count, bool keepOpen)
{
    BareOffice office(QStringLiteral("/usr/lib/libreoffice/program"));
    Reference<frame::XDesktop2> desktop = office.start();
    Meter meter(office.officeProcess());
    Sequence<beans::PropertyValue> load(1);
    load.getArray()[0] = prop("Hidden", Any(true));
    Sequence<beans::PropertyValue> store(1);
    store.getArray()[0] = prop("FilterName", Any(rtl::OUString("MS Word 97")));
    std::vector<Reference<lang::XComponent>> open;
    for (int i = -1; i < count; ++i) {
        if (i == 0)
            meter.restart(); // the first document warms the office up
        Reference<lang::XComponent> doc = desktop->loadComponentFromURL(ou(templateUrl), "_blank", 0, load);
        Reference<util::XReplaceable> replaceable(doc, UNO_QUERY_THROW);
        Reference<util::XReplaceDescriptor> d = replaceable->createReplaceDescriptor();
        Reference<beans::XPropertySet> props(d, UNO_QUERY_THROW);
        props->setPropertyValue("SearchWords", Any(false));
        props->setPropertyValue("SearchCaseSensitive", Any(false));
        props->setPropertyValue("SearchRegularExpression", Any(false));
        for (const QString& tag : Tags) {
            d->setSearchString(ou(QStringLiteral("<<") + tag + QStringLiteral(">>")));
            d->setReplaceString(ou(tag.toLower() + QString::number(i)));
            replaceable->replaceAll(Reference<util::XSearchDescriptor>(d.get()));
        }
        if (keepOpen && i >= 0) {
            open.push_back(doc);
            continue;
        }
        if (!keepOpen) {
            Reference<frame::XStorable>(doc, UNO_QUERY_THROW)
                ->storeToURL(ou(QUrl::fromLocalFile(outDir + QStringLiteral("/bare%1.doc").arg(i)).toString()), store);
        }
        Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
    }
    const Rate rate{count / meter.wall(), count / meter.cpu()};
    for (const Reference<lang::XComponent>& doc : open)
        Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
    return rate;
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
