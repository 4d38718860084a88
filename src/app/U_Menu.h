#pragma once

#include <QDateTime>
#include <QMainWindow>

class QAction;
class QLabel;
class QToolButton;

// The main menu: the commands of the program and the status line of the connection.
class TF_Menu : public QMainWindow {
    Q_OBJECT
public:
    explicit TF_Menu(QWidget* parent = nullptr);

    QAction* mnuGrupoDocumento;
    QAction* mnuModeloDocumento;
    QAction* mnuSair;
    QAction* mnuImprimirDocumento;
    QToolButton* B_Conexao;
    QLabel* lblStatus;

    // "Banco: <DATABASE>  -  Usuário: <USER_NAME>  -  Data do Login: <now>".
    void SetStatusLine();
    static QString statusLineText(const QString& database, const QString& user, const QDateTime& when);

    void FormShow();
    void B_ConexaoClick();
    void mnuSairClick();
    void mnuImprimirDocumentoClick();
    void mnuGrupoDocumentoClick();
    void mnuModeloDocumentoClick();

protected:
    void showEvent(QShowEvent* event) override;
};

extern TF_Menu* F_Menu;
