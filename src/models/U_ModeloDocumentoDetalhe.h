#pragma once

#include "framework/C_DetailGrid7.h"

#include <memory>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;
class TzkPesquisa;

namespace data {
class DataSource;
}

namespace office {
class AutomationRegistry;
class OOServiceManager;
class OODesktop;
class OODocument;
}

namespace ui {
class DBEdit;
class DBText;
}

// One document model: description, type, folder and template file, all fields of the list
// window's current record. From here the template is attached and opened, and administrators
// reach the query editor.
class TF_ModeloDocumentoDetalhe : public TCF_DetailGrid7 {
    Q_OBJECT
public:
    // model: the list window's data source, whose current record this window edits.
    TF_ModeloDocumentoDetalhe(data::DataSource* model, QWidget* parent = nullptr,
                              office::AutomationRegistry* registry = nullptr);
    ~TF_ModeloDocumentoDetalhe() override;

    // Templates larger than this are refused.
    static constexpr qint64 MaxTemplateBytes = 100 * 1024 * 1024;

    ui::DBText* DBText1;
    ui::DBEdit* DBEditDESCRICAO;
    QGroupBox* cxDBRadioGroupTIPO;
    QRadioButton* rbDocumento;
    QRadioButton* rbRelatorio;
    ui::DBEdit* DBEditID_GRUPO_DOCUMENTO_PASTA;
    TzkPesquisa* zkPesquisa1;
    ui::DBText* DBTextDESCRICAO_PASTA;
    QGroupBox* GroupBoxModelo;
    QPushButton* B_AnexarArquivo;
    QPushButton* B_AbrirArquivo;
    ui::DBText* DBTextNOME_ARQUIVO;
    QPushButton* B_ConsultaSQL;

    // The private folder templates are written to, ending in "/"; the last file written.
    QString TempFolder;
    QString TemplatePath;

    void FormShow(QObject* sender) override;
    void FormClose(QObject* sender, CloseAction& action);
    void cxDBRadioGroupTIPOClick();
    void B_AnexarArquivoClick();
    void B_AbrirArquivoClick();
    void B_ConsultaSQLClick();

    // Where an opened template goes: the word processor, visible, for editing.
    void EditTemplate(const QString& path);
    // Where "A&brir Arquivo" sends a report model: its stored layout, on screen, without data.
    void DesignReport();
    // Where "Consulta S&QL" goes.
    void EditQueries();

private:
    data::DataSet& model() const;
    bool editing() const;
    void SaveFirst();
    void showType();
    void folderChanged();

    data::DataSource* m_model;
    office::AutomationRegistry& m_registry;
};
