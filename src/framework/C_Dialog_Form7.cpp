#include "C_Dialog_Form7.h"

#include <QStyle>
#include <QToolButton>

TCF_Dialog_Form7::TCF_Dialog_Form7(QWidget* parent) : TCF_Global_Form7(parent)
{
    B_OK = addSpeedButton("B_OK", QStringLiteral("&OK"), QStringLiteral("Confirma a operação"),
                          QStyle::SP_DialogApplyButton);
    B_Cancela = addSpeedButton("B_Cancela", QStringLiteral("&Cancela"), QStringLiteral("Cancelar a operação"),
                               QStyle::SP_DialogCancelButton);
    connect(B_OK, &QToolButton::clicked, this, &QDialog::accept);
    connect(B_Cancela, &QToolButton::clicked, this, &QDialog::reject);
}
