#pragma once

#include "office/OpenOffice.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Processes of office instances that the process pid started (their pipe names carry its id).
QList<qint64> officeProcessesOf(qint64 pid);
// Those of this test process.
QList<qint64> officeProcessesOfThisTest();

// The office process proper (soffice.bin) of the office whose launcher is group; 0 when none runs.
qint64 officeMainProcess(qint64 group);

// Sends signal to the process group and, for SIGSTOP, waits until each of its processes has
// stopped (a stop reaches a busy process a moment later). False when the group is gone or does
// not stop.
bool signalOfficeGroup(qint64 group, int signal);

// The socket of the pipe the office of that process listens on (it exists once the office does).
QString officePipePath(qint64 pid);

// The document's text as LibreOffice converts it to plain text, written to path.
QString documentText(office::OODocument& document, const QString& path);

// A CUPS daemon of the test's own: its configuration, spool and socket in a temporary folder,
// and queues that write to /dev/null. The client library and the offices started afterwards
// talk to it (CUPS_SERVER). Stopped by its process id when the object goes.
class CupsServer {
public:
    CupsServer();
    ~CupsServer();

    bool start(QString* error);
    void stop();
    QString socketPath() const { return m_dir.filePath(QStringLiteral("cups.sock")); }

    // lpadmin, cupsenable and cupsdisable against this server; false on failure.
    bool addQueue(const QString& name) const;
    bool setEnabled(const QString& name, bool enabled) const;
    // Jobs of the queue that finished.
    int completedJobs(const QString& name) const;

private:
    bool tool(const QString& program, const QStringList& args) const;

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QByteArray m_previousServer;
};
