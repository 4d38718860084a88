#pragma once

#include "office/OpenOffice.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

// Processes whose command line (its arguments joined by spaces) holds every one of words.
QList<qint64> processesWithCommandLine(const QStringList& words);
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

// A PDF's text (pdftotext -layout) and its number of pages (pdfinfo); empty and 0 when unreadable.
QString pdfLayoutText(const QString& path);
int pdfPageCount(const QString& path);
// Every entry of a folder, hidden ones too, by name.
QStringList folderEntries(const QString& dir);

// The document's text as LibreOffice converts it to plain text, written to path.
QString documentText(office::OODocument& document, const QString& path);

// A zip file of those entries, in order; the first one stored uncompressed (an OpenDocument
// package's type). False on failure.
bool writeZip(const QString& path, const QList<std::pair<QString, QByteArray>>& entries);
// The names of a zip file's entries; empty when it cannot be read.
QStringList zipEntryNames(const QString& path);
// One entry's bytes; empty when missing.
QByteArray zipEntry(const QString& path, const QString& name);

// A template that makes the office reach url when its links are followed, with the tag <<NOME>>
// in its text: "image" (.odt, a linked picture), "section" (.odt, a section linked to a file,
// updated on load), "object" (.odt, a linked object), "ole" (.odt, a linked OLE object),
// "docx image" (.docx, a picture in an external relationship). False on failure.
bool writeLinkingTemplate(const QString& path, const QString& kind, const QString& url);
// An .odt with the tag <<NOME>>, two Basic libraries and its OnLoad event bound to a macro.
bool writeMacroTemplate(const QString& path);

// A listener on 127.0.0.1 (a port of its own) that counts the connections it accepts, on a
// thread of its own, and answers each with "404" so that no client waits on it.
class ConnectionCounter {
public:
    ConnectionCounter();
    ~ConnectionCounter();
    bool listening() const { return m_socket >= 0; }
    quint16 port() const { return m_port; }
    int count() const { return m_count; }
    // The first lines of the requests received.
    QStringList requests() const;
    // Waits (up to ms) until count() reaches n.
    bool waitForCount(int n, int ms) const;
    // Connects and asks for /marker, and waits (up to ms) until the listener has answered it:
    // every connection made before it has been counted then. False when it was not.
    bool mark(const QString& marker, int ms);

private:
    void serve();

    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<int> m_count = 0;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    QStringList m_requests;
    std::thread m_thread;
};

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
    // The documents the jobs sent, as the server keeps them, oldest first.
    QStringList jobFiles() const;

private:
    bool tool(const QString& program, const QStringList& args) const;

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QByteArray m_previousServer;
};
