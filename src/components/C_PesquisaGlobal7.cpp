/*
 * Runs the search window that searches and sorts on the server. The constructor sets up a
 * read-only grid over the data set and connects title clicks, double clicks and the data set's
 * after-open hook. Open rebuilds the statement on the shared connection, offers the field names as
 * search columns and shows the window modally. Searches and title sorts reopen the statement
 * through the base class, and every open hides a ROWID column.
 */
#include "C_PesquisaGlobal7.h"

#include "platform/Busy.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/TableModel.h"
#include "platform/sql/SharedConnection.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

TF_PesquisaGlobal7* F_PesquisaGlobal7 = nullptr;

TF_PesquisaGlobal7::TF_PesquisaGlobal7(QWidget* parent) : TPesquisaGlobal(parent, false)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal7"));
    setWindowTitle(QStringLiteral("Pesquisa "));
    resize(522, 399);

    cdsMain = new data::DataSet(this);
    cdsMain->setObjectName(QStringLiteral("cdsMain"));
    cdsMainModel = new data::TableModel(cdsMain, this);
    cdsMainModel->setReadOnly(true);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setShowGrid(true);
    DBGrid1->verticalHeader()->setDefaultSectionSize(18);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    QFont bold = DBGrid1->horizontalHeader()->font();
    bold.setBold(true);
    DBGrid1->horizontalHeader()->setFont(bold);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    setGrid(cdsMain, cdsMainModel, DBGrid1);
    static_cast<QVBoxLayout*>(layout())->addWidget(DBGrid1, 1);

    cdsMain->afterOpen = [this](data::DataSet&) { cdsMainAfterOpen(); };
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { guard([&] { DBGrid1TitleClick(column); }); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { guard([this] { DBGrid1DblClick(); }); });
}

QVariant TF_PesquisaGlobal7::Open(const QString& SQLText, int ResultColumn, int SearchColumn, int OperatorIndex,
                                  bool ShowSearch, const QString& OrderColumn)
{
    // Closing first makes each Open start from a fresh statement; the data set is closed again
    // before returning, whether the user confirmed or cancelled.
    cdsMain->close();
    cdsMain->setConnection(&DBXConnection());
    buildStatement(SQLText, OrderColumn);
    openStatement();
    QStringList columns;
    for (const data::Field& f : cdsMain->fields())
        columns << f.name;
    setSearchMode(ShowSearch, columns, SearchColumn, OperatorIndex);

    QVariant value;
    // The value is read only when the dialog was accepted and the data set is still open;
    // ResultColumn counts from 1, so column 3 reads field index 2.
    if (exec() == QDialog::Accepted && cdsMain->active())
        value = cdsMain->value(ResultColumn - 1);
    cdsMain->close();
    return value;
}

void TF_PesquisaGlobal7::B_LocalizaClick()
{
    searchOnServer();
    if (cdsMain->isEmpty())
        return;
    // Stepping to the second row tells one row from several: if next reaches eof there is exactly
    // one row, and it is confirmed at once.
    cdsMain->first();
    cdsMain->next();
    if (cdsMain->eof()) {
        B_OKClick(); // exactly one row
        return;
    }
    // With several rows the cursor returns to the first row and the handler ends through
    // data::AbortError without confirming.
    cdsMain->first();
    throw data::AbortError();
}

void TF_PesquisaGlobal7::DBGrid1TitleClick(int column)
{
    // fieldOf maps a grid column to a field index; a negative result means the column has no
    // field, and the click is ignored.
    const int field = cdsMainModel->fieldOf(column);
    if (field < 0)
        return;
    const platform::BusyScope busy;
    setOrdering(QStringLiteral("ORDER BY ") + QuotedName(cdsMain->fields()[field].name));
    openStatement();
}

void TF_PesquisaGlobal7::DBGrid1DblClick()
{
    B_OKClick();
}

void TF_PesquisaGlobal7::cdsMainAfterOpen()
{
    for (int column = 0; column < cdsMainModel->columnCount(); ++column) {
        const int field = cdsMainModel->fieldOf(column);
        // The check ignores case; every other column is shown again, because each open resets each
        // column.
        DBGrid1->setColumnHidden(column, field >= 0
                                             && cdsMain->fields()[field].name.toUpper() == QLatin1String("ROWID"));
    }
}
