/*
 * Runs a look-up dialog over the result of a SELECT and returns one column of the row the user
 * accepts. Open strips the quoted column headings out of the statement into Captions, opens the
 * data set all at once (PacketRecords -1) or in packets, and runs the dialog; FormShow then uses
 * the headings as column titles. With every row in memory, PesquisaGridModel sorts by the clicked
 * title keys and filters by the header menu's values, and the search box filters the data set. In
 * packet mode sorting reopens the statement with an ORDER BY and searching is handed to
 * searchOnServer. m_sort holds the title keys both paths use.
 */
#include "C_PesquisaGlobal5.h"

#include "platform/Busy.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Filter.h"
#include "platform/dataset/TableModel.h"
#include "platform/sql/Error.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

// The grid's own sorting (several columns) and per-column filters over the result's rows.
class PesquisaGridModel : public QSortFilterProxyModel {
public:
    PesquisaGridModel(data::DataSet* dataSet, data::TableModel* source, QObject* parent)
        : QSortFilterProxyModel(parent), m_dataSet(dataSet), m_source(source)
    {
        setSourceModel(source);
        // Dynamic sorting and filtering reapply the keys and filters when the source rows change,
        // such as after a fetch.
        setDynamicSortFilter(true);
    }

    // The columns whose titles show a sort arrow.
    void setIndicators(const TF_PesquisaGlobal5::SortKeys& keys)
    {
        m_indicators = keys;
        // Tells the view to repaint every title so arrows appear or go; skipped with no columns,
        // where the range 0 to -1 would be invalid.
        if (columnCount() > 0)
            emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }

    // The columns the rows are sorted by here (none: the data set's order).
    void setSortKeys(const TF_PesquisaGlobal5::SortKeys& keys)
    {
        m_keys = keys;
        // sort(-1) brings back the source order. lessThan ignores the column and uses m_keys, so
        // column 0 merely switches sorting on; when it is already on, invalidate makes the new
        // keys take effect.
        if (keys.isEmpty())
            sort(-1);
        else if (sortColumn() == 0)
            invalidate();
        else
            sort(0);
    }

    void setColumnFilter(int column, const QString& text)
    {
        if (text.isEmpty())
            m_filters.remove(column);
        else
            m_filters.insert(column, text);
        invalidateFilter();
    }

    void clearColumnFilters()
    {
        m_filters.clear();
        invalidateFilter();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        QVariant title = QSortFilterProxyModel::headerData(section, orientation, role);
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return title;
        // An arrow is added to the display text of each column that has a key; ▲ marks ascending,
        // ▼ descending.
        for (const auto& [column, order] : m_indicators) {
            if (column == section)
                return title.toString() + (order == Qt::AscendingOrder ? QStringLiteral(" ▲") : QStringLiteral(" ▼"));
        }
        return title;
    }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        // Keys are compared in order by the field's type, and the first one that differs decides;
        // columns with no field are skipped. With keys [(2, ascending), (0, descending)], rows
        // equal in column 2 are ordered by column 0 descending.
        for (const auto& [column, order] : m_keys) {
            const int field = m_source->fieldOf(column);
            if (field < 0)
                continue;
            const int c = data::compareValues(m_dataSet->fields()[field].type,
                                              m_source->index(left.row(), column).data(Qt::EditRole),
                                              m_source->index(right.row(), column).data(Qt::EditRole));
            if (c != 0)
                return order == Qt::AscendingOrder ? c < 0 : c > 0;
        }
        // Ties fall back to the source row, keeping the data set's order among equal rows.
        return left.row() < right.row();
    }

    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
            // Every filter must match, and each compares the whole display text exactly, so "Rua"
            // does not match "Rua A".
            if (m_source->index(row, it.key(), parent).data(Qt::DisplayRole).toString() != it.value())
                return false;
        }
        return true;
    }

