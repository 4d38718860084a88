#pragma once

#include "OpenOffice.h"

#include <QStringList>

namespace office {

struct LibreOfficeOptions {
    // The folder of soffice, fundamentalrc and the type libraries.
    QString programDir = QStringLiteral("/usr/lib/libreoffice/program");
    // Start headless even for a visible load (tests on a machine without a display).
    bool alwaysHeadless = false;
    // How long to wait for a starting office to answer on its pipe.
    int startTimeoutMs = 60000;
    // How long one call into a running office may take; past it the office counts as hung and is
    // ended (0: no limit).
    int callTimeoutMs = 60000;
};

// The command-line arguments of an office started for a visible or a hidden load.
QStringList libreOfficeArguments(const LibreOfficeOptions& options, bool visible, const QString& profileUrl,
                                 const QString& pipeName);

// True when the office of those options is installed (its program and type libraries exist).
bool libreOfficeInstalled(const LibreOfficeOptions& options = {});

// Registers LibreOffice as "com.sun.star.ServiceManager". Creating it fails where LibreOffice is
// not installed and starts no process: the office starts at the first load, visible unless the
// load is hidden, with a private profile and pipe, and is terminated when the last object of
// that service manager is dropped.
void registerLibreOffice(AutomationRegistry& registry, const LibreOfficeOptions& options = {});

// LibreOffice's service manager, for callers that want to start the office ahead of the first
// load (the benchmark measures that start).
class LibreOfficeServiceManager : public OOServiceManager {
public:
    virtual void start(bool visible) = 0;
    virtual bool started() const = 0;
    // The process id of the office started for this object; 0 when none runs.
    virtual qint64 processId() const = 0;
};

// The OpenOffice service manager of the registry and its desktop, the office started (visible or
// hidden) when it is LibreOffice, so that an office that cannot start says so at once. Raises
// OfficeError.
struct OpenOfficeSession {
    std::shared_ptr<OOServiceManager> manager;
    std::shared_ptr<OODesktop> desktop;
};
OpenOfficeSession startOpenOffice(const AutomationRegistry& registry, bool visible);

} // namespace office
