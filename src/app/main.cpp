#include "Startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Documentos"));
    QApplication::setOrganizationName(QStringLiteral("ZEKTA"));
    startProgram();
    const int rc = app.exec();
    endProgram();
    return rc;
}
