#pragma once

#include "OpenOffice.h"

#include <QStringList>

#include <functional>

class QThread;

namespace office {

// The steps of an office's start, in order: its process launched (no pipe yet), its pipe
// accepted (the protocol not yet agreed), the protocol agreed (the desktop not yet made).
enum class OfficeStartStage { Launched, PipeAccepted, Handshaken };

struct LibreOfficeOptions {
    // The folder of soffice, fundamentalrc and the type libraries.
    QString programDir = QStringLiteral("/usr/lib/libreoffice/program");
    // Start headless even for a visible load (tests on a machine without a display).
    bool alwaysHeadless = false;
    // How long a starting office may take, from its launch to its desktop; past it the office's
    // processes are ended and the start fails with "O LibreOffice não respondeu.".
    int startTimeoutMs = 60000;
    // How long one call into a running office may take; past it the office counts as hung and is
    // ended (0: no limit).
    int callTimeoutMs = 60000;
    // How long an office kept running between runs may take to show it still answers.
    int answerTimeoutMs = 5000;
    // Called at each stage of a start with the office's process id, on the thread that waits
    // for the office (tests stop an office there).
    std::function<void(OfficeStartStage, qint64 pid)> onStartStage;
};

// The command-line arguments of an office started for a visible or a hidden load.
QStringList libreOfficeArguments(const LibreOfficeOptions& options, bool visible, const QString& profileUrl,
                                 const QString& pipeName);

// True when the office of those options is installed (its program and type libraries exist).
bool libreOfficeInstalled(const LibreOfficeOptions& options = {});

// Registers LibreOffice as "com.sun.star.ServiceManager". Creating it fails where LibreOffice is
// not installed and starts no process: the office starts at the first load, visible unless the
// load is hidden, with a pipe of its own and a profile kept for it (OfficeProfile), and is
// terminated when the last object of that service manager is dropped.
void registerLibreOffice(AutomationRegistry& registry, const LibreOfficeOptions& options = {});

// LibreOffice's service manager, for callers that want to start the office ahead of the first
// load (the benchmark measures that start).
class LibreOfficeServiceManager : public OOServiceManager {
public:
    virtual void start(bool visible) = 0;
    // start without waiting: the office is connected on a thread of its own, and the first call
    // that needs it waits for it (a failure is raised there).
    virtual void startInBackground(bool visible) = 0;
    // True when the office started runs and answers within answerTimeoutMs. One that stopped
    // answering is ended; after false the object is of no more use.
    virtual bool answers() = 0;
    virtual bool started() const = 0;
    // The process id of the office started for this object; 0 when none runs.
    virtual qint64 processId() const = 0;
    // Gives the office's processes to the thread that works the office from then on (called on
    // the thread that started it, before the other thread runs).
    virtual void moveToThread(QThread* thread) = 0;
};

// The OpenOffice service manager of the registry and its desktop, the office started (visible or
// hidden) when it is LibreOffice, so that an office that cannot start says so at once. Raises
// OfficeError.
struct OpenOfficeSession {
    std::shared_ptr<OOServiceManager> manager;
    std::shared_ptr<OODesktop> desktop;
};
OpenOfficeSession startOpenOffice(const AutomationRegistry& registry, bool visible);
// The same, LibreOffice started in the background (able to show windows where there is a
// display): the caller goes on at once, and the first call into the office waits for it.
OpenOfficeSession startOpenOfficeInBackground(const AutomationRegistry& registry);
// True when the session's office can serve another run: LibreOffice that still runs and
// answers (see LibreOfficeServiceManager::answers); any other office is taken as it is.
bool officeAnswers(OOServiceManager& manager);

} // namespace office
