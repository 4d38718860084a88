#include "Startup.h"

#include "U_ConexaoEmpresa.h"
#include "U_Global_Library.h"
#include "U_Menu.h"
#include "ZektaIni.h"
#include "components/C_PesquisaGlobal7.h"
#include "platform/ui/Desk.h"
#include "office/LibreOffice.h"
#include "production/U_ImprimeDocumento.h"

#include <QApplication>

void startProgram()
{
    // pt_BR numbers, dates and Qt's own dialogs whatever the machine's locale.
    ui::setUpDesk();
    QApplication::setQuitOnLastWindowClosed(false);
    office::LibreOfficeOptions options;
    options.callTimeoutMs = officeTimeoutSetting() * 1000;
    options.startTimeoutMs = officeStartTimeoutSetting() * 1000;
    office::registerLibreOffice(office::registry(), options);
    Global_Library = new TGlobal_Library();
    Global_Library->DBXConnection->close();
    F_ConexaoEmpresa = new TF_ConexaoEmpresa();
    F_PesquisaGlobal7 = new TF_PesquisaGlobal7(); // hidden until an Open
    F_ConexaoEmpresa->show();
}

void endProgram()
{
    // A production window still open ends the office it keeps.
    delete F_ImprimeDocumento;
    F_ImprimeDocumento = nullptr;
    delete F_Menu;
    F_Menu = nullptr;
    delete F_PesquisaGlobal7;
    F_PesquisaGlobal7 = nullptr;
    delete F_ConexaoEmpresa;
    F_ConexaoEmpresa = nullptr;
    delete Global_Library;
    Global_Library = nullptr;
}
