#include "Produce.h"
#include "Startup.h"

#include "BuildInfo.h"

#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // A file grown past the size limit (ulimit -f, a cluster job's limits) is a write that fails
    // with EFBIG, reported as any failed write, not a signal that ends the program mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("zekta-docs " ZEKTA_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts("uso: zekta-docs                  abre a janela de acesso\n"
                  "     zekta-docs produce OPÇÕES  produz os documentos de um modelo, sem janela\n"
                  "                                (zekta-docs produce --help explica cada opção)\n"
                  "     zekta-docs --version       mostra a versão\n"
                  "Manual: man zekta-docs");
        return 0;
    }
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
    QApplication::setApplicationVersion(QStringLiteral(ZEKTA_VERSION));
    // The menu entry and the icon the desktop shows for the windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("zekta-docs"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zekta-docs")));
    startProgram();
    const int rc = app.exec();
    endProgram();
    return rc;
}
