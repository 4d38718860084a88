#pragma once

#include "framework/C_DetailGrid7.h"

class QLabel;
class QTabWidget;
class QWidget;
class TzkDataControl;

namespace data {
class DataSource;
}

namespace ui {
class DataGrid;
class DBEdit;
class DBText;
}

// One document group: its description, its folders ("&Pastas") and the users who may use them
// ("&Usuários"). Folders and users reach the database row by row; the group's own record is the
// list window's current record.
class TF_GrupoDocumentoDetalhe : public TCF_DetailGrid7 {
    Q_OBJECT
public:
    // group: the list window's data source, whose current record this window edits.
    explicit TF_GrupoDocumentoDetalhe(data::DataSource* group, QWidget* parent = nullptr);

    ui::DBText* DBTextID_GRUPO_DOCUMENTO;
    ui::DBEdit* DBEditDESCRICAO;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;

    data::DataSet* CDS_GrupoDocumentoPasta;
    data::DataSource* DS_GrupoDocumentoPasta;
    ui::DataGrid* cxGrid1;
    QToolButton* b_adiciona;
    QToolButton* b_exclui;
    QMenu* PopupMenu1;
    QAction* Adiciona;
    QAction* Modifica1;
    QAction* Exclui1;

    data::DataSet* CDS_GrupoDocumentoUsuario;
    data::DataSource* DS_GrupoDocumentoUsuario;
    ui::DataGrid* cxGrid2;
    QToolButton* b_adicionausuario;
    QToolButton* b_excluiusuario;
    QAction* MenuItem1;
    QAction* MenuItem2;
    QAction* MenuItem3;

    TzkDataControl* GrupoDocumentoPasta_DataControl;
    TzkDataControl* zkDataControl2;

    void FormCreate();
    void FormShow(QObject* sender) override;
    void CDS_GrupoDocumentoPastaAfterInsert(data::DataSet& dataSet);
    void CDS_GrupoDocumentoUsuarioAfterInsert(data::DataSet& dataSet);
    void ChildBeforePost(data::DataSet& dataSet);
    void ChildAfterPost(data::DataSet& dataSet);
    void B_GravaClick();
    void b_adicionaClick();
    void b_adicionausuarioClick();
    void AdicionaClick();
    void Exclui1Click();
    void MenuItem1Click();
    void MenuItem3Click();

    // A folder or member typed and not yet written.
    bool hasPendingRows() const override;
    void savePendingRows() override;
    void discardPendingRows() override;

private:
    data::DataSet& group() const;
    // The group key as the program writes it into a statement.
    QString groupKeyText() const;
    void reopen(data::DataSet& child);

    data::DataSource* m_group;
};
