/*
 * Sets up the print window's three buttons. "&Visualiza" and "&Imprime" run the actions given to
 * setActions through guarded, which clears focus first, ignores a click while Busy is set, and
 * shows an error only after Busy is reset. PrintDialog1 shows the printer dialog for the window's
 * own printer.
 */
#include "C_Print_Form7.h"

#include "platform/ui/Desk.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QStyle>
#include <QToolButton>

TCF_Print_Form7::TCF_Print_Form7(QWidget* parent) : TCF_Global_Form7(parent)
{
    setWindowTitle(QStringLiteral("Relatorio"));
    // Replaces the flags set by the base constructor, adding the system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    B_Visualiza = addSpeedButton("B_Visualiza", QStringLiteral("&Visualiza"),
                                 QStringLiteral("Exibir o relatório em vídeo"), QStyle::SP_FileDialogContentsView);
    B_Imprime = addSpeedButton("B_Imprime", QStringLiteral("&Imprime"), QStringLiteral("Imprimir o relatório"),
                               QStyle::SP_DialogSaveButton);
    B_Imprime->setIcon(ui::printerIcon());
    addDivider();
    B_Sair = addSpeedButton("B_Sair", QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"),
                            QStyle::SP_DialogCloseButton);
    connect(B_Visualiza, &QToolButton::clicked, this, [this] { guarded(m_visualiza, B_Visualiza); });
    connect(B_Imprime, &QToolButton::clicked, this, [this] { guarded(m_imprime, B_Imprime); });
    connect(B_Sair, &QToolButton::clicked, this, &QDialog::close);
    QApplication::processEvents();
    Busy = false;
}

void TCF_Print_Form7::setActions(Action visualiza, Action imprime)
{
    m_visualiza = std::move(visualiza);
    m_imprime = std::move(imprime);
}

void TCF_Print_Form7::guarded(const Action& action, QObject* sender)
{
    // The focused control runs its exit step and hands over its value.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    // Busy blocks a click that arrives while an action runs, for example from an event loop inside
    // the action; focus is cleared even then.
    if (Busy)
        return;
    Busy = true;
    QString error;
    try {
        // A click for an action that was never set does nothing.
        if (action)
            action(sender);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Busy is reset before the message box opens, so the buttons work again once it is closed.
    Busy = false;
    if (!error.isEmpty())
        ui::showException(this, error);
}

bool TCF_Print_Form7::PrintDialog1()
{
    return ui::dialogs().print(this, &PrintDialog1Printer);
}
