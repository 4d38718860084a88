#pragma once

#include "C_Global_Form7.h"

class QAction;
class QMenu;

// The detail window in which one record of a list window is edited.
class TCF_DetailGrid7 : public TCF_Global_Form7 {
    Q_OBJECT
public:
    explicit TCF_DetailGrid7(QWidget* parent = nullptr);

    QToolButton* B_Novo;
    QToolButton* B_Grava;
    QToolButton* B_Sair;
    QMenu* Detail_PopupMenu;
    QMenu* Child_PopupMenu; // for the derived window's inner grids
    QAction* mnuNovo;
    QAction* mnuGrava;
    QAction* mnuSair;
    QAction* mnuAdiciona;
    QAction* mnuModifica;
    QAction* mnuChildExclui;

    // The window's own show handler; "&Novo" runs it again with the button as sender.
    virtual void FormShow(QObject* sender) { Q_UNUSED(sender); }

    // Escape closes the window as its close button does, through its close handler.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
