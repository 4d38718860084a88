// LibreOffice through its C++ UNO API, started in a process of its own and reached over a pipe.
#include "LibreOffice.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/UnknownPropertyException.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/connection/XConnector.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/NoSuchElementException.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/container/XNameReplace.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/EmptyUndoStackException.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XEmbeddedScripts.hpp>
#include <com/sun/star/document/XEventsSupplier.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextField.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>
#include <com/sun/star/text/XTextSection.hpp>
#include <com/sun/star/text/XTextSectionsSupplier.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextViewCursor.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XPropertyReplace.hpp>
#include <com/sun/star/util/XReplaceDescriptor.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
#include <com/sun/star/util/XSearchDescriptor.hpp>
#include <com/sun/star/util/XSearchable.hpp>
#include <com/sun/star/util/XUpdatable.hpp>
#include <com/sun/star/view/XViewSettingsSupplier.hpp>
#include <com/sun/star/view/XPrintable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include "OfficeProfile.h"
#include "TagText.h"
#include "TemplateCheck.h"
#include "platform/Watchdog.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

using namespace com::sun::star;
using com::sun::star::uno::Any;
using com::sun::star::uno::Reference;
using com::sun::star::uno::Sequence;
using com::sun::star::uno::UNO_QUERY;
using com::sun::star::uno::UNO_QUERY_THROW;

namespace office {

namespace {

rtl::OUString ou(const QString& s)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), sal_Int32(s.size()));
}

QString qs(const rtl::OUString& s)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(s.getStr()), s.getLength());
}

// Whole numbers take the smallest UNO integer type that holds them: the office widens on
// reading, never narrows (CopyCount and MacroExecutionMode are 16-bit).
Any toAny(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Any(v.toBool());
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const qlonglong n = v.toLongLong();
        if (n >= -32768 && n <= 32767)
            return Any(sal_Int16(n));
        if (n >= INT32_MIN && n <= INT32_MAX)
            return Any(sal_Int32(n));
        return Any(sal_Int64(n));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return Any(v.toDouble());
    default:
        if (!v.isValid())
            return Any();
        return Any(ou(v.toString()));
    }
}

QVariant fromAny(const Any& a)
{
    switch (a.getValueTypeClass()) {
    case uno::TypeClass_BOOLEAN: return a.get<bool>();
    case uno::TypeClass_SHORT: return int(a.get<sal_Int16>());
    case uno::TypeClass_LONG: return int(a.get<sal_Int32>());
    case uno::TypeClass_HYPER: return qlonglong(a.get<sal_Int64>());
    case uno::TypeClass_DOUBLE: return a.get<double>();
    case uno::TypeClass_STRING: return qs(a.get<rtl::OUString>());
    default: return QVariant();
    }
}

Sequence<beans::PropertyValue> toProps(const PropertyValues& values)
{
    Sequence<beans::PropertyValue> seq(sal_Int32(values.size()));
    beans::PropertyValue* p = seq.getArray();
    for (const PropertyValue& v : values) {
        p->Name = ou(v.Name);
        p->Value = toAny(v.Value);
        ++p;
    }
    return seq;
}

PropertyValues fromProps(const Sequence<beans::PropertyValue>& seq)
{
    PropertyValues values;
    for (sal_Int32 i = 0; i < seq.getLength(); ++i)
        values.append({qs(seq[i].Name), fromAny(seq[i].Value)});
    return values;
}

// Any UNO failure becomes the bridge's automation error.
template <typename F>
auto call(const char* what, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const uno::Exception& e) {
        throw OfficeError(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), qs(e.Message)));
    }
}

// The local UNO runtime, bootstrapped once per process and kept until it ends.
Reference<uno::XComponentContext> localContext(const QString& programDir)
{
    static std::mutex mutex;
    static Reference<uno::XComponentContext>* context = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!context) {
        rtl::Bootstrap::set(rtl::OUString("URE_BOOTSTRAP"),
                            ou(QStringLiteral("vnd.sun.star.pathname:") + programDir + QStringLiteral("/fundamentalrc")));
        context = new Reference<uno::XComponentContext>(
            call("bootstrap", [] { return cppu::defaultBootstrap_InitialComponentContext(); }));
    }
    return *context;
}

// What a document loaded from a template holds before anything changes it, so that the next
// copy of the same template is not inspected again.
struct TemplateFacts {
    // Change recording off and no protected section: beginMerge has nothing to switch.
    bool plain = false;
    // Some drawing shape has a text of its own.
    bool shapeTexts = false;
    // The headers and footers of page styles that have them: style, property, place.
    struct Header {
        rtl::OUString style, property;
        QString place;
    };
    std::vector<Header> headers;

    // What the search does not reach or leaves damaged, learnt from the template as loaded.
    // Sections not shown, by name.
    std::vector<rtl::OUString> hiddenSections;
    // Sections whose condition holds a tag, by name.
    std::vector<rtl::OUString> sectionConditions;
    // A field hides a paragraph: its text is searched only while hidden paragraphs are shown.
    bool hiddenParagraphs = false;
    // User fields whose value holds a tag, by their master's name.
    std::vector<rtl::OUString> userFields;
    // Fields whose attributes or shown text hold a tag, and cross-references, by their place in
    // the enumeration of the document's fields.
    std::vector<std::pair<sal_Int32, int>> fields; // place, FieldKind
    // Links whose address holds a tag, by their place among the links the search finds.
    std::vector<sal_Int32> links;
    // Bookmarks that start, end or sit in a tag, by name.
    std::vector<rtl::OUString> bookmarks;

    // Tags sit where replaceOutsideText reaches them.
    bool outsideText() const
    {
        return !userFields.empty() || !sectionConditions.empty() || !fields.empty() || !links.empty()
            || !bookmarks.empty();
    }
};

// A cross-reference to a bookmark's text (ReferenceFieldSource BOOKMARK, ReferenceFieldPart TEXT).
constexpr sal_Int16 ReferenceToBookmark = 2;
constexpr sal_Int16 ReferenceText = 2;

// The kinds of field whose attributes the merge reads.
enum FieldKind { OtherField, ConditionalField, HiddenTextField, HiddenParagraphField, PlaceholderField,
                 VariableField, ReferenceField, UserField, InputField };

// Property names, as the office takes them.
Sequence<rtl::OUString> propertyNames(std::initializer_list<const char*> list)
{
    Sequence<rtl::OUString> seq(sal_Int32(list.size()));
    rtl::OUString* p = seq.getArray();
    for (const char* name : list)
        *p++ = rtl::OUString::createFromAscii(name);
    return seq;
}

// The string attributes of a kind of field that may hold a tag.
Sequence<rtl::OUString> fieldAttributes(int kind)
{
    switch (kind) {
    case ConditionalField:
        return propertyNames({"Condition", "TrueContent", "FalseContent"});
    case HiddenTextField:
        return propertyNames({"Condition", "Content"});
    case HiddenParagraphField:
        return propertyNames({"Condition"});
    case PlaceholderField:
        return propertyNames({"PlaceHolder"});
    case VariableField:
        return propertyNames({"Content"});
    default:
        return {};
    }
}

// What a replace-all is to look for and put in its place, kept here: the office's descriptors
// live in the session, one per search (see Session::replaceDescriptor), and are given only what
// changed, as every call to the office counts in a merge.
class ReplaceDescriptor final : public OOReplaceDescriptor {
public:
    void setSearchWords(bool on) override { words = on; }
    void setSearchCaseSensitive(bool on) override { caseSensitive = on; }
    void setSearchRegularExpression(bool on) override { regularExpression = on; }
    void setSearchString(const QString& text) override { search = text; }
    void setReplaceString(const QString& text) override { replace = text; }

    // A new descriptor of the office's matches none of a search's switches.
    bool words = false;
    bool caseSensitive = false;
    bool regularExpression = false;
    QString search, replace;
};

// One office process of ours and the connection to it. One thread uses a session at a time (its
// watchdog only ends the process); sessions of several threads share only the local UNO runtime,
// bootstrapped under a lock.
class Session {
public:
    explicit Session(const LibreOfficeOptions& options) : m_options(options) {}
    ~Session() { shutdown(); }

    // Facts of the templates this office loaded, by templateKey; they go with the office.
    std::map<QString, TemplateFacts> templateFacts;
    // The leftover check's search descriptors, by their pattern.
    std::map<QString, Reference<util::XSearchDescriptor>> searches;

    // The office's replace descriptor for a search, made once with its switches and search string;
    // replace: the replacement it holds, given by replaceAll.
    struct Replacing {
        Reference<util::XReplaceDescriptor> descriptor;
        std::optional<QString> replace; // none: not known
    };
    Replacing& replaceDescriptor(const Reference<util::XReplaceable>& replaceable, const ReplaceDescriptor& d)
    {
        const QString key = QStringLiteral("%1%2%3:").arg(int(d.words)).arg(int(d.caseSensitive)).arg(int(d.regularExpression)) + d.search;
        auto it = m_replacing.find(key);
        if (it != m_replacing.end())
            return it->second;
        // Markers and other one-off searches do not pile up.
        if (m_replacing.size() >= 256)
            m_replacing.clear();
        Replacing r{replaceable->createReplaceDescriptor(), std::nullopt};
        const Reference<beans::XPropertySet> props(r.descriptor, UNO_QUERY_THROW);
        const std::pair<const char*, bool> switches[] = {
            {"SearchWords", d.words}, {"SearchCaseSensitive", d.caseSensitive}, {"SearchRegularExpression", d.regularExpression}};
        for (const auto& [name, on] : switches)
            props->setPropertyValue(rtl::OUString::createFromAscii(name), Any(on));
        r.descriptor->setSearchString(ou(d.search));
        return m_replacing.emplace(key, std::move(r)).first->second;
    }

