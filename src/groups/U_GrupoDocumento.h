#pragma once

#include "framework/C_EntryGrid7.h"

class TzkDataControl;

namespace ui {
class DataGrid;
}

// The document groups: every group, created, changed and deleted through the detail window.
// Only administrators create, rename or delete a group; members keep its folders and members.
class TF_GrupoDocumento : public TCF_EntryGrid7 {
    Q_OBJECT
public:
    explicit TF_GrupoDocumento(QWidget* parent = nullptr);

    ui::DataGrid* cxGrid1;
    TzkDataControl* Main_DataControl;

    void FormCreate();
    void Main_CDSAfterInsert(data::DataSet& dataSet);

protected:
    void showEvent(QShowEvent* event) override;
};
