#pragma once

#include <QDialog>

class QLineEdit;
class QToolButton;

// The login window: opens the shared connection for a database, company, user and password.
// The first one created is the program's main window: closing it ends the program.
class TF_ConexaoEmpresa : public QDialog {
    Q_OBJECT
public:
    explicit TF_ConexaoEmpresa(QWidget* owner = nullptr);

    QLineEdit* edtBanco;
    QLineEdit* edtEmpresa;
    QLineEdit* edtUsuario;
    QLineEdit* edtSenha;
    QToolButton* B_OK;
    QToolButton* B_Cancela;

    void FormShow();
    void B_OKClick();
    void B_CancelaClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

extern TF_ConexaoEmpresa* F_ConexaoEmpresa;

// The login's steps on the shared connection, for the window and the batch command.
// Closes the connection and opens it for the database, company, user and password (the
// connection preparation runs); false when it stays closed without an error. Raises the driver's
// error.
bool OpenCompanyConnection(const QString& database, const QString& company, const QString& user,
                           const QString& password);
// After the open: enables the role and sets the company as typed. Raises.
void EnterCompany();
// What the login says when the connection stays closed.
inline const QString InvalidLoginMessage = QStringLiteral("Usuário ou Senha inválido ...\rTente logar novamente!");