    bool started() const
    {
        if (m_connecting && !m_connecting->isFinished())
            return false;
        return m_desktop.is();
    }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }

    void moveToThread(QThread* thread)
    {
        for (QProcess* p : {m_process.get(), m_guard.get()}) {
            if (p)
                p->moveToThread(thread);
        }
    }

    // One call into the office, under the call time limit (or limitMs): past it the office is
    // killed, which makes the blocked call return. A call that fails because the office is gone
    // raises OfficeHungError, and so does every later call of this session.
    template <typename F>
    auto guarded(const char* what, F&& f, int limitMs = -1) -> decltype(f())
    {
        if (m_dead)
            throw OfficeHungError(QStringLiteral("%1: o LibreOffice parou de responder.").arg(QLatin1String(what)));
        const qint64 pid = processId();
        platform::WatchdogScope watch(m_watchdog, pid > 0 ? (limitMs >= 0 ? limitMs : m_options.callTimeoutMs) : 0,
                                      [pid] { ::kill(-pid_t(pid), SIGKILL); });
        QString failure;
        bool disconnected = false;
        try {
            return f();
        } catch (const lang::DisposedException& e) {
            // A closed document says so too; a bridge that is gone means the office died, also
            // when its launcher still runs.
            failure = qs(e.Message);
            disconnected = bridgeGone();
        } catch (const uno::Exception& e) {
            failure = qs(e.Message);
        }
        if (watch.finish() || disconnected || processGone(pid)) {
            m_dead = true;
            killProcess();
            throw OfficeHungError(QStringLiteral("%1: o LibreOffice parou de responder.").arg(QLatin1String(what)));
        }
        throw OfficeError(QStringLiteral("%1: %2").arg(QLatin1String(what), failure));
    }

    Reference<frame::XDesktop2> desktop(bool visible)
    {
        start(visible);
        return m_desktop;
    }

    void start(bool visible)
    {
        settle();
        if (m_desktop.is())
            return;
        const bool warm = launch(visible);
        try {
            connect();
        } catch (const OfficeError& e) {
            killProcess();
            if (!renewable(e, warm))
                throw;
            renew(visible);
        }
    }

    // An office that ends at once (it did not hang) on a profile an office started on before:
    // the profile is taken for damaged and made anew, once.
    static bool renewable(const OfficeError& e, bool warm)
    {
        return warm && !dynamic_cast<const OfficeHungError*>(&e);
    }

    void renew(bool visible)
    {
        m_warm.reset();
        launch(visible);
        try {
            connect();
        } catch (const OfficeError&) {
            killProcess();
            throw;
        }
    }

    // Starts the office and connects to it on a thread of its own; the next call that needs
    // the office waits for it there.
    void startInBackground(bool visible)
    {
        settle();
        if (m_desktop.is())
            return;
        m_launchedWarm = launch(visible);
        m_launchedVisible = visible;
        m_connecting.reset(QThread::create([this] {
            try {
                connect();
            } catch (const OfficeError&) {
                m_connectFailure = std::current_exception();
            } catch (const std::exception& e) {
                m_connectFailure = std::make_exception_ptr(OfficeError(QString::fromLocal8Bit(e.what())));
            }
        }));
        m_connecting->start();
    }

    // True when the office runs and answers at once (within answerTimeoutMs); one that stopped
    // answering is ended, and one that ended (the user quit it) is let go.
    bool answers()
    {
        try {
            settle();
        } catch (const OfficeError&) {
            return false;
        }
        if (!m_desktop.is() || m_dead)
            return false;
        int limit = m_options.answerTimeoutMs;
        if (m_options.callTimeoutMs > 0)
            limit = std::min(limit, m_options.callTimeoutMs);
        try {
            guarded("answers", [&] { m_desktop->getComponents(); }, limit);
            return true;
        } catch (const OfficeError&) {
            // Gone, or on its way out (quit by the user): not waited for.
            m_dead = true;
            killProcess();
            return false;
        }
    }

    // Closes what is still open (without asking), terminates the office and waits for it.
    void shutdown()
    {
        if (m_connecting) {
            // An office still starting is not waited for: ending it ends the wait on it.
            m_abort = true;
            if (!m_connecting->isFinished() && m_pid > 0)
                ::kill(-pid_t(m_pid), SIGKILL);
            m_connecting->wait();
            m_connecting.reset();
            m_connectFailure = nullptr;
        }
        const bool terminating = m_desktop.is() && !m_dead;
        if (terminating) {
            try {
                guarded("terminate", [&] {
                    Reference<container::XEnumeration> open = m_desktop->getComponents()->createEnumeration();
                    while (open->hasMoreElements()) {
                        Reference<util::XCloseable> c(open->nextElement(), UNO_QUERY);
                        if (c.is()) {
                            try {
                                c->close(true);
                            } catch (const uno::Exception&) {
                            }
                        }
                    }
                    m_desktop->terminate();
                });
            } catch (const OfficeError&) {
            }
        }
        m_desktop.clear();
        m_context.clear();
        templateFacts.clear();
        searches.clear();
        m_replacing.clear();
        // An office never connected (a start given up) is not waited for.
        if (m_process && !(terminating && m_process->waitForFinished(10000)))
            killProcess();
        // What the launcher started may outlive it for a moment: the office is gone only when
        // its whole process group is.
        if (m_pid > 0)
            endGroup(m_pid);
        endGuard();
        m_pid = 0;
        m_process.reset();
    }

private:
    // A write to the pipe of an office that has just died must fail with an error the call
    // reports, not end this program with SIGPIPE; a handler set by the program stays.
    static void ignoreBrokenPipes()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            struct sigaction current {};
            if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
                ::signal(SIGPIPE, SIG_IGN);
        });
    }

    // True while a process of the group runs (one that only waits to be reaped does not count).
    static bool groupRuns(qint64 group)
    {
        if (::kill(-pid_t(group), 0) != 0)
            return false;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (entry.isEmpty() || !entry[0].isDigit())
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // After the name: state, parent, group.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X")
                return true;
        }
        return false;
    }

    static void endGroup(qint64 group)
    {
        QDeadlineTimer deadline(3000);
        while (groupRuns(group) && !deadline.hasExpired()) {
            ::kill(-pid_t(group), SIGKILL);
            QThread::msleep(20);
        }
    }

    // True when the connection to the office is gone (every call on it is refused).
    bool bridgeGone() const
    {
        try {
            if (m_context.is())
                m_context->getServiceManager();
            return false;
        } catch (const lang::DisposedException&) {
            return true;
        } catch (const uno::Exception&) {
            return false;
        }
    }

    // The office process, started for a visible or a hidden load; not yet answering. True when
    // it runs on a profile an office has started on before.
    bool launch(bool visible)
    {
        if (!m_runDir.isValid())
            throw OfficeError(QStringLiteral("Não foi possível criar a pasta temporária do LibreOffice."));
        if (!m_warm.isValid())
            m_warm = OfficeProfile::acquire();
        const bool warm = m_warm.warm();
        const QString profile = m_warm.isValid() ? m_warm.path() : m_runDir.filePath(QStringLiteral("profile"));
        m_pipe = QStringLiteral("zekta_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QUuid::createUuid().toString(QUuid::Id128));
        // Without a display a visible office cannot start: it runs headless instead.
        const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        const QStringList args = libreOfficeArguments(
            m_options, visible && display, QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded), m_pipe);

        writeProfileSettings(profile);
        ignoreBrokenPipes();
        m_abort = false;
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(m_options.programDir + QStringLiteral("/soffice"));
        m_process->setArguments(args);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(m_runDir.filePath(QStringLiteral("soffice.log")));
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->setProcessEnvironment(officeEnvironment());
        // Its launcher goes back to the folder it was started in, and ends where it cannot: the
        // caller's may be one the user cannot enter (a command run from another user's folder).
        m_process->setWorkingDirectory(m_runDir.path());
        const int guard = startGuard();
        // A process group of its own, so that what the office starts can be ended with it; the
        // group goes to the guard before the office runs anything.
        m_process->setChildProcessModifier([guard] {
            ::setpgid(0, 0);
            if (guard < 0)
                return;
            char digits[24];
            char line[24];
            int d = 0, n = 0;
            for (pid_t p = ::getpid(); p > 0 || d == 0; p /= 10)
                digits[d++] = char('0' + p % 10);
            while (d > 0)
                line[n++] = digits[--d];
            line[n++] = '\n';
            [[maybe_unused]] const ssize_t written = ::write(guard, line, size_t(n));
        });
        m_process->start();
        if (!m_process->waitForStarted(m_options.startTimeoutMs)) {
            m_process.reset();
            endGuard();
            throw OfficeError(QStringLiteral("Não foi possível iniciar o LibreOffice."));
        }
        m_pid = m_process->processId();
        return warm;
    }

    // The caller's environment, with a UTF-8 character set where the caller's has none (a C
    // locale, cron's empty environment): the office reads and writes file names in it.
    static QProcessEnvironment officeEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QByteArray codeset = ::nl_langinfo(CODESET);
        if (codeset != "UTF-8") {
            env.remove(QStringLiteral("LANG"));
            env.remove(QStringLiteral("LC_CTYPE"));
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        }
        return env;
    }

    // A small shell, started before the office, that reads the office's process group from a pipe
    // and then waits for the pipe to close: when this program ends without ending its office (a
    // crash, kill -9), the office goes with it, even one killed while it was just starting. The
    // office's own process writes its group into the pipe before it runs anything (the write end
    // closes in every child when it runs its program). Answers the write end, -1 without a guard.
    int startGuard()
    {
        endGuard();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        m_guard = std::make_unique<QProcess>();
        m_guard->setProgram(QStringLiteral("/bin/sh"));
        m_guard->setArguments({QStringLiteral("-c"),
                               QStringLiteral("read group || exit 0; read line; kill -KILL -\"$group\" 2>/dev/null"),
                               QStringLiteral("zekta-office-guard")});
        m_guard->setStandardInputFile(QStringLiteral("/proc/self/fd/%1").arg(fds[0]));
        m_guard->setStandardOutputFile(QProcess::nullDevice());
        m_guard->setStandardErrorFile(QProcess::nullDevice());
        // Out of this program's process group: a Ctrl+C at the terminal is this program's to handle.
        m_guard->setChildProcessModifier([] { ::setpgid(0, 0); });
        m_guard->start();
        const bool started = m_guard->waitForStarted(5000);
        ::close(fds[0]);
        if (!started) {
            ::close(fds[1]);
            m_guard.reset();
            return -1;
        }
        m_guardPipe = fds[1];
        return m_guardPipe;
    }

    void endGuard()
    {
        if (m_guard) {
            m_guard->kill();
            m_guard->waitForFinished(3000);
            m_guard.reset();
        }
        // Closed after the guard is gone: closing it first would make the guard end the office.
        if (m_guardPipe >= 0) {
            ::close(m_guardPipe);
            m_guardPipe = -1;
        }
    }

    // Waits for the launched office to answer, within the start limit: one that stops answering
    // on the way (before its pipe exists, after the pipe accepts, during the handshake or while
    // its desktop is made) is ended, which ends the call that waits on it. An office that did
    // not start is ended here; one that did not answer in time raises OfficeHungError. Touches
    // no QProcess: it may run on the thread of startInBackground.
    void connect()
    {
        const qint64 pid = m_pid;
        try {
            connectWithin(pid);
        } catch (...) {
            ::kill(-pid_t(pid), SIGKILL);
            throw;
        }
    }

    void connectWithin(qint64 pid)
    {
        // The one clock of the start: past the limit the office is ended, and the wait sees it gone.
        platform::WatchdogScope watch(m_watchdog, m_options.startTimeoutMs, [pid] { ::kill(-pid_t(pid), SIGKILL); });
        auto reached = [&](OfficeStartStage stage) {
            if (m_options.onStartStage)
                m_options.onStartStage(stage, pid);
        };
        reached(OfficeStartStage::Launched);
        const Reference<uno::XComponentContext> local = localContext(m_options.programDir);
        const Reference<connection::XConnector> connector =
            call("Connector", [&] { return connection::Connector::create(local); });
        const Reference<bridge::XBridgeFactory2> bridges =
            call("BridgeFactory", [&] { return bridge::BridgeFactory::create(local); });
        const rtl::OUString pipe = ou(QStringLiteral("pipe,name=%1").arg(m_pipe));
        const QString noAnswer = QStringLiteral("O LibreOffice não respondeu.");
        for (;;) {
            try {
                const Reference<connection::XConnection> connection = connector->connect(pipe);
                reached(OfficeStartStage::PipeAccepted);
                const Reference<bridge::XBridge> bridge =
                    bridges->createBridge(rtl::OUString(), rtl::OUString("urp"), connection, nullptr);
                Reference<uno::XComponentContext> context(
                    bridge->getInstance(rtl::OUString("StarOffice.ComponentContext")), UNO_QUERY_THROW);
                reached(OfficeStartStage::Handshaken);
                Reference<frame::XDesktop2> desktop = frame::Desktop::create(context);
                if (watch.finish())
                    throw OfficeHungError(noAnswer);
                m_context = context;
                m_desktop = desktop;
                m_warm.markWarm();
                return;
            } catch (const connection::NoConnectException&) {
                // No pipe yet.
            } catch (const uno::Exception& e) {
                if (watch.finish() || m_abort)
                    throw OfficeHungError(noAnswer);
                if (processGone(pid))
                    throw OfficeError(noAnswer);
                throw OfficeError(QStringLiteral("Não foi possível conectar ao LibreOffice: %1").arg(qs(e.Message)));
            }
            if (m_abort)
                throw OfficeHungError(noAnswer);
            // Ended by the limit, or by itself (it did not start).
            if (processGone(pid) && watch.finish())
                throw OfficeHungError(noAnswer);
            if (processGone(pid))
                throw OfficeError(noAnswer);
            // A refused connect costs next to nothing; each step of waiting is added to the start.
            QThread::msleep(10);
        }
    }

    // Waits for a start made in the background; its failure is raised here.
    void settle()
    {
        if (!m_connecting)
            return;
        m_connecting->wait();
        m_connecting.reset();
        if (std::exception_ptr failure = std::exchange(m_connectFailure, nullptr)) {
            killProcess();
            try {
                std::rethrow_exception(failure);
            } catch (const OfficeError& e) {
                if (!renewable(e, m_launchedWarm))
                    throw;
            }
            renew(m_launchedVisible);
        }
    }

    // True when the process has ended (or only waits to be reaped).
    static bool processGone(qint64 pid)
    {
        if (pid <= 0)
            return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        const qsizetype paren = line.lastIndexOf(')');
        const char state = paren >= 0 && paren + 2 < line.size() ? line.at(paren + 2) : '?';
        return state == 'Z' || state == 'X';
    }

    // The private profile starts with document recovery, thumbnails and lock files off: merged
    // copies are never recovered, no store spends time on a preview picture, and the many
    // copies of one template do not lock it against each other. Nothing a document links to is
    // fetched: links from a document (images, objects, sections, media) are refused, as no
    // location is trusted, and linked content is never updated.
    static void writeProfileSettings(const QString& profile)
    {
        QDir(profile).mkpath(QStringLiteral("user"));
        QFile f(QDir(profile).filePath(QStringLiteral("user/registrymodifications.xcu")));
        if (!f.open(QIODevice::WriteOnly))
            return;
        auto item = [](const char* path, const char* name, const char* value) {
            return QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\" oor:op=\"fuse\"><value>%3</value></prop></item>\n")
                .arg(QLatin1String(path), QLatin1String(name), QLatin1String(value));
        };
        f.write((QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
                                "xmlns:oor=\"http://openoffice.org/2001/registry\" "
                                "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n")
                 + item("/org.openoffice.Office.Recovery/AutoSave", "Enabled", "false")
                 + item("/org.openoffice.Office.Recovery/RecoveryInfo", "Enabled", "false")
                 + item("/org.openoffice.Office.Common/Save/Document", "GenerateThumbnail", "false")
                 // The office's own menus and dialogs in Portuguese, whatever the machine's locale.
                 + item("/org.openoffice.Office.Linguistic/General", "UILocale", "pt-BR")
                 + item("/org.openoffice.Office.Common/Misc", "UseDocumentOOoLockFile", "false")
                 + item("/org.openoffice.Office.Common/Misc", "UseDocumentSystemFileLocking", "false")
                 + item("/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true")
                 + item("/org.openoffice.Office.Common/Security/Scripting", "SecureURL", "")
                 // Writer: 0 never; Calc (its objects in a text): 1 never.
                 + item("/org.openoffice.Office.Writer/Content/Update", "Link", "0")
                 + item("/org.openoffice.Office.Calc/Content/Update", "Link", "1")
                 + QStringLiteral("</oor:items>\n"))
                    .toUtf8());
    }

    void killProcess()
    {
        if (!m_process)
            return;
        const qint64 pid = m_process->processId();
        if (pid > 0) {
            ::kill(-pid_t(pid), SIGTERM);
            if (!m_process->waitForFinished(3000)) {
                ::kill(-pid_t(pid), SIGKILL);
                m_process->waitForFinished(3000);
            }
        }
        // Its group id may be another's from now on.
        endGuard();
    }

    LibreOfficeOptions m_options;
    std::map<QString, Replacing> m_replacing;
    platform::Watchdog m_watchdog;
    bool m_dead = false;
    // The run's own folder: the office's log, and its profile when no kept one is free.
    QTemporaryDir m_runDir{QDir::tempPath() + QStringLiteral("/zekta-office-%1-XXXXXX").arg(::getpid())};
    // The profile kept between runs, held while this office uses it.
    OfficeProfile m_warm;
    // The background start: on a warm profile, and for a visible load.
    bool m_launchedWarm = false;
    bool m_launchedVisible = false;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QProcess> m_guard; // ends the office if this program dies first
    int m_guardPipe = -1;              // the write end of the guard's pipe
    qint64 m_pid = 0;
    QString m_pipe;
    // The background start: its thread, its failure, and the flag that ends its wait.
    std::unique_ptr<QThread> m_connecting;
    std::exception_ptr m_connectFailure;
    std::atomic<bool> m_abort = false;
    Reference<uno::XComponentContext> m_context;
    Reference<frame::XDesktop2> m_desktop;
};

