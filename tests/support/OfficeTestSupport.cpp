#include "OfficeTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <algorithm>

#include <cups/cups.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

QList<qint64> officeProcessesOfThisTest()
{
    return officeProcessesOf(QCoreApplication::applicationPid());
}

QList<qint64> officeProcessesOf(qint64 owner)
{
    const QByteArray mark = "pipe,name=zekta_" + QByteArray::number(owner) + '_';
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(mark))
            found << pid;
    }
    return found;
}

namespace {

struct ProcessOfGroup {
    qint64 pid;
    char state; // 'R', 'S', 'T'...
};

// The processes of a process group, from /proc.
QList<ProcessOfGroup> processesOfGroup(qint64 group)
{
    QList<ProcessOfGroup> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the name: state, parent, group.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && !fields[0].isEmpty())
            found.append({pid, fields[0].at(0)});
    }
    return found;
}

} // namespace

qint64 officeMainProcess(qint64 group)
{
    for (const ProcessOfGroup& p : processesOfGroup(group)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p.pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("soffice.bin"))
            return p.pid;
    }
    return 0;
}

bool signalOfficeGroup(qint64 group, int signal)
{
    if (::kill(-pid_t(group), signal) != 0)
        return false;
    if (signal != SIGSTOP)
        return true;
    // Polled without an event loop: a worker thread of the program calls this from a hook.
    const QDeadlineTimer deadline(30000);
    for (;;) {
        const QList<ProcessOfGroup> processes = processesOfGroup(group);
        if (!processes.isEmpty() && std::all_of(processes.begin(), processes.end(), [](const ProcessOfGroup& p) {
                return p.state == 'T' || p.state == 'Z';
            }))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

QString officePipePath(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray args = cmdline.readAll();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("pipe,name=([^;]+);")).match(QString::fromUtf8(args));
    return m.hasMatch() ? QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(m.captured(1)) : QString();
}

QString documentText(office::OODocument& document, const QString& path)
{
    document.storeToURL(QUrl::fromLocalFile(path).toString(),
                        {{QStringLiteral("FilterName"), QStringLiteral("Text (encoded)")},
                         {QStringLiteral("FilterOptions"), QStringLiteral("UTF8")}});
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

CupsServer::CupsServer() : m_previousServer(qgetenv("CUPS_SERVER")) {}

CupsServer::~CupsServer()
{
    stop();
}

bool CupsServer::start(QString* error)
{
    const QString d = m_dir.path();
    for (const char* sub : {"spool", "cache", "state", "log", "tmp"})
        QDir(d).mkpath(QString::fromLatin1(sub));
    QFile conf(m_dir.filePath(QStringLiteral("cupsd.conf")));
    QFile files(m_dir.filePath(QStringLiteral("cups-files.conf")));
    if (!conf.open(QIODevice::WriteOnly) || !files.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the configuration");
        return false;
    }
    conf.write(QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\nPreserveJobHistory Yes\n"
                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                   .arg(socketPath())
                   .toUtf8());
    files.write(QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                               "TempDir %1/tmp\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                               "PageLog %1/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n")
                    .arg(d)
                    .toUtf8());
    conf.close();
    files.close();

    m_cupsd.setProgram(QStringLiteral("/usr/sbin/cupsd"));
    m_cupsd.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), conf.fileName(), QStringLiteral("-s"),
                          files.fileName()});
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    m_cupsd.setStandardOutputFile(m_dir.filePath(QStringLiteral("cupsd.out")));
    // The daemon ends with the test, also when the test dies.
    m_cupsd.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_cupsd.start();
    if (!m_cupsd.waitForStarted(10000)) {
        *error = QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        return false;
    }
    QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(socketPath())) {
        if (m_cupsd.state() == QProcess::NotRunning || deadline.hasExpired()) {
            *error = QStringLiteral("cupsd did not open its socket");
            stop();
            return false;
        }
        QThread::msleep(20);
    }
    qputenv("CUPS_SERVER", socketPath().toUtf8());
    cupsSetServer(socketPath().toUtf8().constData());
    return true;
}

void CupsServer::stop()
{
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(10000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
        }
    }
    if (m_previousServer.isNull())
        qunsetenv("CUPS_SERVER");
    else
        qputenv("CUPS_SERVER", m_previousServer);
    cupsSetServer(nullptr);
}

bool CupsServer::tool(const QString& program, const QStringList& args) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, QStringList{QStringLiteral("-h"), socketPath()} + args);
    if (!p.waitForFinished(30000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool CupsServer::addQueue(const QString& name) const
{
    return tool(QStringLiteral("/usr/sbin/lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"),
                                                      QStringLiteral("-v"), QStringLiteral("file:///dev/null"),
                                                      QStringLiteral("-m"), QStringLiteral("raw")});
}

bool CupsServer::setEnabled(const QString& name, bool enabled) const
{
    return tool(enabled ? QStringLiteral("/usr/sbin/cupsenable") : QStringLiteral("/usr/sbin/cupsdisable"), {name});
}

int CupsServer::completedJobs(const QString& name) const
{
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.toUtf8().constData(), 0, CUPS_WHICHJOBS_COMPLETED);
    if (jobs)
        cupsFreeJobs(n > 0 ? n : 0, jobs);
    return n;
}
