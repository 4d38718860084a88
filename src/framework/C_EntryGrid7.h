#pragma once

#include "C_Global_Form7.h"
#include "platform/dataset/DataSource.h"

#include <QPointer>

class QAction;
class QMenu;
#include <QTableView>

// The list window: the data chain (Main_CDS over the shared connection, Main_DTS for the grid and
// the detail window), the record buttons, the server's permissions and the grid's print preview.
class TCF_EntryGrid7 : public TCF_Global_Form7 {
    Q_OBJECT
public:
    explicit TCF_EntryGrid7(QWidget* parent = nullptr);
    ~TCF_EntryGrid7() override;

    data::DataSet* Main_CDS;
    data::DataSource* Main_DTS;

    QToolButton* B_Novo;
    QToolButton* B_Altera;
    QToolButton* B_Exclui;
    QToolButton* B_Localiza;
    QToolButton* B_Print;
    QToolButton* B_Sair;
    QMenu* Main_PopupMenu;
    QAction* mnuNovo;
    QAction* mnuAltera;
    QAction* mnuExclui;
    QAction* mnuImprime;
    QAction* mnuSair;

    bool NoInsert = false;
    bool NoUpdate = false;
    bool NoDelete = false;

    // The grid whose rows "&Imprime" previews (the derived window's list grid; a grid with group
    // rows prints each group as a heading over its rows).
    void setPrintGrid(QAbstractItemView* grid) { m_printGrid = grid; }
    // The preview "&Imprime" opened last (non-modal), for tests.
    QWidget* printPreview() const { return m_preview; }

    void FormShow();
    void UpdateButtons();
    void B_PrintClick();

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<QAbstractItemView> m_printGrid;
    QPointer<QWidget> m_preview;
};
