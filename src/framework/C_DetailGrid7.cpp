/*
 * A dialog-style form with a toolbar of Novo, Grava and Sair buttons, a Detail popup menu that
 * mirrors them and a Child popup menu of add, modify and delete actions. Clicking B_Novo runs
 * FormShow and B_Sair closes the form. The mnuNovo and mnuGrava actions click the matching
 * buttons, so menu and shortcut take the button's path. FormShow also runs whenever the program
 * shows the form.
 */
#include "C_DetailGrid7.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>

#include "platform/ui/ControlEvents.h"

TCF_DetailGrid7::TCF_DetailGrid7(QWidget* parent) : TCF_Global_Form7(parent)
{
    // Leaves out the close and maximise buttons: the title bar gets only the system menu and
    // minimise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint);
    B_Novo = addSpeedButton("B_Novo", QStringLiteral("&Novo"), QStringLiteral("Gravar e inserir um registro"),
                            QStyle::SP_FileIcon);
    B_Grava = addSpeedButton("B_Grava", QStringLiteral("&Grava"), QStringLiteral("Gravar e fechar a tela"),
                             QStyle::SP_DialogSaveButton);
    addDivider();
    B_Sair = addSpeedButton("B_Sair", QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"),
                            QStyle::SP_DialogCloseButton);
    ui::ControlEvents::of(B_Novo).OnClick = [this](QObject* sender) { FormShow(sender); };
    ui::ControlEvents::of(B_Sair).OnClick = [this](QObject*) { close(); };

    auto item = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        return a;
    };
    Detail_PopupMenu = new QMenu(this);
    Detail_PopupMenu->setObjectName(QStringLiteral("Detail_PopupMenu"));
    mnuNovo = item(Detail_PopupMenu, "mnuNovo", QStringLiteral("&Novo"), QKeySequence(Qt::Key_Insert));
    mnuGrava = item(Detail_PopupMenu, "mnuGrava", QStringLiteral("&Grava"), QKeySequence(Qt::CTRL | Qt::Key_S));
    Detail_PopupMenu->addSeparator();
    mnuSair = item(Detail_PopupMenu, "mnuSair", QStringLiteral("&Sair"), QKeySequence(Qt::CTRL | Qt::Key_F4));
    // Adding the actions to the form keeps their shortcuts active while the popup menu is closed.
    addActions({mnuNovo, mnuGrava, mnuSair});
    connect(mnuNovo, &QAction::triggered, B_Novo, &QToolButton::click);
    connect(mnuGrava, &QAction::triggered, B_Grava, &QToolButton::click);

    Child_PopupMenu = new QMenu(this);
    Child_PopupMenu->setObjectName(QStringLiteral("Child_PopupMenu"));
    mnuAdiciona = item(Child_PopupMenu, "mnuAdiciona", QStringLiteral("&Adiciona"), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    mnuModifica = item(Child_PopupMenu, "mnuModifica", QStringLiteral("&Modifica"), QKeySequence(Qt::CTRL | Qt::Key_Return));
    mnuChildExclui = item(Child_PopupMenu, "mnuChildExclui", QStringLiteral("&Exclui"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
}

void TCF_DetailGrid7::showEvent(QShowEvent* event)
{
    TCF_Global_Form7::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimising, and do
    // not rerun FormShow.
    if (!event->spontaneous())
        FormShow(this);
}

void TCF_DetailGrid7::reject()
{
    // Escape calls reject. Unless closing() reports true, close() runs instead, so Escape takes
    // the same path as closing the window.
    if (closing())
        TCF_Global_Form7::reject();
    else
        close();
}

void TCF_DetailGrid7::contextMenuEvent(QContextMenuEvent* event)
{
    // Every context menu request on the form opens the Detail menu at the cursor, without
    // blocking.
    Detail_PopupMenu->popup(event->globalPos());
}
