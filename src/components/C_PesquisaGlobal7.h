#pragma once

#include "PesquisaGlobal.h"

#include <QVariant>

// The global search window over a plain grid: searching and sorting on the server, on the
// shared connection; a search that finds exactly one row confirms it at once.
class TF_PesquisaGlobal7 : public TPesquisaGlobal {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal7(QWidget* parent = nullptr);

    data::DataSet* cdsMain;
    data::TableModel* cdsMainModel;
    QTableView* DBGrid1;

    // Shows the rows of the statement modally and returns the value of column ResultColumn
    // (from 1) of the confirmed row, or a null QVariant when the user cancels. SearchColumn
    // and OperatorIndex (from 1) preselect the search column and operator; ShowSearch chooses
    // search mode or browse mode; OrderColumn names a column for the first ordering.
    QVariant Open(const QString& SQLText, int ResultColumn, int SearchColumn, int OperatorIndex,
                  bool ShowSearch, const QString& OrderColumn = QString());

    void B_LocalizaClick() override;
    void DBGrid1TitleClick(int column);
    void DBGrid1DblClick();
    void cdsMainAfterOpen();
};

// The shared instance, created at start-up and kept for the whole run.
extern TF_PesquisaGlobal7* F_PesquisaGlobal7;