private:
    data::DataSet* m_dataSet;
    data::TableModel* m_source;
    TF_PesquisaGlobal5::SortKeys m_keys;
    TF_PesquisaGlobal5::SortKeys m_indicators;
    QMap<int, QString> m_filters;
};

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent) : TPesquisaGlobal(parent, true)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
    setWindowTitle(QString());
    resize(462, 406);

    cdsPesquisa = new data::DataSet(this);
    cdsPesquisa->setObjectName(QStringLiteral("cdsPesquisa"));
    cdsPesquisaModel = new data::TableModel(cdsPesquisa, this);
    cdsPesquisaModel->setReadOnly(true);
    // Errors while fetching more rows are shown as a message instead of being raised.
    cdsPesquisaModel->onFetchError = [this](const QString& message) { ui::showException(this, message); };
    m_view = new PesquisaGridModel(cdsPesquisa, cdsPesquisaModel, this);

    cxGrid1 = new QWidget(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    auto* gridLayout = new QVBoxLayout(cxGrid1);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    cxGrid1DBTableView1 = new QTableView(cxGrid1);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    cxGrid1DBTableView1->setAlternatingRowColors(true);
    QPalette pal = cxGrid1DBTableView1->palette();
    pal.setColor(QPalette::AlternateBase, QColor(0xF4, 0xF4, 0xEC));
    pal.setColor(QPalette::Highlight, QColor(0xCF, 0xCF, 0x9E));
    pal.setColor(QPalette::HighlightedText, Qt::black);
    cxGrid1DBTableView1->setPalette(pal);
    cxGrid1DBTableView1->verticalHeader()->setDefaultSectionSize(18);
    QHeaderView* header = cxGrid1DBTableView1->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionsClickable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    gridLayout->addWidget(cxGrid1DBTableView1, 1);
    auto* footer = new QFrame(cxGrid1);
    footer->setObjectName(QStringLiteral("Footer"));
    footer->setFrameShape(QFrame::StyledPanel);
    footer->setFixedHeight(20);
    gridLayout->addWidget(footer);
    setGrid(cdsPesquisa, cdsPesquisaModel, cxGrid1DBTableView1, m_view);
    static_cast<QVBoxLayout*>(layout())->addWidget(cxGrid1, 1);

    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        // The modifiers are read when the click arrives and decide how the key list changes in
        // titleClick.
        const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers();
        guard([&] { titleClick(column, modifiers); });
    });
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& pos) {
        // Outside every column logicalIndexAt gives -1, which columnFilterMenu ignores.
        columnFilterMenu(header->logicalIndexAt(pos), header->mapToGlobal(pos));
    });
    // The table view's double click is bound straight to B_OKClick.
    connect(cxGrid1DBTableView1, &QAbstractItemView::doubleClicked, this, [this] { guard([this] { B_OKClick(); }); });
}

void TF_PesquisaGlobal5::setConnection(sql::Connection* connection)
{
    cdsPesquisa->setConnection(connection);
}

QVariant TF_PesquisaGlobal5::Open(const QString& SQLText, int ResultColumn, int SearchColumn, int OperatorIndex,
                                  bool ShowSearch, int PacketRecords, const QString& OrderColumn)
{
    // In server mode the grid shows the rows fetched so far and asks the data set for the next
    // packet as the user scrolls; per-column filtering only in memory.
    m_packetRecords = PacketRecords;
    // -1 fetches every row at once; any other value fetches packets of at least one row, so 0 or
    // -5 become 1.
    cdsPesquisa->setPacketRecords(PacketRecords == -1 ? -1 : std::max(1, PacketRecords));
    // Sort keys, arrows and column filters from a previous Open are cleared before the new result.
    m_sort.clear();
    m_view->setSortKeys({});
    m_view->setIndicators({});
    m_view->clearColumnFilters();
    // Runs before opening so that StrippedSQL, without the headings, is the text the in-memory
    // path selects from.
    ParseCaptions(SQLText);
    cdsPesquisa->close();
    if (PacketRecords == -1) {
        QString text = selectFromStatement(StrippedSQL);
        // The order column is trimmed and quoted before being appended.
        if (!OrderColumn.isEmpty())
            text += QStringLiteral("ORDER BY ") + QuotedName(OrderColumn.trimmed());
        cdsPesquisa->setCommandText(text);
        cdsPesquisa->open();
    } else {
        buildStatement(SQLText, OrderColumn);
        openStatement();
    }
    setSearchMode(ShowSearch, Captions, SearchColumn, OperatorIndex);

    // A cancelled dialog or a data set that is not open gives a null QVariant.
    if (exec() != QDialog::Accepted || !cdsPesquisa->active())
        return QVariant();
    // ResultColumn counts from 1: ResultColumn 1 reads field 0 of the current row.
    const QVariant value = cdsPesquisa->value(ResultColumn - 1);
    // The search filter is cleared before closing, so the next open starts unfiltered.
    cdsPesquisa->setFilter(QString());
    cdsPesquisa->close();
    return value;
}

