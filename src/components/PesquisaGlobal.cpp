/*
 * Builds a search dialog over a data set shown in a grid, and keeps the SQL statement it runs as a
 * list of lines. The constructor lays out the tool bar, the search bar and the context menus. It
 * routes every button, menu action and key through guard, so errors reach the user as messages.
 * setGrid must be called before the grid is used: it connects the grid's current row and the data
 * set's cursor in both directions, with m_syncing stopping each side from echoing the other.
 * searchOnServer and setOrdering rewrite the condition and ordering slots, which they find by the
 * marker lines, and openStatement runs the joined lines; the abstract B_LocalizaClick decides
 * when.
 */
#include "PesquisaGlobal.h"

#include "platform/Busy.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/TableModel.h"
#include "platform/ui/Dialogs.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// Any character with a code up to the blank counts as blank, so tabs, newlines and other control
// characters go too. For example, " \tabc\n" gives "abc".
QString trimmed(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b].unicode() <= u' ')
        ++b;
    while (e > b && text[e - 1].unicode() <= u' ')
        --e;
    return text.mid(b, e - b);
}

const QString DerivedTableEnd = QStringLiteral(") PESQUISA");

// For example, "SELECT a FROM t" gives "SELECT * FROM (SELECT a FROM t) PESQUISA ", so a WHERE or
// ORDER BY can be appended directly.
QString selectFromStatement(const QString& statement)
{
    return QStringLiteral("SELECT * FROM (") + statement + DerivedTableEnd + u' ';
}

const QString TPesquisaGlobal::WhereMarker = QStringLiteral("/* Clausula WHERE */");
const QString TPesquisaGlobal::OrderMarker = QStringLiteral("/* Clausula ORDER BY */");

