/*
 * Lists every document group in a read-only grid and hands creation and editing to the detail
 * window, which works on the list's current record through Main_DTS. New rows get their key from a
 * database sequence as soon as they are inserted. Each time the program shows the window, a user
 * without the administrator role loses the insert and delete actions.
 */
#include "U_GrupoDocumento.h"

#include "U_GrupoDocumentoDetalhe.h"
#include "U_GrupoDocumento_sql.h"
#include "db/Rotinas.h"
#include "framework/zkDataControl.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/GridStyleSheet.h"

#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

TF_GrupoDocumento::TF_GrupoDocumento(QWidget* parent) : TCF_EntryGrid7(parent)
{
    setObjectName(QStringLiteral("F_GrupoDocumento"));
    setWindowTitle(QStringLiteral("Grupos de Documento"));
    resize(520, 420);
    setButtonVisible(B_Localiza, false);

    Main_CDS->setCommandText(U_GrupoDocumento_sql::Main_QRY.render(DBXConnection().dialect()));
    // The handler already installed is kept and run last, so the key setup is added to what was
    // there instead of replacing it; it runs on every open.
    const auto baseAfterOpen = Main_CDS->afterOpen;
    Main_CDS->afterOpen = [this, baseAfterOpen](data::DataSet& ds) {
        SetKeyFields(ds, {QStringLiteral("ID_GRUPO_DOCUMENTO")});
        ds.fieldByName(QStringLiteral("ID_GRUPO_DOCUMENTO")).required = true;
        if (baseAfterOpen)
            baseAfterOpen(ds);
    };
    Main_CDS->afterInsert = [this](data::DataSet& ds) { Main_CDSAfterInsert(ds); };

    cxGrid1 = new ui::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setDataSource(Main_DTS);
    cxGrid1->setColumns({{QStringLiteral("ID_GRUPO_DOCUMENTO"), QStringLiteral("Código")},
                         {QStringLiteral("DESCRICAO"), QStringLiteral("Descrição")}});
    // The grid never edits; a double click presses B_Altera, which opens the detail window.
    cxGrid1->tableModel()->setReadOnly(true);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    body()->addWidget(cxGrid1);
    setPrintGrid(cxGrid1);
    connect(cxGrid1, &QAbstractItemView::doubleClicked, B_Altera, &QToolButton::click);

    Main_DataControl = new TzkDataControl(this);
    Main_DataControl->setObjectName(QStringLiteral("Main_DataControl"));
    Main_DataControl->bindList(Main_CDS, B_Novo, B_Altera, B_Exclui,
                               {QStringLiteral("B_Grava"), QStringLiteral("B_Novo"), QStringLiteral("DBEditDESCRICAO")});
    FormCreate();
}

void TF_GrupoDocumento::FormCreate()
{
    // The detail window gets Main_DTS, so it edits the record that is current in this list.
    Main_DataControl->setDetailForm(
        [this](QWidget* parent) -> TCF_Global_Form7* { return new TF_GrupoDocumentoDetalhe(Main_DTS, parent); });
    ui::GridStyleSheet::windowsStandard().applyTo(cxGrid1);
}

void TF_GrupoDocumento::showEvent(QShowEvent* event)
{
    TCF_EntryGrid7::showEvent(event);
    // Shows that come from the window system, such as restoring a minimized window, skip the role
    // check; only shows the program asks for run it.
    if (event->spontaneous())
        return;
    bool administrator = false;
    // A failed role lookup leaves administrator false, so the window falls back to the restricted
    // buttons.
    try {
        administrator = UserHasRole(QStringLiteral("ZEKTA_ADMIN"));
    } catch (const std::exception&) {
    }
    if (!administrator) {
        NoInsert = true;
        NoDelete = true;
        UpdateButtons();
    }
}

void TF_GrupoDocumento::Main_CDSAfterInsert(data::DataSet& dataSet)
{
    dataSet.setValue(QStringLiteral("ID_GRUPO_DOCUMENTO"), NextSequenceValue(QStringLiteral("ZEKTA.SQ_GRUPO_DOCUMENTO")));
}
