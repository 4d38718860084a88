// Measures the template merge through LibreOffice: the start-up of the office, a bare UNO loop
// (load the template, ten replace-alls, store as .doc, close), the same loop through the bridge,
// and the merge of 100 and 1,000 master rows. One office process per measurement.
// Usage: bench_office [rows...]   (default 100 1000)
#include "MergeFixture.h"

#include "office/LibreOffice.h"

#include <QApplication>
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

#include <cstdio>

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

    Reference<frame::XDesktop2> start()
    {
        const QString pipe = QStringLiteral("zekta_bench_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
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
    QTemporaryDir m_profile;
    QProcess m_process;
    Reference<frame::XDesktop2> m_desktop;
};

// Load, ten replace-alls, store as .doc, close: documents per second.
double bareLoop(const QString& templateUrl, const QString& outDir, int count)
{
    BareOffice office(QStringLiteral("/usr/lib/libreoffice/program"));
    Reference<frame::XDesktop2> desktop = office.start();
    Sequence<beans::PropertyValue> load(1);
    load.getArray()[0] = prop("Hidden", Any(true));
    Sequence<beans::PropertyValue> store(1);
    store.getArray()[0] = prop("FilterName", Any(rtl::OUString("MS Word 97")));
    QElapsedTimer t;
    for (int i = -1; i < count; ++i) {
        if (i == 0)
            t.start(); // the first document warms the office up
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
        Reference<frame::XStorable>(doc, UNO_QUERY_THROW)
            ->storeToURL(ou(QUrl::fromLocalFile(outDir + QStringLiteral("/bare%1.doc").arg(i)).toString()), store);
        Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
    }
    return count / seconds(t);
}

// The same loop through the bridge's OpenOffice calls.
double bridgeLoop(office::AutomationRegistry& registry, const QString& templateUrl, const QString& outDir, int count)
{
    auto manager = std::dynamic_pointer_cast<office::OOServiceManager>(registry.CreateOleObject(office::OpenOfficeClassName));
    auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
    QElapsedTimer t;
    for (int i = -1; i < count; ++i) {
        if (i == 0)
            t.start();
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
    return count / seconds(t);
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

    for (int count : counts) {
        const double bare = bareLoop(templateUrl, fx.temp.path(), count);
        const double bridge = bridgeLoop(fx.registry, templateUrl, fx.temp.path(), count);

        // The merge as a hidden run: the office is started first, then the rows are merged.
        static_cast<TestControls::Control*>(fx.controls.controls().first())->t = QString::number(count);
        TDocumentMerge& m = *fx.merge;
        m.StartOpenOffice();
        dynamic_cast<office::LibreOfficeServiceManager&>(*m.ServiceManager).start(false);
        fx.queries->DestroyReportDataSource(1000);
        fx.queries->CreateReportDataSource(QStringLiteral("D"), 1000);
        fx.queries->AssignParameterValues(QStringLiteral("D"), 1000);
        const QString path = m.TemplatePath();
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        // One document warms the office up, as in the loops.
        m.Desktop->loadComponentFromURL(templateUrl, QStringLiteral("_blank"), 0, {{QStringLiteral("Hidden"), true}})->dispose();
        QElapsedTimer t;
        t.start();
        m.MergeTemplate(path, QStringLiteral("OPENOFFICE"), fx.window->B_Imprime, 1000);
        const double merge = seconds(t);
        t.restart();
        m.CloseOfficeObjects();
        const double close = seconds(t);
        std::printf("%5d rows: bare UNO loop %.1f docs/s | same loop through the bridge %.1f docs/s (%+.1f%%) | "
                    "merge %.1f docs/s (%.2f s), closing the %d copies %.2f s\n",
                    count, bare, bridge, (bridge / bare - 1) * 100, count / merge, merge, count, close);
        std::fflush(stdout);
    }
    return 0;
}