// Scans for pairs of double quotes. Each heading between them is collected and every quoted
// occurrence of it removed from StrippedSQL, and end skips past the closing quote so it is not
// taken for an opening one. "SELECT A "Código", B "Nome" FROM T" gives Captions ["Código", "Nome"]
// and StrippedSQL "SELECT A , B  FROM T".
void TF_PesquisaGlobal5::ParseCaptions(const QString& sqlText)
{
    Captions.clear();
    StrippedSQL = sqlText;
    const qsizetype n = sqlText.size();
    qsizetype end = 0; // just past the last heading's closing quote
    for (qsizetype i = 0; i < n; ++i) {
        if (sqlText[i] != u'"' || i < end)
            continue;
        qsizetype j = i + 1;
        while (j < n - 1 && sqlText[j] != u'"')
            ++j; // the closing quote, or the last character (never part of a heading)
        const QString heading = sqlText.mid(i + 1, j - i - 1);
        // A heading inside one collected before (Nome in Nome Fantasia) is not added again.
        if (heading.isEmpty() || !Captions.join(QStringLiteral("\r\n")).contains(heading))
            Captions << heading;
        StrippedSQL.remove(u'"' + heading + u'"');
        end = j + 1;
    }
}

void TF_PesquisaGlobal5::B_LocalizaClick()
{
    // In packet mode the search goes to searchOnServer and nothing below runs.
    if (m_packetRecords != -1) {
        searchOnServer();
        return;
    }
    const platform::BusyScope busy;
    const QString value = caseValue();
    // The old filter is dropped first, so an empty search value shows every row.
    cdsPesquisa->setFiltered(false);
    if (value.isEmpty())
        return;
    const int index = ComboBox1->currentIndex();
    // The first combo box lists the fields in data-set order; an index outside them raises.
    if (index < 0 || index >= cdsPesquisa->fields().size())
        throw sql::Error(QStringLiteral("Índice de lista fora dos limites (%1).").arg(index));
    const data::Field& field = cdsPesquisa->fields()[index];
    const QString op = ComboBox2->currentText();
    const bool numeric = field.type == data::FieldType::Integer || field.type == data::FieldType::Float;
    const bool pattern = op == QLatin1String("Iniciado") || op == QLatin1String("Finalizado")
        || op == QLatin1String("Contendo");
    // Number fields cannot take the text patterns, so "Iniciado", "Finalizado" and "Contendo"
    // become equality: "Contendo" with 12 on an integer field filters that field = 12. Other cases
    // use Predicado with the operator and value.
    const QString filter = numeric && pattern
        ? data::filterFieldName(field.name) + QStringLiteral(" = ") + data::filterNumber(value)
        : data::filterFieldName(field.name) + u' ' + Predicado(op, value);
    cdsPesquisa->setFilter(filter);
    cdsPesquisa->setFiltered(true);
}

void TF_PesquisaGlobal5::Word_SearchChange()
{
    TPesquisaGlobal::Word_SearchChange();
    // In memory mode the rows narrow while the user types; in packet mode the search waits for
    // B_LocalizaClick.
    if (m_packetRecords == -1)
        B_LocalizaClick(); // narrows while the user types
}

void TF_PesquisaGlobal5::Word_SearchKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    // Key handling from the base runs only in packet mode.
    if (m_packetRecords != -1)
        TPesquisaGlobal::Word_SearchKeyDown(key, shift);
}

void TF_PesquisaGlobal5::FormShow()
{
    // Headings are taken by position, so field i gets Captions[i]; fields past the last heading
    // keep their names.
    QList<data::Field>& fields = cdsPesquisa->fields();
    for (int i = 0; i < fields.size(); ++i)
        fields[i].displayLabel = i < Captions.size() ? Captions[i] : fields[i].name;
    // The model is told the titles changed so the view shows the new labels.
    if (cdsPesquisaModel->columnCount() > 0)
        emit cdsPesquisaModel->headerDataChanged(Qt::Horizontal, 0, cdsPesquisaModel->columnCount() - 1);
    TPesquisaGlobal::FormShow();
}

void TF_PesquisaGlobal5::FormClose()
{
    // accept, reject and closing the window all end in done, which calls this before the base's
    // done.
    Captions.clear();
}

void TF_PesquisaGlobal5::done(int result)
{
    FormClose();
    TPesquisaGlobal::done(result);
}

