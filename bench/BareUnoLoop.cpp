// The office benchmarks' shared parts.
#include "BareUnoLoop.h"

#include "office/LibreOffice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

#include <vector>

#include <unistd.h>

using namespace com::sun::star;
using com::sun::star::uno::Any;
using com::sun::star::uno::Reference;
using com::sun::star::uno::Sequence;
using com::sun::star::uno::UNO_QUERY_THROW;

// The ten tag names: bareLoop searches for each one as <<TAG>> and replaces it with the lowercased
// name plus the copy index, and letterHtml writes every one of them into the letter at least once.
const QStringList Tags{"NOME",   "ENDERECO", "BAIRRO", "CIDADE",  "UF",
                       "CEP",    "CONTRATO", "DATA",   "VALOR",   "VENDEDOR"};

namespace {

// Copies the QString's UTF-16 code units straight into the OUString, since both hold 16-bit units;
// the length is given explicitly as s.size() units.
rtl::OUString ou(const QString& s)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), sal_Int32(s.size()));
}

// Sets only Name and Value; the name goes through createFromAscii, so it must be plain ASCII.
beans::PropertyValue prop(const char* name, const Any& value)
{
    beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// A bare office of the benchmark's own, reached without the bridge.
class BareOffice {
public:
    // programDir is the office's program folder: start() runs soffice from it and points the UNO
    // bootstrap at its fundamentalrc.
    explicit BareOffice(const QString& programDir) : m_program(programDir) {}
    // Any UNO exception from terminate is swallowed so that the destructor still drops the desktop
    // reference and then waits up to 10 seconds for the soffice process to end.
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

    // Finds soffice.bin by the pipe name that start() chose, so it only finds the office after
    // start(); it answers 0 when no process matches.
    qint64 officeProcess() const { return officePid(m_pipe.toUtf8()); }

    // Launches soffice with a fresh profile inside the temporary folder and a private pipe,
    // bootstraps a local UNO context, then retries the connection every 50 ms until the pipe
    // accepts; there is no timeout.
    Reference<frame::XDesktop2> start()
    {
        // A fresh UUID per instance keeps offices started one after another on separate pipes; the
        // Id128 form has no braces or hyphens.
        const QString pipe = m_pipe = QStringLiteral("zekta_bench_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(m_program + QStringLiteral("/soffice"),
                        office::libreOfficeArguments({}, false,
                                                     QUrl::fromLocalFile(m_profile.filePath(QStringLiteral("p"))).toString(),
                                                     pipe));
        // This must come before defaultBootstrap_InitialComponentContext, which reads
        // URE_BOOTSTRAP to find the office's UNO runtime.
        rtl::Bootstrap::set(rtl::OUString("URE_BOOTSTRAP"),
                            ou(QStringLiteral("vnd.sun.star.pathname:") + m_program + QStringLiteral("/fundamentalrc")));
        Reference<uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext();
        Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
        // Only NoConnectException, meaning the office has not opened its pipe yet, is retried;
        // every other exception leaves start().
        for (;;) {
            try {
                Reference<uno::XComponentContext> remote(
                    resolver->resolve(ou(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe))),
                    UNO_QUERY_THROW);
                // The desktop is kept so that the destructor can terminate this office.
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
    // Members are destroyed in reverse order, so this profile folder is removed only after
    // m_process and m_desktop are gone.
    QTemporaryDir m_profile;
    QProcess m_process;
    Reference<frame::XDesktop2> m_desktop;
};

} // namespace

// CPU time (user + system, seconds) of a process.
double cpuSeconds(qint64 pid)
{
    // Answers 0 when the stat file cannot be opened, as for pid 0 or a process that has ended.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Splits after the last ')' because the command name in parentheses may itself hold spaces; +2
    // skips ") ". Field 0 is then the state, so index 11 is utime and index 12 is stime.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // stat counts clock ticks, and sysconf gives the ticks per second.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The soffice.bin whose command line carries the mark (its pipe name).
qint64 officePid(const QByteArray& mark)
{
    // Every /proc entry is tried; entries that are not processes fail to open or don't match.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray cmd = f.readAll();
        // cmdline holds NUL-separated arguments: the executable must be the system soffice.bin,
        // and the mark may appear in any argument. The first match found wins.
        if (cmd.startsWith(QByteArray("/usr/lib/libreoffice/program/soffice.bin")) && cmd.contains(mark))
            return entry.toLongLong();
    }
    return 0;
}

Meter::Meter(qint64 office) : m_office(office)
{
    restart();
}

void Meter::restart()
{
    m_wall.start();
    // The baseline adds this program's CPU time to the office's; an office pid of 0 adds 0.
    m_cpu = cpuSeconds(QCoreApplication::applicationPid()) + cpuSeconds(m_office);
}

double Meter::wall() const
{
    return double(m_wall.nsecsElapsed()) / 1e9;
}

double Meter::cpu() const
{
    // The CPU time both processes have used since the last restart.
    return cpuSeconds(QCoreApplication::applicationPid()) + cpuSeconds(m_office) - m_cpu;
}

// A one-page letter with a table and the ten tags, as HTML for the office to turn into ODF.
QString letterHtml()
{
    QString rows;
    // Six item rows, each worth i * 125; for example, row 3 reads "375,00".
    for (int i = 1; i <= 6; ++i)
        rows += QStringLiteral("<tr><td>%1</td><td>Item de contrato número %1</td><td>%2,00</td></tr>").arg(i).arg(i * 125);
    // The tags are escaped as &lt;&lt;…&gt;&gt;, so the HTML import keeps them as literal <<TAG>>
    // text. CIDADE and NOME each appear twice, and one replace-all changes both places.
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

// Load and ten replace-alls per copy, then either store as .doc and close, or keep every copy
// open until the end, as a preview or a print does.
Rate bareLoop(const QString& templateUrl, const QString& outDir, int count, bool keepOpen)
{
    BareOffice office(QStringLiteral("/usr/lib/libreoffice/program"));
    Reference<frame::XDesktop2> desktop = office.start();
    // The meter is built after start(), so the office's start-up is not measured.
    Meter meter(office.officeProcess());
    Sequence<beans::PropertyValue> load(1);
    load.getArray()[0] = prop("Hidden", Any(true));
    Sequence<beans::PropertyValue> store(1);
    store.getArray()[0] = prop("FilterName", Any(rtl::OUString("MS Word 97")));
    std::vector<Reference<lang::XComponent>> open;
    // i = -1 is an untimed warm-up copy. The meter restarts when i reaches 0, so wall and CPU time
    // cover exactly count copies.
    for (int i = -1; i < count; ++i) {
        if (i == 0)
            meter.restart(); // the first document warms the office up
        Reference<lang::XComponent> doc = desktop->loadComponentFromURL(ou(templateUrl), "_blank", 0, load);
        Reference<util::XReplaceable> replaceable(doc, UNO_QUERY_THROW);
        // One descriptor per document, reused for all ten tags.
        Reference<util::XReplaceDescriptor> d = replaceable->createReplaceDescriptor();
        Reference<beans::XPropertySet> props(d, UNO_QUERY_THROW);
        props->setPropertyValue("SearchWords", Any(false));
        props->setPropertyValue("SearchCaseSensitive", Any(false));
        // A literal, case-insensitive match that is not limited to whole words, so "<<" and ">>"
        // need no escaping.
        props->setPropertyValue("SearchRegularExpression", Any(false));
        for (const QString& tag : Tags) {
            d->setSearchString(ou(QStringLiteral("<<") + tag + QStringLiteral(">>")));
            // For example, copy 3 turns <<CIDADE>> into "cidade3", and the warm-up copy uses "-1".
            d->setReplaceString(ou(tag.toLower() + QString::number(i)));
            // XReplaceDescriptor derives from XSearchDescriptor, so the same object serves as the
            // search descriptor.
            replaceable->replaceAll(Reference<util::XSearchDescriptor>(d.get()));
        }
        // When copies are kept open, the timed copies are held and never stored; the warm-up copy
        // falls through and is closed without being stored.
        if (keepOpen && i >= 0) {
            open.push_back(doc);
            continue;
        }
        if (!keepOpen) {
            // Writes outDir/bare<i>.doc with the Word 97 filter; the warm-up copy becomes
            // bare-1.doc.
            Reference<frame::XStorable>(doc, UNO_QUERY_THROW)
                ->storeToURL(ou(QUrl::fromLocalFile(outDir + QStringLiteral("/bare%1.doc").arg(i)).toString()), store);
        }
        Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
    }
    // The rate is taken before the kept copies are closed, so closing them is not counted.
    const Rate rate{count / meter.wall(), count / meter.cpu()};
    for (const Reference<lang::XComponent>& doc : open)
        Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
    return rate;
}

QString writeLetterTemplate(const office::AutomationRegistry& registry, const QString& folder, const QString& text,
                            const QString& name)
{
    // The HTML file goes next to the template in the same folder, and an existing file of that
    // name is truncated.
    const QString html = QDir(folder).filePath(name + QStringLiteral(".html"));
    {
        QFile f(html);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    const QString odt = QDir(folder).filePath(name + QStringLiteral(".odt"));
    auto manager = std::dynamic_pointer_cast<office::OOServiceManager>(registry.CreateOleObject(office::OpenOfficeClassName));
    auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
    // The HTML (StarWriter) filter opens the file as a Writer text document, which is then stored
    // as ODF text.
    auto doc = desktop->loadComponentFromURL(QUrl::fromLocalFile(html).toString(), QStringLiteral("_blank"), 0,
                                             {{QStringLiteral("Hidden"), true},
                                              {QStringLiteral("FilterName"), QStringLiteral("HTML (StarWriter)")}});
    doc->storeToURL(QUrl::fromLocalFile(odt).toString(),
                    {{QStringLiteral("FilterName"), QStringLiteral("writer8")}, {QStringLiteral("NoThumbnail"), true}});
    // The loaded HTML document is disposed once the .odt has been written; the .odt path is
    // returned.
    doc->dispose();
    return odt;
}
