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