void TF_PesquisaGlobal5::titleClick(int column, Qt::KeyboardModifiers modifiers)
{
    // Works on a copy so that an unchanged result can be detected below. Ctrl removes the column;
    // Shift turns or appends it; a plain click turns the single sorted column, or else makes the
    // column the only ascending key. From [(1, ascending)], Shift-click 3 gives [(1, ascending),
    // (3, ascending)] and a plain click on 3 gives [(3, ascending)].
    SortKeys keys = m_sort;
    const auto at = std::find_if(keys.begin(), keys.end(), [column](const auto& k) { return k.first == column; });
    auto turned = [](Qt::SortOrder o) { return o == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder; };
    if (modifiers & Qt::ControlModifier) {
        if (at != keys.end())
            keys.erase(at);
    } else if (modifiers & Qt::ShiftModifier) {
        if (at != keys.end())
            at->second = turned(at->second);
        else
            keys.append({column, Qt::AscendingOrder});
    } else if (keys.size() == 1 && at != keys.end()) {
        at->second = turned(at->second);
    } else {
        keys = {{column, Qt::AscendingOrder}};
    }
    // Unchanged keys, such as a Ctrl-click on an unsorted column, neither repaint nor reopen the
    // statement.
    if (keys == m_sort)
        return;
    m_sort = keys;
    m_view->setIndicators(m_sort);
    // In memory mode the proxy sorts; in packet mode the statement is reopened with the new order.
    if (m_packetRecords == -1)
        m_view->setSortKeys(m_sort);
    else
        cxGrid1DBTableView1DataControllerSortingChanged();
}

void TF_PesquisaGlobal5::cxGrid1DBTableView1DataControllerSortingChanged()
{
    if (m_packetRecords == -1)
        return;
    const platform::BusyScope busy;
    QStringList terms;
    // Builds one term per key in key order, skipping columns with no field: [(2, descending), (0,
    // ascending)] gives "ORDER BY" followed by the quoted names of fields 2 and 0 with DESC and
    // ASC. No terms gives an empty ordering.
    for (const auto& [column, order] : m_sort) {
        const int field = cdsPesquisaModel->fieldOf(column);
        if (field >= 0)
            terms << QuotedName(cdsPesquisa->fields()[field].name)
                    + (order == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    cxGrid1DBTableView1->setUpdatesEnabled(false);
    // Updates come back on every exit, an exception from openStatement included.
    struct Resume {
        QWidget* w;
        ~Resume() { w->setUpdatesEnabled(true); }
    } resume{cxGrid1DBTableView1};
    cdsPesquisa->close();
    setOrdering(terms.isEmpty() ? QString() : QStringLiteral("ORDER BY ") + terms.join(QStringLiteral(", ")));
    openStatement();
}

void TF_PesquisaGlobal5::setColumnFilter(int column, const QString& text)
{
    // Column filters exist only in memory mode.
    if (m_packetRecords != -1)
        return;
    m_view->setColumnFilter(column, text);
    // The current row is one the grid shows.
    const int row = cdsPesquisa->recNo();
    // When the filter hides the current record, it moves to the first row the grid shows; with no
    // rows shown it stays where it is.
    if (row >= 0 && m_view->rowCount() > 0 && !m_view->mapFromSource(cdsPesquisaModel->index(row, 0)).isValid())
        cdsPesquisa->moveTo(m_view->mapToSource(m_view->index(0, 0)).row());
}

void TF_PesquisaGlobal5::columnFilterMenu(int column, const QPoint& at)
{
    // Ignored in packet mode, outside every column, and while the data set is closed.
    if (m_packetRecords != -1 || column < 0 || !cdsPesquisa->active())
        return;
    QStringList values;
    QSet<QString> seen;
    // Collects each distinct non-empty display text once, then sorts them in the locale's order;
    // empty values are not offered.
    for (int row = 0; row < cdsPesquisaModel->rowCount(); ++row) {
        const QString text = cdsPesquisaModel->index(row, column).data(Qt::DisplayRole).toString();
        if (!text.isEmpty() && !seen.contains(text)) {
            seen.insert(text);
            values << text;
        }
    }
    std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    QMenu menu(this);
    menu.addAction(QStringLiteral("(Todos)"))->setData(QString());
    menu.addSeparator();
    for (const QString& v : values)
        menu.addAction(v)->setData(v);
    // A menu dismissed without a choice returns null and leaves the filters as they are.
    if (QAction* chosen = menu.exec(at))
        setColumnFilter(column, chosen->data().toString());
}
