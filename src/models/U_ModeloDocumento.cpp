/*
 * Lists document models grouped by group and folder and hands editing to the detail window, which
 * works on the list's current record through Main_DTS. Writes go to MODELO_DOCUMENTO only; a new
 * model gets a sequence key and type D, and every post first checks the folder against
 * Q_GrupoDocumentoPasta, cancelling the post when no row comes back.
 */
#include "U_ModeloDocumento.h"

#include "U_ModeloDocumentoDetalhe.h"
#include "U_ModeloDocumento_sql.h"
#include "db/Rotinas.h"
#include "framework/zkDataControl.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/GridStyleSheet.h"
#include "platform/ui/GroupedGrid.h"

#include <QToolButton>
#include <QVBoxLayout>

TF_ModeloDocumento::TF_ModeloDocumento(QWidget* parent) : TCF_EntryGrid7(parent)
{
    setObjectName(QStringLiteral("F_ModeloDocumento"));
    setWindowTitle(QStringLiteral("Modelos de Documento"));
    resize(560, 460);
    setButtonVisible(B_Localiza, false);

    Main_CDS->setCommandText(U_ModeloDocumento_sql::Main_QRY.render(DBXConnection().dialect()));
    // Only MODELO_DOCUMENTO is written, whatever other columns the query returns.
    Main_CDS->setUpdateTableName(QStringLiteral("ZEKTA.MODELO_DOCUMENTO"));
    const auto baseAfterOpen = Main_CDS->afterOpen;
    Main_CDS->afterOpen = [this, baseAfterOpen](data::DataSet& ds) {
        SetKeyFields(ds, {QStringLiteral("ID_MODELO_DOCUMENTO")});
        // The folder description, group key and group name are given provider flags 0, set again
        // on every open.
        SetProviderFlags(ds, {QStringLiteral("DESCRICAO_PASTA"), QStringLiteral("ID_GRUPO_DOCUMENTO"),
                              QStringLiteral("GRUPO")},
                         0);
        const QList<std::pair<QString, QString>> labels{
            {QStringLiteral("ID_MODELO_DOCUMENTO"), QStringLiteral("Código")},
            {QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"), QStringLiteral("Pasta")},
            {QStringLiteral("DESCRICAO"), QStringLiteral("Descrição")},
            {QStringLiteral("TIPO"), QStringLiteral("Tipo")},
            {QStringLiteral("DESCRICAO_PASTA"), QStringLiteral("Pasta")},
            {QStringLiteral("GRUPO"), QStringLiteral("Grupo")}};
        for (const auto& [field, label] : labels) {
            // findField lets a label for an absent field be skipped.
            if (data::Field* f = ds.findField(field))
                f->displayLabel = label;
        }
        ds.fieldByName(QStringLiteral("ID_MODELO_DOCUMENTO")).required = true;
        if (baseAfterOpen)
            baseAfterOpen(ds);
    };
    Main_CDS->afterInsert = [this](data::DataSet& ds) { Main_CDSAfterInsert(ds); };
    Main_CDS->beforePost = [this](data::DataSet& ds) { Main_CDSBeforePost(ds); };

    // Rows are grouped first by group name and then by folder description, with key and
    // description under them.
    cxGrid1 = new ui::GroupedGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setDataSource(Main_DTS);
    cxGrid1->setLayout({{QStringLiteral("GRUPO"), QStringLiteral("Grupo")}, {QStringLiteral("DESCRICAO_PASTA"), QStringLiteral("Pasta")}},
                       {{QStringLiteral("ID_MODELO_DOCUMENTO"), QStringLiteral("Código")},
                        {QStringLiteral("DESCRICAO"), QStringLiteral("Descrição")}});
    body()->addWidget(cxGrid1);
    setPrintGrid(cxGrid1);
    connect(cxGrid1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Group and folder header rows have no record (index below 0), so only a model row opens
        // the detail window.
        if (ui::GroupedGrid::recordOf(item) >= 0)
            mnuAltera->trigger();
    });

    Main_DataControl = new TzkDataControl(this);
    Main_DataControl->setObjectName(QStringLiteral("Main_DataControl"));
    Main_DataControl->bindList(Main_CDS, B_Novo, B_Altera, B_Exclui,
                               {QStringLiteral("B_Grava"), QStringLiteral("B_Novo"), QStringLiteral("DBEditDESCRICAO")});
    FormCreate();
}

void TF_ModeloDocumento::FormCreate()
{
    Main_DataControl->setDetailForm([this](QWidget* parent) -> TCF_Global_Form7* {
        return new TF_ModeloDocumentoDetalhe(Main_DTS, parent);
    });
    ui::GridStyleSheet::windowsStandard().applyTo(cxGrid1);
}

void TF_ModeloDocumento::Main_CDSAfterInsert(data::DataSet& dataSet)
{
    dataSet.setValue(QStringLiteral("ID_MODELO_DOCUMENTO"), NextSequenceValue(QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO")));
    // New models start as documents (D); the detail window lets the type be chosen only while
    // inserting.
    dataSet.setValue(QStringLiteral("TIPO"), QStringLiteral("D"));
}

void TF_ModeloDocumento::Main_CDSBeforePost(data::DataSet& dataSet)
{
    sql::Query q(DBXConnection(), U_ModeloDocumento_sql::Q_GrupoDocumentoPasta);
    bool ok = false;
    // A non-numeric or empty folder binds 0.0.
    const double folder = dataSet.value(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA")).toDouble(&ok);
    q.bind(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"), ok ? folder : 0.0);
    q.exec();
    // No row back means the folder is refused: the user is warned and AbortError stops the post,
    // so nothing is written.
    if (!q.next()) {
        ui::dialogs().message(window(), ui::WarningCaption, QStringLiteral("Usuário sem permissão nesta Pasta! "),
                              ui::Icon::Error, ui::Ok, ui::Ok);
        throw data::AbortError();
    }
}