class Text;

class ViewCursor final : public OOTextViewCursor {
public:
    // factory: the document's, which makes tables.
    ViewCursor(std::shared_ptr<Session> session, Reference<text::XTextViewCursor> cursor,
               Reference<lang::XMultiServiceFactory> factory)
        : m_session(std::move(session)), m_cursor(std::move(cursor)), m_factory(std::move(factory))
    {
    }
    std::shared_ptr<OOText> getText() override;
    QString getString() override
    {
        return m_session->guarded("getString", [&] { return qs(m_cursor->getString()); });
    }
    void gotoStart(bool expand) override
    {
        m_session->guarded("gotoStart", [&] { m_cursor->gotoStart(expand); });
    }
    void gotoEnd(bool expand) override
    {
        m_session->guarded("gotoEnd", [&] { m_cursor->gotoEnd(expand); });
    }
    bool goRight(int count, bool expand) override
    {
        return m_session->guarded("goRight", [&] { return bool(m_cursor->goRight(sal_Int16(count), expand)); });
    }
    const Reference<text::XTextViewCursor>& cursor() const { return m_cursor; }

private:
    std::shared_ptr<Session> m_session;
    Reference<text::XTextViewCursor> m_cursor;
    Reference<lang::XMultiServiceFactory> m_factory;
};

class Text final : public OOText {
public:
    Text(std::shared_ptr<Session> session, Reference<text::XText> body, Reference<lang::XMultiServiceFactory> factory)
        : m_session(std::move(session)), m_text(std::move(body)), m_factory(std::move(factory))
    {
    }
    void insertString(OOTextViewCursor& at, const QString& text, bool absorb) override
    {
        auto* cursor = dynamic_cast<ViewCursor*>(&at);
        if (!cursor)
            throw OfficeError(QStringLiteral("insertString: cursor de outro documento"));
        m_session->guarded("insertString", [&] {
            m_text->insertString(Reference<text::XTextRange>(cursor->cursor().get()), ou(text), absorb);
        });
    }
    void insertTable(OOTextViewCursor& at, const QList<QStringList>& rows) override
    {
        auto* cursor = dynamic_cast<ViewCursor*>(&at);
        if (!cursor)
            throw OfficeError(QStringLiteral("insertTable: cursor de outro documento"));
        if (rows.isEmpty() || rows.first().isEmpty())
            return;
        if (!m_factory.is())
            throw OfficeError(QStringLiteral("insertTable: o documento não faz tabelas"));
        m_session->guarded("insertTable", [&] {
            const Reference<text::XTextTable> table(m_factory->createInstance(rtl::OUString("com.sun.star.text.TextTable")),
                                                    UNO_QUERY_THROW);
            table->initialize(sal_Int32(rows.size()), sal_Int32(rows.first().size()));
            m_text->insertTextContent(cursor->cursor()->getStart(), Reference<text::XTextContent>(table.get()), false);
            const Sequence<rtl::OUString> names = table->getCellNames();
            // Cell names run row by row: A1, B1, ..., A2, ...
            sal_Int32 n = 0;
            for (const QStringList& row : rows) {
                for (qsizetype c = 0; c < rows.first().size() && n < names.getLength(); ++c, ++n) {
                    Reference<text::XText> cell(table->getCellByName(names[n]), UNO_QUERY_THROW);
                    cell->setString(ou(row.value(c)));
                }
            }
        });
    }

private:
    std::shared_ptr<Session> m_session;
    Reference<text::XText> m_text;
    Reference<lang::XMultiServiceFactory> m_factory;
};

std::shared_ptr<OOText> ViewCursor::getText()
{
    return m_session->guarded("getText", [&] { return std::make_shared<Text>(m_session, m_cursor->getText(), m_factory); });
}

class Controller final : public OOController {
public:
    Controller(std::shared_ptr<Session> session, Reference<text::XTextViewCursorSupplier> supplier)
        : m_session(std::move(session)), m_supplier(std::move(supplier))
    {
    }
    std::shared_ptr<OOTextViewCursor> getViewCursor() override
    {
        return m_session->guarded("getViewCursor", [&] {
            Reference<text::XTextViewCursor> cursor = m_supplier->getViewCursor();
            if (!cursor.is())
                throw OfficeError(QStringLiteral("getViewCursor: o documento não tem cursor"));
            const Reference<frame::XController> controller(m_supplier, UNO_QUERY);
            const Reference<frame::XModel> model = controller.is() ? controller->getModel() : Reference<frame::XModel>();
            return std::make_shared<ViewCursor>(m_session, cursor, Reference<lang::XMultiServiceFactory>(model, UNO_QUERY));
        });
    }

private:
    std::shared_ptr<Session> m_session;
    Reference<text::XTextViewCursorSupplier> m_supplier;
};

// A text that replaceAll does not reach, and its place in the user's words.
struct PlacedText {
    Reference<text::XText> text;
    QString place;
    QString string; // its content when last read
};

class Document final : public OODocument {
public:
    // key: the template's identity for the session's facts (empty: none kept); hidden: loaded
    // without a window, so only this program changes it.
    Document(std::shared_ptr<Session> session, Reference<lang::XComponent> component, QString key = {},
             bool hidden = false)
        : m_session(std::move(session)), m_component(std::move(component)), m_key(std::move(key)), m_hidden(hidden)
    {
    }

    std::shared_ptr<OOReplaceDescriptor> createReplaceDescriptor() override
    {
        return std::make_shared<ReplaceDescriptor>();
    }

    int replaceAll(OOReplaceDescriptor& descriptor) override
    {
        auto* d = dynamic_cast<ReplaceDescriptor*>(&descriptor);
        if (!d)
            throw OfficeError(QStringLiteral("replaceAll: descritor de outro documento"));
        m_changed = true;
        return m_session->guarded("replaceAll", [&] {
            Session::Replacing& r = m_session->replaceDescriptor(replaceable(), *d);
            if (r.replace != d->replace) {
                // Known only once the office has it.
                r.replace.reset();
                r.descriptor->setReplaceString(ou(d->replace));
                r.replace = d->replace;
            }
            return int(replaceable()->replaceAll(Reference<util::XSearchDescriptor>(r.descriptor.get())));
        });
    }

    // A copy as loaded from a template met before is not inspected again: its switches, the
    // texts that replaceAll does not reach and what it would damage are known from the first copy.
    QStringList beginMerge() override
    {
        return m_session->guarded("beginMerge", [&] {
            m_opened.clear();
            m_locked.clear();
            m_shown.clear();
            m_recording = false;
            m_paragraphsShown = false;
            m_fieldObjects.reset();
            m_held = {};
            const bool asLoaded = !m_key.isEmpty() && !modified();
            m_changed = true;
            const auto known = asLoaded ? m_session->templateFacts.find(m_key) : m_session->templateFacts.end();
            if (known != m_session->templateFacts.end()) {
                m_facts = known->second;
                m_otherTexts = gatherOtherTexts(&m_facts);
                return m_facts.plain ? QStringList() : switchOff(nullptr);
            }
            m_facts = TemplateFacts();
            m_otherTexts = gatherOtherTexts(nullptr, &m_facts);
            learnFields(m_facts);
            const QStringList locked = switchOff(&m_facts);
            // Links and bookmarks are learnt with everything shown, as later copies meet them.
            learnLinksAndBookmarks(m_facts);
            m_facts.plain = !m_recording && m_opened.empty() && m_locked.empty() && m_shown.empty()
                && !m_facts.hiddenParagraphs;
            if (asLoaded)
                m_session->templateFacts[m_key] = m_facts;
            return locked;
        });
    }

