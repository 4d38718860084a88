#pragma once

#include "C_Global_Form7.h"

#include <QPrinter>

#include <functional>

// The base of windows that collect what to print and then preview or print it. The two actions
// run behind a guard: the focused control hands over its value first, and a click while one runs
// is ignored.
class TCF_Print_Form7 : public TCF_Global_Form7 {
    Q_OBJECT
public:
    using Action = std::function<void(QObject* sender)>;

    explicit TCF_Print_Form7(QWidget* parent = nullptr);

    QToolButton* B_Visualiza;
    QToolButton* B_Imprime;
    QToolButton* B_Sair;
    QPrinter PrintDialog1Printer;

    bool Busy = false;

    // The derived window's actions for "&Visualiza" and "&Imprime" (one may serve both).
    void setActions(Action visualiza, Action imprime);
    // Shows the printer dialog (page ranges allowed); false when cancelled.
    bool PrintDialog1();

private:
    void guarded(const Action& action, QObject* sender);

    Action m_visualiza;
    Action m_imprime;
};
