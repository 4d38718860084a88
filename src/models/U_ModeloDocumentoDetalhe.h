#pragma once

#include "framework/C_DetailGrid7.h"

#include <QPointer>

#include <memory>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;
class TzkPesquisa;
class TF_ModeloDocumentoDetalheArquivo;

namespace data {
class DataSet;
class DataSource;
}

namespace office {
class AutomationRegistry;
}

namespace report {
class Pipeline;
class Report;
namespace designer {
class Designer;
}
}

class TQueryExecution;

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
    // model: the list window's data source, whose current record this window edits; registry:
    // where the word processor is found (the desk's by default).
    TF_ModeloDocumentoDetalhe(data::DataSource* model, QWidget* parent = nullptr,
                              office::AutomationRegistry* registry = nullptr);
    ~TF_ModeloDocumentoDetalhe() override;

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
    // The template variables palette, shown beside the word processor.
    TF_ModeloDocumentoDetalheArquivo* Arquivo;

    // The private folder templates are written to, ending in "/"; the last file written.
    QString TempFolder;
    QString TemplatePath;

    void FormShow(QObject* sender) override;
    void FormClose(QObject* sender, CloseAction& action);
    void cxDBRadioGroupTIPOClick();
    void B_AnexarArquivoClick();
    void B_AbrirArquivoClick();
    void B_ConsultaSQLClick();

    // Where an opened template goes: the palette, which opens it in the word processor.
    void EditTemplate(const QString& path);
    // Report models: the designer on the model's layout, with one pipeline per production query
    // named after it, run as the production window runs it; the layout is stored in the
    // model's own row.
    void DesignReport();
    void LoadReport();
    void NewReport();
    void CreateReportDataSource(double modelId);
    void DestroyReportDataSource(double modelId);
    void WriteDefaultValueLists(double modelId);
    void MasterDataSetAfterScroll(data::DataSet& dataSet);
    void DesignerClose(report::designer::Designer& designer, bool& close);
    // Stores the report's layout in the model's row, in the database at once.
    void SaveReport();

    // The model whose report data sources exist (0: none), the report being designed and its
    // designer while open; the layout's storage row and its pipeline "_Reports".
    double ReportModelId = 0;
    QPointer<report::Report> Report;
    QPointer<report::designer::Designer> Designer;
    data::DataSet* ppCDS_Reports;
    data::DataSource* ppDTS_Reports;
    report::Pipeline* pp_Reports;
    // Where "Consulta S&QL" goes.
    void EditQueries();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    data::DataSet& model() const;
    void setControlsEnabled(bool on);
    bool editing() const;
    void SaveFirst();
    void showType();
    void folderChanged();

    data::DataSource* m_model;
    // Where the word processor is found; the template check reads .doc and .docx files through it.
    const office::AutomationRegistry& m_registry;
    QList<QPointer<QWidget>> m_disabled;
    std::unique_ptr<TQueryExecution> m_queries;
};