    void endMerge() override
    {
        m_session->guarded("endMerge", [&] {
            for (const Reference<beans::XPropertySet>& section : m_opened)
                section->setPropertyValue(rtl::OUString("IsProtected"), Any(true));
            m_opened.clear();
            showHidden(false);
            m_shown.clear();
            if (m_recording) {
                Reference<beans::XPropertySet> props(m_component, UNO_QUERY_THROW);
                props->setPropertyValue(rtl::OUString("RecordChanges"), Any(true));
                m_recording = false;
            }
        });
    }

    // Templates without such fields, links or bookmarks cost no call here.
    int replaceOutsideText(const QStringList& tags, const QStringList& values) override
    {
        m_held = {};
        if (!m_facts.outsideText())
            return 0;
        m_changed = true;
        return m_session->guarded("replaceOutsideText", [&] {
            int count = 0;
            // Fields first: a user field's new value updates every field, and a field that
            // only shows its result (a Word file's) is read before that.
            for (const auto& [field, kind] : fieldObjects()) {
                if (kind == ReferenceField)
                    continue;
                const Reference<beans::XPropertySet> props(field, UNO_QUERY);
                if (!props.is())
                    continue;
                bool attributesEmpty = true;
                if (const int changed = replaceAttributes(props, fieldAttributes(kind), tags, values, &attributesEmpty);
                    changed > 0) {
                    // The field shows what its attributes now say.
                    Reference<util::XUpdatable>(field, UNO_QUERY_THROW)->update();
                    count += changed;
                    continue;
                }
                // What only the shown text holds: a field a Word file keeps as its result, whose
                // attributes did not come with it.
                if (!attributesEmpty)
                    continue;
                const QString shown = qs(field->getPresentation(false));
                const QString merged = replaceTags(shown, tags, values);
                if (merged == shown)
                    continue;
                if (kind == ConditionalField) {
                    // An IF field without its condition and branches: the result, whatever the condition.
                    props->setPropertyValue(rtl::OUString("TrueContent"), Any(ou(merged)));
                    props->setPropertyValue(rtl::OUString("FalseContent"), Any(ou(merged)));
                    Reference<util::XUpdatable>(field, UNO_QUERY_THROW)->update();
                } else if (props->getPropertySetInfo()->hasPropertyByName(rtl::OUString("CurrentPresentation"))) {
                    props->setPropertyValue(rtl::OUString("CurrentPresentation"), Any(ou(merged)));
                }
                ++count;
            }
            if (!m_facts.userFields.empty()) {
                const Reference<container::XNameAccess> masters = fieldsSupplier()->getTextFieldMasters();
                for (const rtl::OUString& name : m_facts.userFields) {
                    if (masters->hasByName(name))
                        count += replaceAttributes(Reference<beans::XPropertySet>(masters->getByName(name), UNO_QUERY),
                                                   propertyNames({"Content"}), tags, values);
                }
            }
            if (!m_facts.sectionConditions.empty()) {
                const Reference<container::XNameAccess> sections = sectionsSupplier()->getTextSections();
                for (const rtl::OUString& name : m_facts.sectionConditions) {
                    if (sections->hasByName(name))
                        count += replaceAttributes(Reference<beans::XPropertySet>(sections->getByName(name), UNO_QUERY),
                                                   propertyNames({"Condition"}), tags, values);
                }
            }
            if (!m_facts.links.empty()) {
                const Reference<container::XIndexAccess> links = findLinks();
                const sal_Int32 n = links.is() ? links->getCount() : 0;
                for (const sal_Int32 i : m_facts.links) {
                    if (i >= n)
                        continue;
                    Reference<beans::XPropertySet> link(links->getByIndex(i), UNO_QUERY);
                    rtl::OUString address;
                    if (!link.is() || !(link->getPropertyValue(rtl::OUString("HyperLinkURL")) >>= address))
                        continue;
                    const QString merged = replaceTagsInAddress(qs(address), tags, values);
                    if (merged != qs(address)) {
                        link->setPropertyValue(rtl::OUString("HyperLinkURL"), Any(ou(merged)));
                        ++count;
                    }
                }
            }
            if (!m_facts.bookmarks.empty())
                holdBookmarks(tags, values);
            return count;
        });
    }

    void restoreBookmarks() override
    {
        if (m_held.bookmarks.empty())
            return;
        m_session->guarded("restoreBookmarks", [&] {
            Held held = std::exchange(m_held, {});
            // The values go where the tags were; each text cursor then spans its value.
            for (HeldTag& tag : held.tags)
                tag.cursor->setString(ou(tag.value));
            const Reference<container::XNameAccess> bookmarks =
                Reference<text::XBookmarksSupplier>(m_component, UNO_QUERY_THROW)->getBookmarks();
            const Reference<lang::XMultiServiceFactory> factory(m_component, UNO_QUERY_THROW);
            auto position = [&](const HeldMark& mark) -> Reference<text::XTextRange> {
                if (mark.tag < 0)
                    return mark.at;
                const Reference<text::XTextCursor>& value = held.tags[size_t(mark.tag)].cursor;
                return mark.atEnd ? value->getEnd() : value->getStart();
            };
            std::map<QString, QString> texts; // by bookmark: the text it now covers
            for (const HeldBookmark& b : held.bookmarks) {
                if (bookmarks->hasByName(b.name))
                    Reference<lang::XComponent>(bookmarks->getByName(b.name), UNO_QUERY_THROW)->dispose();
                Reference<text::XTextContent> mark(factory->createInstance(rtl::OUString("com.sun.star.text.Bookmark")),
                                                   UNO_QUERY_THROW);
                Reference<container::XNamed>(mark, UNO_QUERY_THROW)->setName(b.name);
                if (!b.properties.empty()) {
                    const Reference<beans::XPropertySet> props(mark, UNO_QUERY_THROW);
                    for (const auto& [name, value] : b.properties)
                        props->setPropertyValue(name, value);
                }
                const Reference<text::XTextCursor> range = b.text->createTextCursorByRange(position(b.start));
                if (!b.collapsed)
                    range->gotoRange(position(b.end), true);
                b.text->insertTextContent(Reference<text::XTextRange>(range.get()), mark, !b.collapsed);
                texts[qs(b.name)] = qs(range->getString());
            }
            // Cross-references show the bookmarks' new text. The office may put off working a
            // reference out again (it does under load): one that shows a bookmark's text is given it.
            for (const auto& [field, kind] : fieldObjects()) {
                if (kind != ReferenceField)
                    continue;
                Reference<util::XUpdatable> updatable(field, UNO_QUERY);
                if (updatable.is())
                    updatable->update();
                const Reference<beans::XPropertySet> props(field, UNO_QUERY);
                rtl::OUString source;
                sal_Int16 from = -1, part = -1;
                if (!props.is() || !(props->getPropertyValue(rtl::OUString("SourceName")) >>= source))
                    continue;
                props->getPropertyValue(rtl::OUString("ReferenceFieldSource")) >>= from;
                props->getPropertyValue(rtl::OUString("ReferenceFieldPart")) >>= part;
                const auto text = texts.find(qs(source));
                if (from != ReferenceToBookmark || part != ReferenceText || text == texts.end())
                    continue;
                if (qs(field->getPresentation(false)) != text->second)
                    props->setPropertyValue(rtl::OUString("CurrentPresentation"), Any(ou(text->second)));
            }
        });
    }

    // Each text's paragraphs are searched here; the hits are replaced from the last one back, so
    // a value is never searched again and the positions before it stay valid.
    int replaceInShapesAndHeaders(OOReplaceDescriptor& descriptor) override
    {
        auto* d = dynamic_cast<ReplaceDescriptor*>(&descriptor);
        if (!d)
            throw OfficeError(QStringLiteral("replaceInShapesAndHeaders: descritor de outro documento"));
        // Most documents have none of those texts: nothing to ask the office.
        if (d->search.isEmpty() || (m_otherTexts && m_otherTexts->empty()))
            return 0;
        m_changed = true;
        const Qt::CaseSensitivity cs = d->caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        return m_session->guarded("replaceInShapesAndHeaders", [&] {
            int count = 0;
            for (PlacedText& other : otherTexts()) {
                // What replaceAll changes in a shown header never adds a tag: the text read
                // before still tells whether one may be there.
                if (!other.string.contains(d->search, cs))
                    continue;
                const Reference<text::XText>& text = other.text;
                Reference<container::XEnumerationAccess> access(text, UNO_QUERY);
                if (!access.is())
                    continue;
                Reference<container::XEnumeration> paragraphs = access->createEnumeration();
                while (paragraphs->hasMoreElements()) {
                    Reference<text::XTextRange> paragraph(paragraphs->nextElement(), UNO_QUERY);
                    if (!paragraph.is())
                        continue;
                    const QString p = qs(paragraph->getString());
                    QList<qsizetype> hits;
                    for (qsizetype at = p.indexOf(d->search, 0, cs); at >= 0;
                         at = p.indexOf(d->search, at + d->search.size(), cs))
                        hits << at;
                    for (qsizetype k = hits.size() - 1; k >= 0; --k) {
                        Reference<text::XTextCursor> cursor = text->createTextCursorByRange(paragraph->getStart());
                        moveRight(cursor, hits[k], false);
                        moveRight(cursor, d->search.size(), true);
                        cursor->setString(ou(d->replace));
                        ++count;
                    }
                }
                other.string = qs(text->getString());
            }
            return count;
        });
    }

