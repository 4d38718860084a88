#pragma once

#include "framework/C_EntryGrid7.h"

class TzkDataControl;

namespace ui {
class GroupedGrid;
}

// The document models the connected user may use, by group and folder: created, changed and
// deleted through the detail window.
class TF_ModeloDocumento : public TCF_EntryGrid7 {
    Q_OBJECT
public:
    explicit TF_ModeloDocumento(QWidget* parent = nullptr);

    ui::GroupedGrid* cxGrid1;
    TzkDataControl* Main_DataControl;

    void FormCreate();
    void Main_CDSAfterInsert(data::DataSet& dataSet);
    void Main_CDSBeforePost(data::DataSet& dataSet);
};