namespace {

// The keypad modifier is masked out so the numeric keypad's Enter counts. Any other modifier, such
// as Shift+Enter, is not an Enter.
bool isEnter(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

// The window flags give a title and a close button but no minimize or maximize buttons.
TPesquisaGlobal::TPesquisaGlobal(QWidget* parent, bool captionsAbove)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    QFont f(QStringLiteral("MS Sans Serif"), 8);
    setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Tool bar: white, on a blue strip.
    pnlToolBar = new QFrame(this);
    pnlToolBar->setObjectName(QStringLiteral("pnlToolBar"));
    pnlToolBar->setFixedHeight(37);
    pnlToolBar->setStyleSheet(QStringLiteral("#pnlToolBar { background: #9D9DFF; }"));
    auto* strip = new QHBoxLayout(pnlToolBar);
    strip->setContentsMargins(0, 2, 0, 1);
    auto* toolBar = new QFrame(pnlToolBar);
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->setStyleSheet(QStringLiteral("#ToolBar { background: white; }"));
    auto* tools = new QHBoxLayout(toolBar);
    tools->setContentsMargins(4, 0, 0, 0);
    tools->setSpacing(0);
    strip->addWidget(toolBar);
    // Tool buttons take no focus, so clicking one leaves the focus in the search text or the grid
    // that the key handling relies on.
    auto button = [&](const char* name, const QString& caption, QStyle::StandardPixmap pixmap) {
        auto* b = new QToolButton(toolBar);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setIcon(style()->standardIcon(pixmap));
        b->setIconSize(QSize(14, 14));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(65, 30);
        QFont bold(QStringLiteral("MS Sans Serif"), 8, QFont::Bold);
        b->setFont(bold);
        b->setStyleSheet(QStringLiteral("QToolButton { color: navy; }"));
        tools->addWidget(b);
        return b;
    };
    B_OK = button("B_OK", QStringLiteral("&OK"), QStyle::SP_DialogOkButton);
    B_Cancela = button("B_Cancela", QStringLiteral("&Cancela"), QStyle::SP_DialogCancelButton);
    auto* divider = new QFrame(toolBar);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedWidth(8);
    tools->addWidget(divider);
    B_Localiza = button("B_Localiza", QStringLiteral("&Localizar"), QStyle::SP_FileDialogContentsView);
    B_Localiza->setToolTip(QStringLiteral("Localiza um registro"));
    B_Localiza->setEnabled(false);
    tools->addStretch(1);
    layout->addWidget(pnlToolBar);

    // Search bar.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(false);
    ComboBox2->addItems({QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
                         QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
                         QStringLiteral(">="), QStringLiteral("<>")});
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    if (captionsAbove) {
        auto* grid = new QGridLayout(Panel1);
        grid->setContentsMargins(6, 4, 6, 4);
        grid->setVerticalSpacing(2);
        grid->addWidget(new QLabel(QStringLiteral("Campo"), Panel1), 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("Operador"), Panel1), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Procurar por"), Panel1), 0, 2);
        grid->addWidget(ComboBox1, 1, 0);
        grid->addWidget(ComboBox2, 1, 1);
        grid->addWidget(Word_Search, 1, 2);
        grid->setColumnStretch(2, 1);
        auto* radios = new QHBoxLayout;
        radios->addWidget(RadioMaiuscula);
        radios->addWidget(RadioMinuscula);
        radios->addWidget(RadioIdentico);
        radios->addStretch(1);
        grid->addLayout(radios, 2, 0, 1, 3);
    } else {
        auto* row = new QHBoxLayout(Panel1);
        row->setContentsMargins(6, 4, 6, 4);
        row->addWidget(ComboBox1);
        row->addWidget(ComboBox2);
        row->addWidget(Word_Search, 1);
        auto* radios = new QVBoxLayout;
        radios->setSpacing(0);
        radios->addWidget(RadioMaiuscula);
        radios->addWidget(RadioMinuscula);
        radios->addWidget(RadioIdentico);
        row->addLayout(radios);
    }
    layout->addWidget(Panel1);

    // Context menus. The shortcuts are shown in the menus; the window's key handling runs them.
    auto item = [](QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WidgetShortcut);
        return a;
    };
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Pesquisar1 = item(PopupMenu1, "Pesquisar1", QStringLiteral("&Localizar"), QKeySequence(Qt::Key_F3));
    PopupMenu1->addSeparator();
    OK1 = item(PopupMenu1, "OK1", QStringLiteral("OK"), QKeySequence(Qt::Key_Return));
    Cancela1 = item(PopupMenu1, "Cancela1", QStringLiteral("Cancela"), QKeySequence(Qt::Key_Escape));
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Localizar1 = item(PopupMenu2, "Localizar1", QStringLiteral("Localizar"), QKeySequence(Qt::Key_Return));

    // Every handler runs inside guard, so an exception from a subclass handler becomes a message
    // rather than escaping the event loop.
    connect(B_OK, &QToolButton::clicked, this, [this] { guard([this] { B_OKClick(); }); });
    connect(B_Cancela, &QToolButton::clicked, this, [this] { guard([this] { B_CancelaClick(); }); });
    connect(B_Localiza, &QToolButton::clicked, this, [this] { guard([this] { B_LocalizaClick(); }); });
    connect(Pesquisar1, &QAction::triggered, this, [this] { guard([this] { Pesquisar1Click(); }); });
    connect(OK1, &QAction::triggered, this, [this] { guard([this] { OK1Click(); }); });
    connect(Cancela1, &QAction::triggered, this, [this] { guard([this] { Cancela1Click(); }); });
    connect(Localizar1, &QAction::triggered, this, [this] { guard([this] { Localizar1Click(); }); });
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { guard([this] { Word_SearchChange(); }); });

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(mapToGlobal(pos)); });
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(Word_Search->mapToGlobal(pos)); });

    // The filter is application-wide, because key events of any child control must be seen.
    // eventFilter narrows them to this window.
    qApp->installEventFilter(this);
}

// Removing the filter here stops the application from calling eventFilter on a destroyed dialog.
TPesquisaGlobal::~TPesquisaGlobal()
{
    qApp->removeEventFilter(this);
}