    QList<OOTagPlace> findTags(const QStringList& tags) override
    {
        return m_session->guarded("findTags", [&] {
            QList<OOTagPlace> found;
            auto add = [&](const QString& tag, const QString& place) {
                const OOTagPlace p{tag, place};
                if (!found.contains(p))
                    found << p;
            };
            // Texts that may hold a tag are read again; the others are as they were.
            QList<std::pair<QString, QString>> others; // text, place
            for (const PlacedText& other : otherTexts()) {
                if (std::any_of(tags.begin(), tags.end(),
                                [&](const QString& tag) { return other.string.contains(tag, Qt::CaseInsensitive); }))
                    others.append({qs(other.text->getString()), other.place});
            }
            QStringList locked;
            for (const Reference<text::XTextSection>& section : m_locked) {
                if (section.is())
                    locked << qs(section->getAnchor()->getString());
            }
            for (const QString& tag : tags) {
                for (const auto& [text, place] : std::as_const(others)) {
                    if (text.contains(tag, Qt::CaseInsensitive))
                        add(tag, place);
                }
                for (const QString& s : std::as_const(locked)) {
                    if (s.contains(tag, Qt::CaseInsensitive))
                        add(tag, QStringLiteral("seção protegida"));
                }
            }
            // What replaceOutsideText changes, read again.
            if (!tags.isEmpty()) {
                for (const auto& [text, place] : textsOutside()) {
                    for (const QString& tag : tagsIn(text, tags))
                        add(tag, place);
                }
                if (!m_facts.links.empty()) {
                    const Reference<container::XIndexAccess> links = findLinks();
                    const sal_Int32 n = links.is() ? links->getCount() : 0;
                    for (sal_Int32 i = 0; i < n; ++i) {
                        Reference<beans::XPropertySet> link(links->getByIndex(i), UNO_QUERY);
                        rtl::OUString address;
                        if (link.is() && (link->getPropertyValue(rtl::OUString("HyperLinkURL")) >>= address)) {
                            for (const QString& tag : tagsInAddress(qs(address), tags))
                                add(tag, place::LinkAddress);
                        }
                    }
                }
            }
            // The rest of the document in one search for all the tags, hidden text shown.
            if (tags.isEmpty())
                return found;
            struct Rehide {
                Document* document;
                bool shown;
                ~Rehide()
                {
                    try {
                        if (shown)
                            document->showHidden(false);
                    } catch (const uno::Exception&) {
                    }
                }
            } rehide{this, m_shown.empty() && !m_paragraphsShown && (!m_facts.hiddenSections.empty() || m_facts.hiddenParagraphs)};
            if (rehide.shown)
                showHidden(true);
            const Reference<util::XSearchable> searchable(replaceable().get());
            QStringList alternatives;
            for (const QString& tag : tags) {
                QString quoted;
                for (const QChar c : tag)
                    quoted += c.isLetterOrNumber() || c == u'_' || c == u'<' || c == u'>' ? QString(c) : QStringLiteral("\\") + c;
                alternatives << quoted;
            }
            // A search descriptor serves every document of the office: made once per search.
            const QString pattern = alternatives.join(u'|');
            Reference<util::XSearchDescriptor>& search = m_session->searches[pattern];
            if (!search.is()) {
                search = searchable->createSearchDescriptor();
                Reference<beans::XPropertySet> props(search, UNO_QUERY_THROW);
                props->setPropertyValue(rtl::OUString("SearchRegularExpression"), Any(true));
                props->setPropertyValue(rtl::OUString("SearchCaseSensitive"), Any(false));
                search->setSearchString(ou(pattern));
            }
            // Mostly nothing is left: one call says so.
            if (!searchable->findFirst(search).is())
                return found;
            Reference<container::XIndexAccess> hits = searchable->findAll(search);
            const sal_Int32 n = hits.is() ? hits->getCount() : 0;
            if (n == 0)
                return found;
            Reference<text::XTextDocument> document(m_component, UNO_QUERY);
            const Reference<text::XText> body = document.is() ? document->getText() : Reference<text::XText>();
            for (sal_Int32 i = 0; i < n; ++i) {
                Reference<text::XTextRange> hit(hits->getByIndex(i), UNO_QUERY);
                if (!hit.is())
                    continue;
                const QString text = qs(hit->getString());
                const QString place = placeOf(hit, body);
                for (const QString& tag : tags) {
                    if (!place.isEmpty() && text.compare(tag, Qt::CaseInsensitive) == 0)
                        add(tag, place);
                }
            }
            return found;
        });
    }

    std::shared_ptr<OOController> getCurrentController() override;
    void setTitle(const QString& title) override;

    void removeMacros() override
    {
        // Taking a copy back leaves the libraries and events removed (the undo has none of them).
        if (m_macrosRemoved)
            return;
        m_changed = true;
        m_session->guarded("removeMacros", [&] {
            Reference<document::XEmbeddedScripts> scripts(m_component, UNO_QUERY);
            if (scripts.is()) {
                const Reference<script::XLibraryContainer> containers[] = {
                    Reference<script::XLibraryContainer>(scripts->getBasicLibraries(), UNO_QUERY),
                    Reference<script::XLibraryContainer>(scripts->getDialogLibraries(), UNO_QUERY)};
                for (const Reference<script::XLibraryContainer>& libraries : containers) {
                    if (!libraries.is())
                        continue;
                    const Sequence<rtl::OUString> names = libraries->getElementNames();
                    for (sal_Int32 i = 0; i < names.getLength(); ++i)
                        libraries->removeLibrary(names[i]);
                }
            }
            Reference<document::XEventsSupplier> supplier(m_component, UNO_QUERY);
            if (supplier.is()) {
                const Reference<container::XNameReplace> events = supplier->getEvents();
                const Sequence<rtl::OUString> names = events->getElementNames();
                for (sal_Int32 i = 0; i < names.getLength(); ++i)
                    events->replaceByName(names[i], Any(Sequence<beans::PropertyValue>()));
            }
            m_macrosRemoved = m_kept;
        });
    }

    // Every later change goes into one undo action, which restore() takes back. The texts as
    // kept tell afterwards whether the document came back whole.
    void keep() override
    {
        m_session->guarded("keep", [&] {
            const Reference<document::XUndoManager> undo = undoManager();
            // Hidden, brought back and not changed since: its undo is empty and its texts are as kept.
            if (m_hidden && m_restored && !m_changed) {
                undo->enterUndoContext(rtl::OUString("zekta"));
                m_kept = true;
                return;
            }
            if (undo->isLocked())
                throw OfficeError(QStringLiteral("keep: o desfazer do documento está bloqueado"));
            undo->clear();
            m_keptTexts = keptTexts();
            undo->enterUndoContext(rtl::OUString("zekta"));
            m_kept = true;
        });
    }

    // Fields, field masters, section conditions, links and bookmarks the merge changed are not
    // all taken back by the undo: a template with them is loaded again.
    bool restore() override
    {
        if (!m_kept)
            return false;
        m_kept = false;
        if (m_facts.outsideText())
            return false;
        return m_session->guarded("restore", [&] {
            const Reference<document::XUndoManager> undo = undoManager();
            lockLayout(m_restored);
            undo->leaveUndoContext();
            try {
                undo->undo();
            } catch (const document::EmptyUndoStackException&) {
                // The copy changed nothing.
            }
            // A change the undo did not take back, or one made outside the action, is left.
            if (undo->isUndoPossible() || keptTexts() != m_keptTexts)
                return false;
            // What later copies change is text only: laid out once before storing.
            lockLayout(true);
            m_restored = true;
            // A hidden document's state is known here (modified()).
            if (!m_hidden && (m_modifiable.is() || (m_modifiable.set(m_component, UNO_QUERY), m_modifiable.is())))
                m_modifiable->setModified(false);
            m_changed = false;
            m_otherTexts.reset();
            m_fieldObjects.reset();
            return true;
        });
    }

    void storeToURL(const QString& url, const PropertyValues& arguments) override
    {
        m_session->guarded("storeToURL", [&] {
            lockLayout(false);
            Reference<frame::XStorable> storable(m_component, UNO_QUERY_THROW);
            storable->storeToURL(ou(url), toProps(arguments));
        });
    }

    void storeAsURL(const QString& url, const PropertyValues& arguments) override
    {
        m_session->guarded("storeAsURL", [&] {
            lockLayout(false);
            Reference<frame::XStorable> storable(m_component, UNO_QUERY_THROW);
            storable->storeAsURL(ou(url), toProps(arguments));
        });
    }

    // The office keeps its own printer when it does not know the name (or gets none): that is a
    // failure here, so nothing goes to a printer that was not chosen.
    void setPrinter(const PropertyValues& printer) override
    {
        QString wanted;
        for (const PropertyValue& p : printer) {
            if (p.Name == u"Name")
                wanted = p.Value.toString();
        }
        if (wanted.isEmpty())
            throw OfficeError(QStringLiteral("setPrinter: nenhuma impressora escolhida"));
        m_session->guarded("setPrinter", [&] { printable()->setPrinter(toProps(printer)); });
        for (const PropertyValue& p : getPrinter()) {
            if (p.Name == u"Name" && p.Value.toString() == wanted)
                return;
        }
        throw OfficeError(QStringLiteral("A impressora %1 não está disponível no LibreOffice.").arg(wanted));
    }

    PropertyValues getPrinter() override
    {
        return m_session->guarded("getPrinter", [&] { return fromProps(printable()->getPrinter()); });
    }

    void print(const PropertyValues& options) override
    {
        m_session->guarded("print", [&] {
            lockLayout(false);
            printable()->print(toProps(options));
        });
    }

