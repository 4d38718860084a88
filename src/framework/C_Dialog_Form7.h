#pragma once

#include "C_Global_Form7.h"

// A framework dialog with "&OK" and "&Cancela": OK or Cancel as the modal result.
class TCF_Dialog_Form7 : public TCF_Global_Form7 {
    Q_OBJECT
public:
    explicit TCF_Dialog_Form7(QWidget* parent = nullptr);

    QToolButton* B_OK;
    QToolButton* B_Cancela;
};
