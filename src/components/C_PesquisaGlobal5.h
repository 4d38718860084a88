#pragma once

#include "PesquisaGlobal.h"

#include <QList>
#include <QPair>
#include <QVariant>

class QSortFilterProxyModel;
class PesquisaGridModel;

namespace sql {
class Connection;
}

// The search window of a lookup button, over a grid with sortable, filterable column titles
// taken from the statement's column headings. A packet size of -1 fetches every row and
// searches and sorts in memory; a positive one searches and sorts on the server.
class TF_PesquisaGlobal5 : public TPesquisaGlobal {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);

    data::DataSet* cdsPesquisa;
    data::TableModel* cdsPesquisaModel;
    QWidget* cxGrid1;
    QTableView* cxGrid1DBTableView1;

    // The headings of the caller's statement, and the statement without any double-quoted
    // text (ParseCaptions, at each Open; the headings are freed when the window closes).
    QStringList Captions;
    QString StrippedSQL;

    // The connection of the window's query.
    void setConnection(sql::Connection* connection);

    // As TF_PesquisaGlobal7::Open, with the packet size; the confirmed row's value, or a null
    // QVariant when cancelled. After a confirmation the result data set is closed with its
    // statement kept; after a cancel it stays open.
    QVariant Open(const QString& SQLText, int ResultColumn, int SearchColumn, int OperatorIndex, bool ShowSearch,
                  int PacketRecords, const QString& OrderColumn = QString());
    int PacketRecords() const { return m_packetRecords; }

    void ParseCaptions(const QString& sqlText);

    void B_LocalizaClick() override;
    void Word_SearchChange() override;
    void Word_SearchKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void FormShow() override;
    void FormClose();

    // The grid's sorted columns, in sort order. A title click sorts by that column alone
    // (again: the other direction); with Shift it adds the column or turns its direction;
    // with Ctrl it takes the column out.
    using SortKeys = QList<QPair<int, Qt::SortOrder>>;
    const SortKeys& sortedColumns() const { return m_sort; }
    void titleClick(int column, Qt::KeyboardModifiers modifiers);
    void cxGrid1DBTableView1DataControllerSortingChanged();

    // The grid's per-column filter (in-memory mode): rows whose column shows the text; an
    // empty text shows all again.
    void setColumnFilter(int column, const QString& text);

    void done(int result) override;

private:
    void columnFilterMenu(int column, const QPoint& at);

    PesquisaGridModel* m_view;
    int m_packetRecords = -1;
    SortKeys m_sort;
};