    void dispose() override
    {
        m_session->guarded("dispose", [&] {
            Reference<util::XCloseable> closeable(m_component, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
            else
                m_component->dispose();
        });
    }

private:
    static void moveRight(const Reference<text::XTextCursor>& cursor, qsizetype count, bool expand)
    {
        while (count > 0) {
            const sal_Int16 step = sal_Int16(std::min<qsizetype>(count, 32767));
            cursor->goRight(step, expand);
            count -= step;
        }
    }
    static void moveLeft(const Reference<text::XTextCursor>& cursor, qsizetype count, bool expand)
    {
        while (count > 0) {
            const sal_Int16 step = sal_Int16(std::min<qsizetype>(count, 32767));
            cursor->goLeft(step, expand);
            count -= step;
        }
    }

    // The text of the drawing shapes, grouped ones opened. Frames, and shapes whose text is a
    // frame of the document ("TextBox"), are left out: replaceAll reaches those already.
    static void collectShapeTexts(const Reference<drawing::XShapes>& shapes, std::vector<PlacedText>& out)
    {
        const sal_Int32 n = shapes->getCount();
        for (sal_Int32 i = 0; i < n; ++i) {
            Reference<uno::XInterface> shape(shapes->getByIndex(i), UNO_QUERY);
            Reference<drawing::XShapes> group(shape, UNO_QUERY);
            if (group.is()) {
                collectShapeTexts(group, out);
                continue;
            }
            Reference<lang::XServiceInfo> info(shape, UNO_QUERY);
            if (info.is() && info->supportsService(rtl::OUString("com.sun.star.text.TextFrame")))
                continue;
            Reference<beans::XPropertySet> props(shape, UNO_QUERY);
            if (props.is() && props->getPropertySetInfo()->hasPropertyByName(rtl::OUString("TextBox"))) {
                bool textBox = false;
                props->getPropertyValue(rtl::OUString("TextBox")) >>= textBox;
                if (textBox)
                    continue;
            }
            Reference<text::XText> text(shape, UNO_QUERY);
            if (text.is())
                out.push_back({text, QStringLiteral("forma de desenho"), QString()});
        }
    }

    // The headers and footers of every page style that has them: the search reaches only those
    // of pages shown (a first page's header hides the style's other one, a right page the left).
    void collectHeaderTexts(std::vector<PlacedText>& out, std::vector<TemplateFacts::Header>* found = nullptr)
    {
        Reference<style::XStyleFamiliesSupplier> supplier(m_component, UNO_QUERY);
        if (!supplier.is())
            return;
        Reference<container::XNameAccess> styles(supplier->getStyleFamilies()->getByName(rtl::OUString("PageStyles")),
                                                 UNO_QUERY);
        if (!styles.is())
            return;
        const Sequence<rtl::OUString> names = styles->getElementNames();
        const rtl::OUString switches[] = {rtl::OUString("HeaderIsOn"), rtl::OUString("FooterIsOn")};
        for (sal_Int32 i = 0; i < names.getLength(); ++i) {
            // Both switches in one call: most page styles have neither.
            Reference<beans::XMultiPropertySet> multi(styles->getByName(names[i]), UNO_QUERY);
            if (!multi.is())
                continue;
            const Sequence<Any> on = multi->getPropertyValues(Sequence<rtl::OUString>(switches, 2));
            bool header = false, footer = false;
            if (on.getLength() == 2) {
                on[0] >>= header;
                on[1] >>= footer;
            }
            if (!header && !footer)
                continue;
            Reference<beans::XPropertySet> style(multi, UNO_QUERY_THROW);
            const Reference<beans::XPropertySetInfo> info = style->getPropertySetInfo();
            for (const char* kind : {"Header", "Footer"}) {
                if (!(kind[0] == 'H' ? header : footer))
                    continue;
                const QString place = kind[0] == 'H' ? QStringLiteral("cabeçalho") : QStringLiteral("rodapé");
                for (const char* which : {"Text", "TextLeft", "TextFirst"}) {
                    const rtl::OUString name = rtl::OUString::createFromAscii(kind) + rtl::OUString::createFromAscii(which);
                    if (!info->hasPropertyByName(name))
                        continue;
                    Reference<text::XText> text(style->getPropertyValue(name), UNO_QUERY);
                    // The shared ones answer the same text under each name.
                    if (text.is() && std::none_of(out.begin(), out.end(), [&](const PlacedText& t) { return t.text == text; })) {
                        out.push_back({text, place, QString()});
                        if (found)
                            found->push_back({names[i], name, place});
                    }
                }
            }
        }
    }

    // Change recording off, hidden sections and paragraphs shown, and protected sections
    // opened, but those with a password, whose names are answered. learn: what the sections
    // hold, noted there.
    QStringList switchOff(TemplateFacts* learn)
    {
        QStringList locked;
        Reference<beans::XPropertySet> props(m_component, UNO_QUERY);
        if (props.is()) {
            try {
                props->getPropertyValue(rtl::OUString("RecordChanges")) >>= m_recording;
            } catch (const beans::UnknownPropertyException&) {
            }
            // Recording on, each replacement would stand as a deletion and an insertion.
            if (m_recording)
                props->setPropertyValue(rtl::OUString("RecordChanges"), Any(false));
        }
        if (m_facts.hiddenParagraphs)
            showParagraphs(true);
        const Reference<text::XTextSectionsSupplier> supplier(m_component, UNO_QUERY);
        if (!supplier.is())
            return locked;
        const Reference<container::XNameAccess> sections = supplier->getTextSections();
        const Sequence<rtl::OUString> names = sections->getElementNames();
        const Sequence<rtl::OUString> read = propertyNames({"IsProtected", "IsVisible", "Condition"});
        for (sal_Int32 i = 0; i < names.getLength(); ++i) {
            Reference<beans::XMultiPropertySet> multi(sections->getByName(names[i]), UNO_QUERY);
            if (!multi.is())
                continue;
            const Sequence<Any> values = multi->getPropertyValues(read);
            bool isProtected = false, visible = true;
            rtl::OUString condition;
            values[0] >>= isProtected;
            values[1] >>= visible;
            values[2] >>= condition;
            Reference<beans::XPropertySet> section(multi, UNO_QUERY_THROW);
            if (learn && holdsTag(qs(condition)))
                learn->sectionConditions.push_back(names[i]);
            // The search does not enter a hidden section.
            if (!visible) {
                section->setPropertyValue(rtl::OUString("IsVisible"), Any(true));
                m_shown.push_back(section);
                if (learn)
                    learn->hiddenSections.push_back(names[i]);
            }
            if (!isProtected)
                continue;
            Sequence<sal_Int8> key;
            section->getPropertyValue(rtl::OUString("ProtectionKey")) >>= key;
            if (key.getLength() > 0) {
                m_locked.push_back(Reference<text::XTextSection>(section, UNO_QUERY));
                locked << qs(names[i]);
                continue;
            }
            section->setPropertyValue(rtl::OUString("IsProtected"), Any(false));
            m_opened.push_back(section);
        }
        return locked;
    }

    // The hidden sections the template has and its hidden paragraphs shown (on), or hidden
    // again as they were.
    void showHidden(bool on)
    {
        if (!on) {
            for (const Reference<beans::XPropertySet>& section : m_shown)
                section->setPropertyValue(rtl::OUString("IsVisible"), Any(false));
            m_shown.clear();
            showParagraphs(false);
            return;
        }
        if (!m_facts.hiddenSections.empty()) {
            const Reference<container::XNameAccess> sections = sectionsSupplier()->getTextSections();
            for (const rtl::OUString& name : m_facts.hiddenSections) {
                if (!sections->hasByName(name))
                    continue;
                Reference<beans::XPropertySet> section(sections->getByName(name), UNO_QUERY);
                bool visible = true;
                if (section.is() && (section->getPropertyValue(rtl::OUString("IsVisible")) >>= visible) && !visible) {
                    section->setPropertyValue(rtl::OUString("IsVisible"), Any(true));
                    m_shown.push_back(section);
                }
            }
        }
        if (m_facts.hiddenParagraphs)
            showParagraphs(true);
    }

    // Paragraphs a field hides are shown by the view (the document stays as it is).
    void showParagraphs(bool on)
    {
        if (on == m_paragraphsShown)
            return;
        const Reference<frame::XModel> model(m_component, UNO_QUERY);
        const Reference<view::XViewSettingsSupplier> view(
            model.is() ? model->getCurrentController() : Reference<frame::XController>(), UNO_QUERY);
        if (!view.is())
            return;
        const Reference<beans::XPropertySet> settings = view->getViewSettings();
        const rtl::OUString name("ShowHiddenParagraphs");
        if (on) {
            bool shown = false;
            if ((settings->getPropertyValue(name) >>= shown) && shown)
                return;
        }
        settings->setPropertyValue(name, Any(on));
        m_paragraphsShown = on;
    }

    // The fields, user fields and links that hold a tag, and the bookmarks next to one.
    // Cross-references are kept only where a bookmark may change.
    void learnFields(TemplateFacts& facts)
    {
        const Reference<text::XTextFieldsSupplier> supplier(m_component, UNO_QUERY);
        if (!supplier.is())
            return;
        const Reference<container::XNameAccess> masters = supplier->getTextFieldMasters();
        const Sequence<rtl::OUString> names = masters->getElementNames();
        for (sal_Int32 i = 0; i < names.getLength(); ++i) {
            if (!names[i].startsWith("com.sun.star.text.fieldmaster.User."))
                continue;
            Reference<beans::XPropertySet> master(masters->getByName(names[i]), UNO_QUERY);
            rtl::OUString content;
            if (master.is() && (master->getPropertyValue(rtl::OUString("Content")) >>= content) && holdsTag(qs(content)))
                facts.userFields.push_back(names[i]);
        }
        const Reference<container::XEnumeration> fields = supplier->getTextFields()->createEnumeration();
        for (sal_Int32 i = 0; fields->hasMoreElements(); ++i) {
            Reference<text::XTextField> field(fields->nextElement(), UNO_QUERY);
            if (!field.is())
                continue;
            const int kind = fieldKind(field);
            if (kind == HiddenParagraphField)
                facts.hiddenParagraphs = true;
            // A user field shows its master's value; the search reaches an input field's text.
            bool keep = kind == ReferenceField;
            if (kind != ReferenceField && kind != UserField && kind != InputField) {
                keep = holdsTag(qs(field->getPresentation(false)));
                for (const QString& value : attributeTexts(Reference<beans::XPropertySet>(field, UNO_QUERY), fieldAttributes(kind)))
                    keep = keep || holdsTag(value);
            }
            if (keep)
                facts.fields.push_back({i, kind});
        }
    }

    void learnLinksAndBookmarks(TemplateFacts& facts)
    {
        const Reference<container::XIndexAccess> links = findLinks();
        const sal_Int32 n = links.is() ? links->getCount() : 0;
        for (sal_Int32 i = 0; i < n; ++i) {
            Reference<beans::XPropertySet> link(links->getByIndex(i), UNO_QUERY);
            rtl::OUString address;
            if (link.is() && (link->getPropertyValue(rtl::OUString("HyperLinkURL")) >>= address) && addressHoldsTag(qs(address)))
                facts.links.push_back(i);
        }
        const Reference<text::XBookmarksSupplier> supplier(m_component, UNO_QUERY);
        if (supplier.is()) {
            const Reference<container::XNameAccess> bookmarks = supplier->getBookmarks();
            const Sequence<rtl::OUString> names = bookmarks->getElementNames();
            for (sal_Int32 i = 0; i < names.getLength(); ++i) {
                Reference<text::XTextContent> mark(bookmarks->getByName(names[i]), UNO_QUERY);
                if (!mark.is())
                    continue;
                const Reference<text::XTextRange> anchor = mark->getAnchor();
                const Reference<text::XText> text = anchor->getText();
                if (tagAtMark(text, anchor->getStart(), true) || tagAtMark(text, anchor->getEnd(), false))
                    facts.bookmarks.push_back(names[i]);
            }
        }
        if (facts.bookmarks.empty()) {
            std::erase_if(facts.fields, [](const std::pair<sal_Int32, int>& f) { return f.second == ReferenceField; });
        }
    }

    // A mark of a bookmark next to a tag: how far the tag starts before it, its length, and
    // whether the mark goes to the value's end (a start at the tag's end, an end anywhere past
    // the tag's start: a bookmark that covers part of a tag covers all of its value).
    struct TagAtMark {
        qsizetype before = 0;
        qsizetype length = 0;
        bool atEnd = false;
        QString tag;
    };
    static constexpr sal_Int16 WindowChars = 80;

    // The tag a mark starts, ends or sits in, read from the text around it (a mark between two
    // tags belongs to the one it starts, or for an end to the one it ends).
    static std::optional<TagAtMark> tagAtMark(const Reference<text::XText>& text,
                                              const Reference<text::XTextRange>& mark, bool asStart)
    {
        const Reference<text::XTextCursor> cursor = text->createTextCursorByRange(mark);
        cursor->goLeft(WindowChars, true);
        const QString left = qs(cursor->getString());
        cursor->collapseToEnd();
        cursor->goRight(WindowChars, true);
        const QString around = left + qs(cursor->getString());
        const qsizetype p = left.size();
        std::optional<TagAtMark> best;
        for (const auto& [i, j] : tagSpans(around)) {
            if (i > p)
                break;
            if (j < p)
                continue;
            if (!best || (asStart ? i == p : j == p))
                best = TagAtMark{p - i, j - i, asStart ? p == j : p != i, around.mid(i, j - i)};
        }
        return best;
    }

    // Reads the tags next to the learnt bookmarks' marks, then puts a placeholder in each tag's
    // place, so that the replacing that follows leaves the bookmarks' neighbourhood alone.
    void holdBookmarks(const QStringList& tags, const QStringList& values)
    {
        const Reference<container::XNameAccess> bookmarks =
            Reference<text::XBookmarksSupplier>(m_component, UNO_QUERY_THROW)->getBookmarks();
        for (const rtl::OUString& name : m_facts.bookmarks) {
            if (!bookmarks->hasByName(name))
                continue;
            Reference<text::XTextContent> mark(bookmarks->getByName(name), UNO_QUERY);
            if (!mark.is())
                continue;
            const Reference<text::XTextRange> anchor = mark->getAnchor();
            HeldBookmark b;
            b.name = name;
            b.text = anchor->getText();
            const Reference<text::XTextRange> start = anchor->getStart(), end = anchor->getEnd();
            Reference<text::XTextRangeCompare> compare(b.text, UNO_QUERY);
            b.collapsed = compare.is() && compare->compareRegionStarts(start, end) == 0;
            b.start = holdMark(b.text, start, true, tags, values);
            b.end = b.collapsed ? b.start : holdMark(b.text, end, false, tags, values);
            if (b.start.tag < 0 && b.end.tag < 0)
                continue;
            // A hidden bookmark stays hidden, under its condition.
            const Reference<beans::XPropertySet> props(mark, UNO_QUERY);
            const rtl::OUString hiddenName("BookmarkHidden"), conditionName("BookmarkCondition");
            if (props.is() && props->getPropertySetInfo()->hasPropertyByName(hiddenName)) {
                bool hidden = false;
                props->getPropertyValue(hiddenName) >>= hidden;
                if (hidden)
                    b.properties = {{hiddenName, Any(true)}, {conditionName, props->getPropertyValue(conditionName)}};
            }
            m_held.bookmarks.push_back(std::move(b));
        }
        for (size_t k = 0; k < m_held.tags.size(); ++k)
            m_held.tags[k].cursor->setString(ou(QChar(0xE002) + QString::number(k) + QChar(0xE003)));
    }

    // Where a mark goes back: after the value of the tag it touches, or where a cursor that
    // follows the changes says.
    struct HeldMark {
        int tag = -1; // in Held::tags
        bool atEnd = false;
        Reference<text::XTextRange> at;
    };

    HeldMark holdMark(const Reference<text::XText>& text, const Reference<text::XTextRange>& at, bool asStart,
                      const QStringList& tags, const QStringList& values)
    {
        HeldMark held;
        if (const std::optional<TagAtMark> t = tagAtMark(text, at, asStart)) {
            const Reference<text::XTextCursor> cursor = text->createTextCursorByRange(at);
            moveLeft(cursor, t->before, false);
            moveRight(cursor, t->length, true);
            // A field's shown text between the tag and the mark: not the tag after all.
            if (qs(cursor->getString()) == t->tag) {
                held.atEnd = t->atEnd;
                Reference<text::XTextRangeCompare> compare(text, UNO_QUERY);
                for (size_t k = 0; k < m_held.tags.size() && held.tag < 0; ++k) {
                    if (m_held.tags[k].text != text || !compare.is())
                        continue;
                    try {
                        if (compare->compareRegionStarts(Reference<text::XTextRange>(cursor.get()),
                                                        Reference<text::XTextRange>(m_held.tags[k].cursor.get())) == 0)
                            held.tag = int(k);
                    } catch (const lang::IllegalArgumentException&) {
                    }
                }
                if (held.tag < 0) {
                    const QStringList known = tagsIn(t->tag, tags);
                    const QString value = known.isEmpty() ? t->tag : values.value(tags.indexOf(known.first()));
                    m_held.tags.push_back({text, cursor, value});
                    held.tag = int(m_held.tags.size() - 1);
                }
                return held;
            }
        }
        held.at.set(text->createTextCursorByRange(at).get());
        return held;
    }

    // The fields learnt as holding a tag or showing a bookmark, found again in this document.
    const std::vector<std::pair<Reference<text::XTextField>, int>>& fieldObjects()
    {
        if (m_fieldObjects)
            return *m_fieldObjects;
        m_fieldObjects.emplace();
        if (m_facts.fields.empty())
            return *m_fieldObjects;
        const Reference<container::XEnumeration> all = fieldsSupplier()->getTextFields()->createEnumeration();
        sal_Int32 at = 0;
        for (const auto& [place, kind] : m_facts.fields) {
            Any element;
            try {
                while (at <= place) {
                    element = all->nextElement();
                    ++at;
                }
            } catch (const container::NoSuchElementException&) {
                break;
            }
            Reference<text::XTextField> field(element, UNO_QUERY);
            if (field.is())
                m_fieldObjects->push_back({field, kind});
        }
        return *m_fieldObjects;
    }

    // The texts replaceOutsideText changes, as they are now, with their place.
    QList<std::pair<QString, QString>> textsOutside()
    {
        QList<std::pair<QString, QString>> texts;
        if (!m_facts.userFields.empty()) {
            const Reference<container::XNameAccess> masters = fieldsSupplier()->getTextFieldMasters();
            for (const rtl::OUString& name : m_facts.userFields) {
                if (masters->hasByName(name)) {
                    for (const QString& t : attributeTexts(Reference<beans::XPropertySet>(masters->getByName(name), UNO_QUERY),
                                                           propertyNames({"Content"})))
                        texts.append({t, place::Field});
                }
            }
        }
        if (!m_facts.sectionConditions.empty()) {
            const Reference<container::XNameAccess> sections = sectionsSupplier()->getTextSections();
            for (const rtl::OUString& name : m_facts.sectionConditions) {
                if (sections->hasByName(name)) {
                    for (const QString& t : attributeTexts(Reference<beans::XPropertySet>(sections->getByName(name), UNO_QUERY),
                                                           propertyNames({"Condition"})))
                        texts.append({t, place::HiddenSection});
                }
            }
        }
        for (const auto& [field, kind] : fieldObjects()) {
            texts.append({qs(field->getPresentation(false)), place::Field});
            if (kind == ReferenceField)
                continue;
            for (const QString& t : attributeTexts(Reference<beans::XPropertySet>(field, UNO_QUERY), fieldAttributes(kind)))
                texts.append({t, place::Field});
        }
        return texts;
    }

    static int fieldKind(const Reference<text::XTextField>& field)
    {
        Reference<lang::XServiceInfo> info(field, UNO_QUERY);
        if (!info.is())
            return OtherField;
        static const std::pair<const char*, int> kinds[] = {
            {"ConditionalText", ConditionalField}, {"HiddenText", HiddenTextField},
            {"HiddenParagraph", HiddenParagraphField}, {"JumpEdit", PlaceholderField},
            {"SetExpression", VariableField}, {"GetReference", ReferenceField},
            {"User", UserField}, {"Input", InputField}};
        const Sequence<rtl::OUString> names = info->getSupportedServiceNames();
        const rtl::OUString prefix("com.sun.star.text.textfield.");
        for (sal_Int32 i = 0; i < names.getLength(); ++i) {
            if (!names[i].startsWith(prefix))
                continue;
            const rtl::OUString kind = names[i].copy(prefix.getLength());
            for (const auto& [name, value] : kinds) {
                if (kind.equalsAscii(name))
                    return value;
            }
        }
        return OtherField;
    }

    // The string attributes of an object (those it lacks are left out).
    static QStringList attributeTexts(const Reference<beans::XPropertySet>& object, const Sequence<rtl::OUString>& names)
    {
        QStringList texts;
        if (!object.is())
            return texts;
        for (sal_Int32 i = 0; i < names.getLength(); ++i) {
            rtl::OUString text;
            try {
                if (object->getPropertyValue(names[i]) >>= text)
                    texts << qs(text);
            } catch (const beans::UnknownPropertyException&) {
            }
        }
        return texts;
    }

    // The tags in the string attributes replaced; answers how many attributes changed. empty:
    // set false when an attribute holds any text.
    static int replaceAttributes(const Reference<beans::XPropertySet>& object, const Sequence<rtl::OUString>& names,
                                 const QStringList& tags, const QStringList& values, bool* empty = nullptr)
    {
        int changed = 0;
        if (!object.is())
            return changed;
        for (sal_Int32 i = 0; i < names.getLength(); ++i) {
            rtl::OUString text;
            try {
                if (!(object->getPropertyValue(names[i]) >>= text))
                    continue;
            } catch (const beans::UnknownPropertyException&) {
                continue;
            }
            if (empty && !text.isEmpty())
                *empty = false;
            const QString merged = replaceTags(qs(text), tags, values);
            if (merged != qs(text)) {
                object->setPropertyValue(names[i], Any(ou(merged)));
                ++changed;
            }
        }
        return changed;
    }

    // Every stretch of text with a link, in document order; one search made once per office.
    Reference<container::XIndexAccess> findLinks()
    {
        const Reference<util::XSearchable> searchable(replaceable().get());
        Reference<util::XSearchDescriptor>& search = m_session->searches[QStringLiteral("HyperLinkURL")];
        if (!search.is()) {
            search = searchable->createSearchDescriptor();
            Reference<util::XPropertyReplace> attributes(search, UNO_QUERY_THROW);
            beans::PropertyValue link;
            link.Name = rtl::OUString("HyperLinkURL");
            link.Value <<= rtl::OUString();
            attributes->setSearchAttributes(Sequence<beans::PropertyValue>(&link, 1));
            // Any link, whatever its address.
            attributes->setValueSearch(false);
            search->setSearchString(rtl::OUString());
        }
        return searchable->findAll(search);
    }

    const Reference<text::XTextFieldsSupplier>& fieldsSupplier()
    {
        if (!m_fieldsSupplier.is())
            m_fieldsSupplier.set(m_component, UNO_QUERY_THROW);
        return m_fieldsSupplier;
    }
    const Reference<text::XTextSectionsSupplier>& sectionsSupplier()
    {
        if (!m_sectionsSupplier.is())
            m_sectionsSupplier.set(m_component, UNO_QUERY_THROW);
        return m_sectionsSupplier;
    }

    // False while the document is as loaded: a hidden one until this program changes it, one
    // with a window as long as the office says so.
    bool modified()
    {
        if (m_hidden)
            return m_changed;
        if (!m_modifiable.is())
            m_modifiable.set(m_component, UNO_QUERY);
        return !m_modifiable.is() || m_modifiable->isModified();
    }

    // A document brought back is not laid out again after every call of the next merge, only
    // once before it is stored or printed.
    void lockLayout(bool on)
    {
        if (on == m_layoutLocked)
            return;
        const Reference<frame::XModel> model(m_component, UNO_QUERY_THROW);
        if (on)
            model->lockControllers();
        else
            model->unlockControllers();
        m_layoutLocked = on;
    }

    const Reference<document::XUndoManager>& undoManager()
    {
        if (!m_undo.is())
            m_undo = Reference<document::XUndoManagerSupplier>(m_component, UNO_QUERY_THROW)->getUndoManager();
        return m_undo;
    }

    // The body's text and every text the search does not reach, as they are now (found once).
    QStringList keptTexts()
    {
        if (m_keptPlaces.empty()) {
            m_keptPlaces.push_back(Reference<text::XTextDocument>(m_component, UNO_QUERY_THROW)->getText());
            for (const PlacedText& other : gatherOtherTexts(nullptr))
                m_keptPlaces.push_back(other.text);
        }
        QStringList texts;
        for (const Reference<text::XText>& text : m_keptPlaces)
            texts << qs(text->getString());
        return texts;
    }

    // Walked once per document (inside a guarded call).
    std::vector<PlacedText>& otherTexts()
    {
        if (!m_otherTexts)
            m_otherTexts = gatherOtherTexts(nullptr);
        return *m_otherTexts;
    }

    // The texts of shapes and of headers and footers, with their content. known: where a copy
    // of the same template had them; learnt: filled with where they are.
    std::vector<PlacedText> gatherOtherTexts(const TemplateFacts* known, TemplateFacts* learnt = nullptr)
    {
        std::vector<PlacedText> texts;
        if (!known || known->shapeTexts) {
            Reference<drawing::XDrawPageSupplier> supplier(m_component, UNO_QUERY);
            if (supplier.is()) {
                Reference<drawing::XShapes> page(supplier->getDrawPage(), UNO_QUERY);
                if (page.is())
                    collectShapeTexts(page, texts);
            }
        }
        if (learnt)
            learnt->shapeTexts = !texts.empty();
        if (!known) {
            collectHeaderTexts(texts, learnt ? &learnt->headers : nullptr);
        } else if (!known->headers.empty()) {
            Reference<style::XStyleFamiliesSupplier> supplier(m_component, UNO_QUERY_THROW);
            Reference<container::XNameAccess> styles(supplier->getStyleFamilies()->getByName(rtl::OUString("PageStyles")),
                                                     UNO_QUERY_THROW);
            for (const TemplateFacts::Header& h : known->headers) {
                Reference<beans::XPropertySet> style(styles->getByName(h.style), UNO_QUERY_THROW);
                Reference<text::XText> text(style->getPropertyValue(h.property), UNO_QUERY);
                if (text.is())
                    texts.push_back({text, h.place, QString()});
            }
        }
        for (PlacedText& t : texts)
            t.string = qs(t.text->getString());
        return texts;
    }

    // Where a found range sits, in the user's words.
    QString placeOf(const Reference<text::XTextRange>& range, const Reference<text::XText>& body) const
    {
        Reference<beans::XPropertySet> props(range, UNO_QUERY);
        if (props.is() && props->getPropertySetInfo()->hasPropertyByName(rtl::OUString("TextSection"))) {
            Reference<beans::XPropertySet> section(props->getPropertyValue(rtl::OUString("TextSection")), UNO_QUERY);
            bool isProtected = false;
            if (section.is() && (section->getPropertyValue(rtl::OUString("IsProtected")) >>= isProtected) && isProtected)
                return QStringLiteral("seção protegida");
            if (section.is() && std::find(m_shown.begin(), m_shown.end(), section) != m_shown.end())
                return place::HiddenSection;
        }
        const Reference<text::XText> text = range->getText();
        if (!text.is() || text == body)
            return QStringLiteral("texto");
        Reference<lang::XServiceInfo> info(text, UNO_QUERY);
        if (!info.is())
            return QStringLiteral("texto");
        if (info->supportsService(rtl::OUString("com.sun.star.text.Endnote")))
            return QStringLiteral("nota de fim");
        if (info->supportsService(rtl::OUString("com.sun.star.text.Footnote")))
            return QStringLiteral("nota de rodapé");
        if (info->supportsService(rtl::OUString("com.sun.star.text.TextFrame")))
            return QStringLiteral("quadro");
        if (info->supportsService(rtl::OUString("com.sun.star.text.CellProperties")))
            return QStringLiteral("tabela");
        // Headers and footers are read whole, with their kind, by findTags.
        if (qs(info->getImplementationName()).contains(QLatin1String("HeadFoot")))
            return QString();
        return QStringLiteral("texto");
    }

    // Interfaces are asked for once per document: each query is a round trip.
    const Reference<util::XReplaceable>& replaceable()
    {
        if (!m_replaceable.is())
            m_replaceable.set(m_component, UNO_QUERY_THROW);
        return m_replaceable;
    }
    const Reference<view::XPrintable>& printable()
    {
        if (!m_printable.is())
            m_printable.set(m_component, UNO_QUERY_THROW);
        return m_printable;
    }

    std::shared_ptr<Session> m_session;
    Reference<lang::XComponent> m_component;
    Reference<util::XReplaceable> m_replaceable;
    Reference<view::XPrintable> m_printable;
    Reference<util::XModifiable> m_modifiable;
    Reference<document::XUndoManager> m_undo;
    bool m_kept = false;
    bool m_layoutLocked = false;
    bool m_restored = false; // brought back once: its later copies change text only
    bool m_macrosRemoved = false; // from a kept document, which keeps them removed
    QStringList m_keptTexts;
    std::vector<Reference<text::XText>> m_keptPlaces;
    QString m_key;
    bool m_hidden = false;
    bool m_changed = false; // a call that may change the document was made
    // The merge's state: recording switched off, sections opened, sections left closed.
    bool m_recording = false;
    std::vector<Reference<beans::XPropertySet>> m_opened;
    std::vector<Reference<text::XTextSection>> m_locked;
    // Hidden sections shown, and hidden paragraphs, while merging or checking.
    std::vector<Reference<beans::XPropertySet>> m_shown;
    bool m_paragraphsShown = false;
    std::optional<std::vector<PlacedText>> m_otherTexts;
    // What beginMerge learnt of the template, or knew from an earlier copy.
    TemplateFacts m_facts;
    std::optional<std::vector<std::pair<Reference<text::XTextField>, int>>> m_fieldObjects;
    Reference<text::XTextFieldsSupplier> m_fieldsSupplier;
    Reference<text::XTextSectionsSupplier> m_sectionsSupplier;
    // The tags set aside next to bookmarks, and the bookmarks to put back over their values.
    struct HeldTag {
        Reference<text::XText> text;
        Reference<text::XTextCursor> cursor; // spans the placeholder, then the value
        QString value;
    };
    struct HeldBookmark {
        rtl::OUString name;
        Reference<text::XText> text;
        bool collapsed = false;
        HeldMark start, end;
        std::vector<std::pair<rtl::OUString, Any>> properties; // hidden, under a condition
    };
    struct Held {
        std::vector<HeldTag> tags;
        std::vector<HeldBookmark> bookmarks;
    };
    Held m_held;
};

void Document::setTitle(const QString& title)
{
    m_session->guarded("setTitle", [&] {
        Reference<frame::XTitle>(m_component, UNO_QUERY_THROW)->setTitle(ou(title));
    });
}

std::shared_ptr<OOController> Document::getCurrentController()
{
    m_changed = true; // its cursor writes into the document
    return m_session->guarded("getCurrentController", [&] {
        Reference<frame::XModel> model(m_component, UNO_QUERY_THROW);
        Reference<text::XTextViewCursorSupplier> supplier(model->getCurrentController(), UNO_QUERY);
        if (!supplier.is())
            throw OfficeError(QStringLiteral("getCurrentController: o documento não tem janela de texto"));
        return std::make_shared<Controller>(m_session, supplier);
    });
}

bool isHidden(const PropertyValues& arguments)
{
    for (const PropertyValue& p : arguments) {
        if (p.Name == u"Hidden")
            return p.Value.toBool();
    }
    return false;
}

// A file's identity for the facts of its copies: its URL, its content and how it was loaded;
// empty for anything but a local file.
QString templateKey(const QString& url, const PropertyValues& arguments)
{
    const QUrl u(url);
    if (!u.isLocalFile())
        return QString();
    QFile f(u.toLocalFile());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&f))
        return QString();
    QString key = url + u'\n' + QString::fromLatin1(hash.result().toHex());
    for (const PropertyValue& p : arguments)
        key += u'\n' + p.Name + u'=' + p.Value.toString();
    return key;
}

