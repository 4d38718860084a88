/*
 * Login dialog that opens the shared database connection for a chosen company and then shows the
 * main menu. On a program-driven show it refills the server and default company from the ini file
 * and blanks the user and password. OK, or Return in the password field, first opens the
 * connection with the typed values, then sets the role and selects the company. Closing the
 * instance held in F_ConexaoEmpresa quits the application.
 */
#include "U_ConexaoEmpresa.h"

#include "U_ConexaoEmpresa_sql.h"
#include "U_Global_Library.h"
#include "U_Menu.h"
#include "ZektaIni.h"
#include "platform/sql/Query.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// closeEvent compares itself with this pointer, so only the instance stored here ends the
// application when closed.
TF_ConexaoEmpresa* F_ConexaoEmpresa = nullptr;

namespace {

// Returns a button parented to and placed on the bar, with its icon from the bar's style.
QToolButton* toolButton(QToolBar* bar, const char* name, const QString& caption, const QString& hint,
                        QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(bar->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(64);
    bar->addWidget(b);
    return b;
}

// Builds a labelled line edit as a form row; the label is the edit's buddy.
QLineEdit* field(QFormLayout* form, QWidget* parent, const char* name, const QString& label,
                 const QString& hint)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setToolTip(hint);
    e->setMinimumWidth(300);
    auto* l = new QLabel(label, parent);
    l->setBuddy(e);
    form->addRow(l, e);
    return e;
}

} // namespace

// The window flags ask for a title bar without the usual frame buttons.
TF_ConexaoEmpresa::TF_ConexaoEmpresa(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("F_ConexaoEmpresa"));
    setWindowTitle(QStringLiteral("Empresa"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    // The dialog takes the size of its contents and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    B_OK = toolButton(bar, "B_OK", QStringLiteral("&OK"), QStringLiteral("Realizar o Acesso"),
                      QStyle::SP_DialogApplyButton);
    B_Cancela = toolButton(bar, "B_Cancela", QStringLiteral("&Cancela"),
                           QStringLiteral("Cancelar o Acesso"), QStyle::SP_DialogCancelButton);
    layout->addWidget(bar);

    auto* form = new QFormLayout;
    form->setContentsMargins(12, 8, 12, 0);
    edtBanco = field(form, this, "edtBanco", QStringLiteral("Banco"),
                     QStringLiteral("Informe o Banco de Dados"));
    edtEmpresa = field(form, this, "edtEmpresa", QStringLiteral("Empresa"), QString());
    edtUsuario = field(form, this, "edtUsuario", QStringLiteral("Usuário"),
                       QStringLiteral("Informe o Nome do Usuário"));
    edtSenha = field(form, this, "edtSenha", QStringLiteral("Senha"),
                     QStringLiteral("Informa a senha do usuário"));
    edtSenha->setEchoMode(QLineEdit::Password);
    layout->addLayout(form);

    setTabOrder(edtBanco, edtEmpresa);
    setTabOrder(edtEmpresa, edtUsuario);
    setTabOrder(edtUsuario, edtSenha);

    connect(B_OK, &QToolButton::clicked, this, &TF_ConexaoEmpresa::B_OKClick);
    connect(B_Cancela, &QToolButton::clicked, this, &TF_ConexaoEmpresa::B_CancelaClick);
    connect(edtSenha, &QLineEdit::returnPressed, this, &TF_ConexaoEmpresa::B_OKClick);
}

void TF_ConexaoEmpresa::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimized;
    // skipping them keeps typed values from being reset.
    if (!event->spontaneous())
        FormShow();
}

void TF_ConexaoEmpresa::FormShow()
{
    try {
        // A failure to read the ini file is shown to the user and leaves the fields as they were.
        const ZektaIni ini = ZektaIni::load();
        edtBanco->setText(ini.value(QStringLiteral("SERVER NAME")));
        edtEmpresa->setText(ini.value(QStringLiteral("DEFAULT COMPANY")));
        edtUsuario->clear();
        edtSenha->clear();
        edtBanco->setFocus();
    } catch (const std::exception& e) {
        ui::showException(this, QString::fromUtf8(e.what()));
    }
}

// Closes first so the new parameters apply to the next open. The company is kept as a connection
// parameter for EnterCompany to read. A failed open shows up as false or as an exception from
// open.
bool OpenCompanyConnection(const QString& database, const QString& company, const QString& user,
                           const QString& password)
{
    sql::Connection& connection = DBXConnection();
    connection.close();
    connection.setParam(QStringLiteral("DATABASE"), database);
    connection.setParam(QStringLiteral("USER_NAME"), user);
    connection.setParam(QStringLiteral("PASSWORD"), password);
    connection.setParam(DefaultCompanyParam, company);
    connection.open();
    return connection.connected();
}

void EnterCompany()
{
    sql::Connection& connection = DBXConnection();
    {
        // The role query sits in its own block, so it is destroyed before the company query runs
        // on the same connection.
        sql::Query q(connection, U_ConexaoEmpresa_sql::Q_SetRole, {rolePasswordSetting()});
        q.exec();
    }
    sql::Query q(connection, U_ConexaoEmpresa_sql::Q_ConectaEmpresa);
    // The company comes from the parameter set at login, so OpenCompanyConnection must come first.
    q.bind(QStringLiteral("EMPRESA"), connection.param(DefaultCompanyParam));
    q.exec();
}

void TF_ConexaoEmpresa::B_OKClick()
{
    bool opened = false;
    try {
        // An exception reports its own text and a false result gives the invalid-login message,
        // keeping the two failure messages distinct.
        opened = OpenCompanyConnection(edtBanco->text(), edtEmpresa->text(), edtUsuario->text(), edtSenha->text());
    } catch (const std::exception& e) {
        ui::showException(this, QString::fromUtf8(e.what()));
        return;
    }

    if (!opened) {
        ui::showError(this, InvalidLoginMessage);
        return;
    }
    // The password is not left on screen for whoever comes to the desk next.
    edtSenha->clear();

    // A failure here stops the remaining steps without a message.
    try {
        EnterCompany();
        // The menu is created on the first successful login and reused on later ones.
        if (!F_Menu)
            F_Menu = new TF_Menu();
        F_Menu->SetStatusLine();
        F_Menu->show();
        // The menu comes to the front, under a login window that it owns itself.
        if (parentWidget() != F_Menu) {
            F_Menu->raise();
            F_Menu->activateWindow();
        }
    } catch (const std::exception&) {
    }
}

void TF_ConexaoEmpresa::B_CancelaClick()
{
    close();
}

void TF_ConexaoEmpresa::keyPressEvent(QKeyEvent* event)
{
    // Enter submits only from Senha (its own handler); Escape does not close the window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Accepting the key stops QDialog's default handling, which would otherwise close the
        // dialog on Escape or press a default button on Enter.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TF_ConexaoEmpresa::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    // Quitting on last window closed is switched off at startup, so this call is what ends the
    // event loop when the login window is closed.
    if (event->isAccepted() && this == F_ConexaoEmpresa)
        QCoreApplication::quit();
}