void TPesquisaGlobal::setGrid(data::DataSet* result, data::TableModel* model, QTableView* grid,
                              QAbstractProxyModel* proxy)
{
    m_result = result;
    m_model = model;
    m_grid = grid;
    m_proxy = proxy;
    // The view shows the proxy when one is given. Rows in the view are then proxy rows and are
    // mapped back to model rows below.
    grid->setModel(proxy ? static_cast<QAbstractItemModel*>(proxy) : model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // New rows (another search or ordering) keep the columns readable.
    connect(grid->model(), &QAbstractItemModel::modelReset, this, [this] {
        if (isVisible())
            m_grid->resizeColumnsToContents();
    });
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(m_grid->viewport()->mapToGlobal(pos)); });
    // The selection model exists only after setModel, so this connection must follow it. The
    // view's row is mapped to the source row before the data set's cursor is moved. m_syncing
    // makes the cursor change that moveTo causes skip followCursor.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (m_syncing || !current.isValid() || !m_result->active())
                    return;
                const int row = m_proxy ? m_proxy->mapToSource(current).row() : current.row();
                // Moving is skipped when the cursor is already on that row, which avoids a
                // needless moveTo when followCursor set the view.
                if (row < 0 || row == m_result->recNo())
                    return;
                m_syncing = true;
                guard([&] { m_result->moveTo(row); });
                m_syncing = false;
            });
    connect(result, &data::DataSet::currentChanged, this, &TPesquisaGlobal::followCursor);
    connect(result, &data::DataSet::rowsChanged, this, &TPesquisaGlobal::followCursor);
    if (proxy) {
        connect(proxy, &QAbstractItemModel::layoutChanged, this, &TPesquisaGlobal::followCursor);
        connect(proxy, &QAbstractItemModel::modelReset, this, &TPesquisaGlobal::followCursor);
    }
}

// The grid's current row follows the data set's cursor.
void TPesquisaGlobal::followCursor()
{
    // This is the reverse of the currentRowChanged handler. It is skipped while that handler is
    // moving the cursor, and before setGrid has run.
    if (m_syncing || !m_grid || !m_result)
        return;
    const int row = m_result->active() ? m_result->recNo() : -1;
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The first column the view does not hide is used, so the current cell is visible; column 0 is
    // used if every column is hidden.
    int column = 0;
    while (column < m_model->columnCount() && m_grid->isColumnHidden(column))
        ++column;
    if (column >= m_model->columnCount())
        column = 0;
    QModelIndex index = m_model->index(row, column);
    if (m_proxy)
        index = m_proxy->mapFromSource(index);
    if (!index.isValid())
        return;
    m_syncing = true;
    m_grid->setCurrentIndex(index);
    m_syncing = false;
}

QString TPesquisaGlobal::Predicado(const QString& operatorText, const QString& value)
{
    // Doubling single quotes keeps the value inside the SQL literal. For example, "O'Brien" with
    // "Iniciado" gives "LIKE 'O''Brien%' ".
    QString v = trimmed(value);
    v.replace(u'\'', QLatin1String("''"));
    if (operatorText == QLatin1String("Contendo"))
        return QStringLiteral("LIKE '%") + v + QStringLiteral("%' ");
    if (operatorText == QLatin1String("Iniciado"))
        return QStringLiteral("LIKE '") + v + QStringLiteral("%' ");
    if (operatorText == QLatin1String("Finalizado"))
        return QStringLiteral("LIKE '%") + v + QStringLiteral("' ");
    // Any other text, such as "=", "<" or "<>", is placed in the statement as it stands before the
    // quoted value.
    return operatorText + QStringLiteral(" '") + v + QStringLiteral("' ");
}

QString TPesquisaGlobal::QuotedName(const QString& name)
{
    QString n = name;
    // For example, a"b gives "a""b".
    n.replace(u'"', QLatin1String("\"\""));
    return u'"' + n + u'"';
}

