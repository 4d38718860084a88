/*
 * Builds the dialog's two speed buttons and ties them to its modal result: "&OK" accepts and
 * "&Cancela" rejects, so exec() returns Accepted or Rejected.
 */
#include "C_Dialog_Form7.h"

#include <QStyle>
#include <QToolButton>

#include "platform/ui/ControlEvents.h"

TCF_Dialog_Form7::TCF_Dialog_Form7(QWidget* parent) : TCF_Global_Form7(parent)
{
    B_OK = addSpeedButton("B_OK", QStringLiteral("&OK"), QStringLiteral("Confirma a operação"),
                          QStyle::SP_DialogApplyButton);
    B_Cancela = addSpeedButton("B_Cancela", QStringLiteral("&Cancela"), QStringLiteral("Cancelar a operação"),
                               QStyle::SP_DialogCancelButton);
    // Cancel goes through reject(), so any override of reject in a derived dialog also runs for
    // this button.
    ui::ControlEvents::of(B_OK).OnClick = [this](QObject*) { accept(); };
    ui::ControlEvents::of(B_Cancela).OnClick = [this](QObject*) { reject(); };
}