class Desktop final : public OODesktop {
public:
    explicit Desktop(std::shared_ptr<Session> session) : m_session(std::move(session)) {}

    // Macros stored in a document never run on load, and its links are never updated, unless
    // the caller says otherwise.
    std::shared_ptr<OODocument> loadComponentFromURL(const QString& url, const QString& targetFrame, int searchFlags,
                                                     const PropertyValues& arguments) override
    {
        PropertyValues args = arguments;
        bool macroMode = false, updateMode = false;
        for (const PropertyValue& p : args) {
            macroMode = macroMode || p.Name == u"MacroExecutionMode";
            updateMode = updateMode || p.Name == u"UpdateDocMode";
        }
        if (!macroMode)
            args.append({QStringLiteral("MacroExecutionMode"), int(document::MacroExecMode::NEVER_EXECUTE)});
        if (!updateMode)
            args.append({QStringLiteral("UpdateDocMode"), int(document::UpdateDocMode::NO_UPDATE)});
        Reference<frame::XDesktop2> desktop = m_session->desktop(!isHidden(arguments));
        return m_session->guarded("loadComponentFromURL", [&] {
            Reference<lang::XComponent> c = desktop->loadComponentFromURL(ou(url), ou(targetFrame), searchFlags,
                                                                           toProps(args));
            if (!c.is())
                throw OfficeError(QStringLiteral("loadComponentFromURL: o documento %1 não foi aberto").arg(url));
            return std::make_shared<Document>(m_session, c, templateKey(url, args), isHidden(arguments));
        });
    }

private:
    std::shared_ptr<Session> m_session;
};

