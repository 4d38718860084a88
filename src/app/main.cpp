#include "Produce.h"
#include "Startup.h"

#include <QApplication>

#include <csignal>
#include <cstring>

int main(int argc, char* argv[])
{
    // A file grown past the size limit (ulimit -f, a cluster job's limits) is a write that fails
    // with EFBIG, reported as any failed write, not a signal that ends the program mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    // The batch command runs before any window exists, with no display: the report engine and
    // the fonts still need a platform, and none is ever shown.
    if (argc > 1 && std::strcmp(argv[1], "produce") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        quietLibraryNotes();
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Documentos"));
        QApplication::setOrganizationName(QStringLiteral("ZEKTA"));
        return runProduce(QApplication::arguments().mid(2));
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Documentos"));
    QApplication::setOrganizationName(QStringLiteral("ZEKTA"));
    startProgram();
    const int rc = app.exec();
    endProgram();
    return rc;
}