void TPesquisaGlobal::buildStatement(const QString& sqlText, const QString& orderColumn)
{
    // The lines are, in order: the wrapper start, the caller's statement, the alias, the condition
    // marker and the ordering marker. For example, orderColumn " Nome " adds ORDER BY "Nome" as a
    // sixth line.
    SQL = QStringList{QStringLiteral("SELECT * FROM ("), sqlText, DerivedTableEnd, WhereMarker, OrderMarker};
    if (!orderColumn.isEmpty())
        SQL << QStringLiteral("ORDER BY ") + QuotedName(trimmed(orderColumn));
}

void TPesquisaGlobal::openStatement()
{
    m_result->close();
    // The lines are joined with newlines. The marker lines become SQL comments, so the statement
    // runs with them in place.
    m_result->setCommandText(SQL.join(u'\n'));
    m_result->open();
}

int TPesquisaGlobal::lastLineWith(const QString& marker) const
{
    // The search runs from the end, so markers appended after the caller's statement are found
    // before any that statement might contain.
    for (qsizetype i = SQL.size() - 1; i >= 0; --i) {
        if (SQL[i].contains(marker))
            return int(i);
    }
    return -1;
}

QString TPesquisaGlobal::caseValue() const
{
    if (RadioMaiuscula->isChecked())
        return Word_Search->text().toUpper();
    if (RadioMinuscula->isChecked())
        return Word_Search->text().toLower();
    return Word_Search->text();
}

// The busy scope lasts until the statement has opened.
void TPesquisaGlobal::searchOnServer()
{
    const platform::BusyScope busy;
    int where = lastLineWith(WhereMarker);
    const int order = lastLineWith(OrderMarker);
    // When the condition marker is missing or stands after the ordering marker, the condition goes
    // just before the ordering marker, or at the end if that marker is missing too, and nothing is
    // removed.
    if (where < 0 || order < where)
        where = order < 0 ? int(SQL.size()) : order;
    for (int i = where; i < order; ++i)
        SQL.removeAt(where);
    const QString column = QuotedName(ComboBox1->currentText());
    QString expression = column;
    // The column is wrapped in Upper or Lower to match caseValue's handling of the text, so both
    // sides of the comparison have the same case. "Idêntico" compares them unchanged.
    if (RadioMaiuscula->isChecked())
        expression = QStringLiteral("Upper(") + column + u')';
    else if (RadioMinuscula->isChecked())
        expression = QStringLiteral("Lower(") + column + u')';
    SQL.insert(where, WhereMarker);
    SQL.insert(where + 1, QStringLiteral("WHERE ") + expression + u' '
                              + Predicado(ComboBox2->currentText(), caseValue()));
    openStatement();
}

void TPesquisaGlobal::setOrdering(const QString& orderingLine)
{
    const int order = lastLineWith(OrderMarker);
    // Everything from the last ordering marker to the end is dropped. Without a marker, nothing is
    // dropped and the marker is simply appended.
    if (order >= 0)
        SQL.erase(SQL.begin() + order, SQL.end());
    SQL << OrderMarker;
    if (!orderingLine.isEmpty())
        SQL << orderingLine;
}

void TPesquisaGlobal::setSearchMode(bool showSearch, const QStringList& columns, int searchColumn,
                                    int operatorIndex)
{
    if (!showSearch) {
        B_Localiza->hide();
        Panel1->hide();
        Pesquisar1->setEnabled(false);
        Tag = 0;
        return;
    }
    B_Localiza->show();
    Panel1->show();
    Pesquisar1->setEnabled(true);
    ComboBox1->clear();
    ComboBox1->addItems(columns);
    // searchColumn and operatorIndex are one-based; 0 leaves no item selected.
    ComboBox1->setCurrentIndex(searchColumn - 1);
    for (int i = 0; i < ComboBox1->count(); ++i) {
        // Only the first ROWID item, matched in any letter case, is removed. If it was the
        // selection, no column stays selected.
        if (ComboBox1->itemText(i).toUpper() == QLatin1String("ROWID")) {
            const bool selected = ComboBox1->currentIndex() == i;
            ComboBox1->removeItem(i);
            if (selected)
                ComboBox1->setCurrentIndex(-1);
            break;
        }
    }
    ComboBox2->setCurrentIndex(operatorIndex - 1);
    Tag = 1;
}