class ServiceManager final : public LibreOfficeServiceManager {
public:
    explicit ServiceManager(const LibreOfficeOptions& options) : m_session(std::make_shared<Session>(options)) {}

    std::shared_ptr<AutomationObject> createInstance(const QString& serviceName) override
    {
        if (serviceName == DesktopServiceName)
            return std::make_shared<Desktop>(m_session);
        throw OfficeError(QStringLiteral("createInstance: serviço desconhecido %1").arg(serviceName));
    }

    PropertyValue Bridge_GetStruct(const QString& typeName) override
    {
        if (typeName == PropertyValueTypeName)
            return {};
        throw OfficeError(QStringLiteral("Bridge_GetStruct: tipo desconhecido %1").arg(typeName));
    }

    void start(bool visible) override { m_session->start(visible); }
    void startInBackground(bool visible) override { m_session->startInBackground(visible); }
    bool answers() override { return m_session->answers(); }
    bool started() const override { return m_session->started(); }
    qint64 processId() const override { return m_session->processId(); }
    void moveToThread(QThread* thread) override { m_session->moveToThread(thread); }

private:
    std::shared_ptr<Session> m_session;
};

} // namespace

QStringList libreOfficeArguments(const LibreOfficeOptions& options, bool visible, const QString& profileUrl,
                                 const QString& pipeName)
{
    QStringList args;
    if (!visible || options.alwaysHeadless)
        args << QStringLiteral("--headless") << QStringLiteral("--invisible");
    args << QStringLiteral("--norestore") << QStringLiteral("--nologo") << QStringLiteral("--nodefault")
         << QStringLiteral("--nolockcheck") << QStringLiteral("-env:UserInstallation=") + profileUrl
         << QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipeName);
    return args;
}

bool libreOfficeInstalled(const LibreOfficeOptions& options)
{
    const QDir dir(options.programDir);
    return QFileInfo(dir.filePath(QStringLiteral("soffice"))).isExecutable()
        && QFileInfo::exists(dir.filePath(QStringLiteral("fundamentalrc")))
        && QFileInfo::exists(dir.filePath(QStringLiteral("types/offapi.rdb")))
        && QFileInfo::exists(dir.filePath(QStringLiteral("libswlo.so")));
}

void registerLibreOffice(AutomationRegistry& registry, const LibreOfficeOptions& options)
{
    registry.registerClass(OpenOfficeClassName, [options]() -> std::shared_ptr<AutomationObject> {
        if (!libreOfficeInstalled(options))
            throw OfficeError(QStringLiteral("O LibreOffice não está instalado em %1.").arg(options.programDir));
        return std::make_shared<ServiceManager>(options);
    });
}

namespace {

// The registry's service manager and its desktop; start runs LibreOffice's process.
OpenOfficeSession openOfficeSession(const AutomationRegistry& registry,
                                    const std::function<void(LibreOfficeServiceManager&)>& start)
{
    auto manager = std::dynamic_pointer_cast<OOServiceManager>(registry.CreateOleObject(OpenOfficeClassName));
    if (!manager)
        throw OfficeError(QStringLiteral("com.sun.star.ServiceManager não é o OpenOffice."));
    auto desktop = std::dynamic_pointer_cast<OODesktop>(manager->createInstance(DesktopServiceName));
    if (!desktop)
        throw OfficeError(QStringLiteral("com.sun.star.frame.Desktop não foi criado."));
    if (auto* libreOffice = dynamic_cast<LibreOfficeServiceManager*>(manager.get()))
        start(*libreOffice);
    return {manager, desktop};
}

} // namespace

OpenOfficeSession startOpenOffice(const AutomationRegistry& registry, bool visible)
{
    // LibreOffice runs its process from the first use on.
    return openOfficeSession(registry, [visible](LibreOfficeServiceManager& m) { m.start(visible); });
}

OpenOfficeSession startOpenOfficeInBackground(const AutomationRegistry& registry)
{
    return openOfficeSession(registry, [](LibreOfficeServiceManager& m) { m.startInBackground(true); });
}

bool officeAnswers(OOServiceManager& manager)
{
    auto* libreOffice = dynamic_cast<LibreOfficeServiceManager*>(&manager);
    return !libreOffice || libreOffice->answers();
}

} // namespace office
