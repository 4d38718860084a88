#include "Produce.h"
#include "Startup.h"

#include <QApplication>

#include <cstring>

int main(int argc, char* argv[])
{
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