void TPesquisaGlobal::B_OKClick()
{
    done(QDialog::Accepted);
}

void TPesquisaGlobal::B_CancelaClick()
{
    done(QDialog::Rejected);
}

void TPesquisaGlobal::OK1Click()
{
    B_OKClick();
}

void TPesquisaGlobal::Cancela1Click()
{
    B_CancelaClick();
}

void TPesquisaGlobal::Pesquisar1Click()
{
    B_LocalizaClick();
}

// After the search, the focus moves to the grid, so a following Enter confirms the row through
// OK1.
void TPesquisaGlobal::Localizar1Click()
{
    B_LocalizaClick();
    if (m_grid)
        m_grid->setFocus();
}

void TPesquisaGlobal::Word_SearchChange()
{
    // The tool button is disabled on an empty search text. The F3 and Enter paths check only the
    // menu actions' enabled state.
    B_Localiza->setEnabled(!Word_Search->text().isEmpty());
}

// A subclass may set key to 0 to have eventFilter consume the key. Enter here also runs the
// search.
void TPesquisaGlobal::Word_SearchKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    Q_UNUSED(shift);
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        B_LocalizaClick();
}

void TPesquisaGlobal::FormShow()
{
    // Columns as wide as their titles and the texts shown.
    if (m_grid)
        m_grid->resizeColumnsToContents();
    // In search mode the text is selected, so typing replaces the previous search.
    if (Tag == 1) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else if (m_grid) {
        m_grid->setFocus();
    }
}

void TPesquisaGlobal::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimized window.
    // FormShow runs only when the program shows the dialog.
    if (!event->spontaneous())
        guard([this] { FormShow(); });
}

void TPesquisaGlobal::guard(const std::function<void()>& action)
{
    try {
        action();
    } catch (const data::AbortError&) {
    } catch (const std::exception& e) {
        ui::showException(this, QString::fromUtf8(e.what()));
    }
}

// Keys of the window, before the focused control: F3 searches; Enter in the search text
// searches and moves to the grid, elsewhere confirms the row; Esc cancels.
bool TPesquisaGlobal::eventFilter(QObject* watched, QEvent* event)
{
    // Because the filter sees every object of the application, events for other windows and
    // non-key events pass through untouched.
    if (event->type() != QEvent::KeyPress || !isVisible())
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this)
        return false;
    QWidget* focus = QApplication::focusWidget();
    // A key that the focused control ignores propagates to its parents and passes the filter
    // again. Handling it only at the focused control means each key press is handled once.
    if (focus && focus->window() == this && focus != w)
        return false; // seen when the focused control receives it
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F3 && key->modifiers() == Qt::NoModifier) {
        if (Pesquisar1->isEnabled())
            guard([this] { Pesquisar1Click(); });
        // F3 is consumed even when searching is disabled, so the focused control never receives
        // it.
        return true;
    }
    if (w == Word_Search) {
        if (isEnter(key) && Localizar1->isEnabled()) {
            guard([this] { Localizar1Click(); });
            return true;
        }
        // The handler gets a copy of the key code. It returns 0 to consume the key, and Enter is
        // always consumed here, so the focused text never sees it.
        int code = key->key();
        guard([&] { Word_SearchKeyDown(code, key->modifiers()); });
        if (code == 0 || isEnter(key))
            return true;
    }
    // Any other control of the window, the grid included, confirms with Enter and cancels with
    // Esc.
    if (isEnter(key) && OK1->isEnabled()) {
        guard([this] { OK1Click(); });
        return true;
    }
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && Cancela1->isEnabled()) {
        guard([this] { Cancela1Click(); });
        return true;
    }
    return false;
}
