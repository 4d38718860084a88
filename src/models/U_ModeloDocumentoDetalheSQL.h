#pragma once

#include "framework/C_Dialog_Form7.h"

class QGroupBox;
class QTableWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class TzkDataControl;

namespace data {
class DataSource;
}

namespace ui {
class DataGrid;
class SqlEditor;
}

// The named queries and typed parameters of one model, each query tried on the server; the
// window does not close while a stored query of the model fails.
class TF_ModeloDocumentoDetalheSQL : public TCF_Dialog_Form7 {
    Q_OBJECT
public:
    // model: the model list's data source, whose current model this window edits.
    explicit TF_ModeloDocumentoDetalheSQL(data::DataSource* model, QWidget* parent = nullptr);

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;

    data::DataSet* CDS_ModeloDocumentoQuery;
    data::DataSource* DS_ModeloDocumentoQuery;
    data::DataSet* CDS_ModeloDocumentoParametro;
    data::DataSource* DS_ModeloDocumentoParametro;
    data::DataSet* CDS_Pesquisa;
    data::DataSet* CDS_QueryMaster;
    data::DataSet* cdsTesteSql;

    QPushButton* NovaConsulta; // the new-row line of each grid
    QPushButton* NovoParametro;
    ui::DataGrid* cxGrid1;
    ui::DataGrid* cxGrid2;
    QGroupBox* GroupBoxSql;
    ui::SqlEditor* MemoSql;
    // The first rows of the last successful trial of "Executar Instrução SQL".
    QTableWidget* GridTesteSql;
    QToolButton* b_Adiciona;
    QToolButton* b_Exclui;
    QToolButton* b_ValidaSQL;
    QToolButton* B_Adiciona1;
    QToolButton* B_Exclui1;
    TzkDataControl* ModeloDocumentoQueryDataControl;
    TzkDataControl* zkDataControl1;

    static const QString NewRowText; // "Clique aqui para adicionar um novo registro"

    void FormCreate();
    void FormShow();
    void CDS_ModeloDocumentoQueryAfterInsert(data::DataSet& dataSet);
    void CDS_ModeloDocumentoParametroAfterInsert(data::DataSet& dataSet);
    void CDS_ModeloDocumentoParametroAfterScroll();
    void PESQUISA_DESCRICAOChange();
    void PageControl1Change();
    void b_ValidaSQLClick();
    void B_OKClick();

    // Runs the statement with trial values for its parameters, inside a transaction that is
    // rolled back and writes nothing; true when it could be opened. error: the server's words,
    // or why the statement was not sent (not a query, more than one statement).
    bool validaSql(const QString& sql, QString* error = nullptr);
    // What the last trial met: parameters without a row, and the first rows it read.
    QStringList TrialMissingParams;
    QStringList TrialColumns;
    QList<QStringList> TrialRows;
    static constexpr int TrialRowLimit = 20;
    // Every stored query of the model runs; false (and the window stays) on the first failure.
    bool FormCloseCheck();
    // A query or parameter typed and not yet saved, when the window closes without "&OK": the
    // user chooses to save it, to drop it, or to stay (false).
    bool SavePendingRows();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    double modelKey() const;
    void reopen(data::DataSet& ds);
    void lookupColumnRule();

    data::DataSource* m_model;
    bool m_checking = false;
};
