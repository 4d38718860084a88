/*
 * Drives the two search windows, TF_PesquisaGlobal7 and TF_PesquisaGlobal5, through Qt Test
 * against a test database, checking their texts and shortcuts, the statements their searches
 * build, sorting, in-memory filtering, packet fetching and the value Open returns. Each test
 * builds a window, hands whenShown a lambda of user actions and checks, then calls Open. Values
 * seen inside the lambda are copied into locals and compared after Open returns. ScriptedDialogs
 * records the message boxes shown, and init empties that record before each test, so a test can
 * require none or exactly one.
 */
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "components/C_PesquisaGlobal5.h"
#include "components/C_PesquisaGlobal7.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/TableModel.h"
#include "platform/sql/Query.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// The double-quoted aliases are the column headings the windows search on. The conditions expected
// below name the alias, as in Upper("Nome"), not NOME.
const QString Clients = QStringLiteral(
    "SELECT ID_CLIENTE \"Código\", NOME \"Nome\", CPF_CNPJ \"CPF/CNPJ\" FROM ZEKTA.CLIENTE");
// Ordered by ID_CIDADE so the row order is fixed. For example, Ctrl+End in browseMode always lands
// on the same last city.
const QString Cities = QStringLiteral(
    "SELECT ID_CIDADE \"Código\", NOME \"Cidade\", UF \"UF\" FROM ZEKTA.CIDADE ORDER BY ID_CIDADE");

// The texts a grid shows that are wider than their column ("<empty>" when it shows nothing).
QStringList narrowColumns(QTableView* grid)
{
    // Each cell text whose pixel advance is larger than its column's width is collected here.
    QStringList tooNarrow;
    const QFontMetrics metrics(grid->font());
    // Tracks the widest text of all cells, so a grid with no rows, or only empty texts, can be
    // told apart from one whose columns all fit.
    int widest = 0;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QString text = grid->model()->index(r, c).data().toString();
            widest = std::max(widest, metrics.horizontalAdvance(text));
            // Measures in the grid's own font. A text 120 pixels wide in a 100 pixel column is
            // listed.
            if (metrics.horizontalAdvance(text) > grid->columnWidth(c))
                tooNarrow << text;
        }
    }
    // Returning a marker when nothing was measured makes a QCOMPARE against an empty list fail, so
    // an empty grid cannot pass as fitting.
    return widest > 0 ? tooNarrow : QStringList{QStringLiteral("<empty>")};
}

// A column of the rows the grid shows, in the grid's order.
QStringList gridColumn(QTableView* grid, int column)
{
    QStringList values;
    // Reads through the view's model, so it sees the rows in the order and filter the grid shows.
    // In titleClickSortsInMemory that order differs from the data set's own order.
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        values << grid->model()->index(r, column).data().toString();
    return values;
}

// Horizontal header titles in model column order, including columns the view hides.
QStringList headerTitles(QTableView* grid)
{
    QStringList titles;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    return titles;
}

// Every entry of a combo box, in index order.
QStringList items(QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// Clicks a header section 4 pixels in from its left edge, at half the header's height. The
// optional modifiers let tests Shift-click or Ctrl-click a title.
void clickTitle(QTableView* grid, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QHeaderView* header = grid->horizontalHeader();
    // sectionViewportPosition is relative to the header's viewport, which is why the click is sent
    // to that viewport and not to the header itself.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers,
                      QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
}

// Types the text into the search text and presses Enter there.
void search(TPesquisaGlobal& w, const QString& text)
{
    // Focus is set first so the Return key reaches the search text as it would for a user. Later
    // focus checks then start from this widget.
    w.Word_Search->setFocus();
    w.Word_Search->setText(text);
    QTest::keyClick(w.Word_Search, Qt::Key_Return);
}

} // namespace

// Qt Test runs the private slots in declaration order: initTestCase once, init before each test,
// cleanupTestCase at the end. A slot ending in _data supplies the rows for the test of the same
// name.
class TstPesquisaGlobal : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    // Owned for the whole run and reset last in cleanupTestCase.
    std::unique_ptr<TestDatabase> m_db;

private slots:
    void initTestCase()
    {
        // Set before any window or data set is created, so everything built afterwards uses it as
        // its default locale.
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_db = std::make_unique<TestDatabase>();
        openShared(*m_db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        // A customer whose name holds a single quote.
        m_db->execAsOwner(QStringLiteral("INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME, CPF_CNPJ, ID_CIDADE) "
                                         "VALUES (11, 'Padaria D''Ávila Ltda', '61.585.865/0001-51', 1)"));
    }

    // Empties the dialog record so each test counts only the boxes it caused itself.
    void init() { m_dialogs->shown.clear(); }

    void cleanupTestCase()
    {
        // Global_Library is deleted and set to null before the database is released, so no
        // dangling pointer remains at exit.
        delete Global_Library;
        Global_Library = nullptr;
        m_db.reset();
    }

    // Checks the fixed texts, sizes, shortcuts and defaults of both windows. Only the title, the
    // size and Panel1's labels differ between the 7 and the 5 window.
    void layoutTextsAndShortcuts()
    {
        TF_PesquisaGlobal7 w7;
        TF_PesquisaGlobal5 w5;
        QCOMPARE(w7.windowTitle(), QStringLiteral("Pesquisa "));
        QCOMPARE(w7.size(), QSize(522, 399));
        QCOMPARE(w5.windowTitle(), QString());
        QCOMPARE(w5.size(), QSize(462, 406));
        // The casts give the initializer list a single element type, so both windows are checked
        // through the same TPesquisaGlobal controls.
        for (TPesquisaGlobal* w : {static_cast<TPesquisaGlobal*>(&w7), static_cast<TPesquisaGlobal*>(&w5)}) {
            QCOMPARE(w->B_OK->text(), QStringLiteral("&OK"));
            QCOMPARE(w->B_Cancela->text(), QStringLiteral("&Cancela"));
            QCOMPARE(w->B_Localiza->text(), QStringLiteral("&Localizar"));
            QCOMPARE(w->B_Localiza->toolTip(), QStringLiteral("Localiza um registro"));
            QVERIFY(!w->B_Localiza->isEnabled());
            QCOMPARE(items(w->ComboBox2), (QStringList{"Iniciado", "Finalizado", "Contendo", "=", "<", "<=", ">",
                                                       ">=", "<>"}));
            QCOMPARE(w->RadioMaiuscula->text(), QStringLiteral("&Maiúsculas"));
            QCOMPARE(w->RadioMinuscula->text(), QStringLiteral("Mi&núsculas"));
            QCOMPARE(w->RadioIdentico->text(), QStringLiteral("&Idêntico"));
            QVERIFY(w->RadioMaiuscula->isChecked());
            QStringList menu1;
            for (QAction* a : w->PopupMenu1->actions())
                menu1 << (a->isSeparator() ? QStringLiteral("-") : a->text() + u' ' + a->shortcut().toString());
            QCOMPARE(menu1, (QStringList{"&Localizar F3", "-", "OK Return", "Cancela Esc"}));
            QCOMPARE(w->Localizar1->text(), QStringLiteral("Localizar"));
            QCOMPARE(w->Localizar1->shortcut(), QKeySequence(Qt::Key_Return));
        }
        QStringList captions;
        for (QLabel* l : w5.Panel1->findChildren<QLabel*>())
            captions << l->text();
        QCOMPARE(captions, (QStringList{"Campo", "Operador", "Procurar por"}));
        // Unlike window 5, window 7 has no labels in Panel1.
        QVERIFY(w7.Panel1->findChildren<QLabel*>().isEmpty());
    }

    // A search that finds exactly one row confirms it and closes the window.
    void exactlyOneRowConfirms()
    {
        TF_PesquisaGlobal7 w;
        QStringList where;
        // Checks the defaults first: focus in the search text, column 2 of Clients ("Nome")
        // selected, and the operator "Contendo".
        whenShown(w, [&] {
            QCOMPARE(QApplication::focusWidget(), w.Word_Search);
            QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("Nome"));
            QCOMPARE(w.ComboBox2->currentText(), QStringLiteral("Contendo"));
            // Under Maiúsculas the text is trimmed and upper-cased, and "Nome" is wrapped in
            // Upper. So " conceição " becomes LIKE '%CONCEIÇÃO%'.
            search(w, QStringLiteral(" conceição "));
            where = w.SQL.filter(QStringLiteral("WHERE"));
        });
        const QVariant value = w.Open(Clients, 1, 2, 3, true);
        // The condition sits on the line after WhereMarker. A single WHERE line shows that the
        // search replaced any earlier condition instead of adding to it.
        QCOMPARE(where, (QStringList{TPesquisaGlobal::WhereMarker,
                                     QStringLiteral("WHERE Upper(\"Nome\") LIKE '%CONCEIÇÃO%' ")}));
        // Only one customer matches, so the row is confirmed without another key. Open returns its
        // result column 1, which is 3.
        QCOMPARE(value.toInt(), 3);
        // The data set is closed once the row is confirmed.
        QVERIFY(!w.cdsMain->active());
        QVERIFY(m_dialogs->shown.isEmpty());
        // No wait cursor is left behind after the search.
        QVERIFY(!QApplication::overrideCursor());
    }

    // Two rows: the window stays open on the first, the focus stays in the search text, and
    // Enter elsewhere confirms the current row.
    void twoRowsKeepTheWindowOpen()
    {
        // "ltda" matches 5 customers. recNo counts from 0, so the window stays open on the first
        // row, and focus stays in the search text.
        TF_PesquisaGlobal7 w;
        whenShown(w, [&] {
            search(w, QStringLiteral("ltda"));
            QVERIFY(w.isVisible());
            QCOMPARE(w.cdsMain->recordCount(), 5);
            QCOMPARE(w.cdsMain->recNo(), 0);
            QCOMPARE(QApplication::focusWidget(), w.Word_Search);
            w.DBGrid1->setFocus();
            QTest::keyClick(w.DBGrid1, Qt::Key_Down);
            QCOMPARE(w.cdsMain->recNo(), 1);
            QTest::keyClick(w.DBGrid1, Qt::Key_Return);
        });
        // Down moved to recNo 1, and Return in the grid confirmed that row. Its Código, 6, is
        // returned.
        QCOMPARE(w.Open(Clients, 1, 2, 3, true, QStringLiteral("Código")).toInt(), 6);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // Searching replaces the condition, sorting keeps it, and searching keeps the ordering.
    void searchAndSortKeepEachOther()
    {
        // Identical case compares "Nome" without Upper and keeps the text as typed. The search for
        // "a" is replaced by "Ltda". Clicking title 1 then adds ORDER BY "Nome". The last search
        // swaps only the condition and keeps the ordering.
        TF_PesquisaGlobal7 w;
        QStringList lines;
        QStringList names;
        whenShown(w, [&] {
            w.RadioIdentico->setChecked(true);
            search(w, QStringLiteral("a"));
            search(w, QStringLiteral("Ltda"));
            clickTitle(w.DBGrid1, 1);
            names = gridColumn(w.DBGrid1, 1);
            search(w, QStringLiteral("Comércio"));
            lines = w.SQL;
        });
        w.Open(Clients, 1, 2, 3, true, QStringLiteral(" Código "));
        QCOMPARE(names, (QStringList{"Comércio de Alimentos Bom Preço Ltda", "Distribuidora Gaúcha de Bebidas Ltda",
                                     "Farmácia São Bento Ltda", "Padaria D'Ávila Ltda", "Papelaria Icaraí Ltda ME"}));
        // The caller's statement is wrapped as SELECT * FROM ( ... ) PESQUISA. The condition
        // follows WhereMarker and the ordering follows OrderMarker, each on its own line.
        QCOMPARE(lines, (QStringList{"SELECT * FROM (", Clients, ") PESQUISA", TPesquisaGlobal::WhereMarker,
                                     "WHERE \"Nome\" LIKE '%Comércio%' ", TPesquisaGlobal::OrderMarker,
                                     "ORDER BY \"Nome\""}));
    }

    // ROWID as first column: hidden in the grid, left out of the column list, counted by
    // the search column.
    void rowIdFirstColumn_data()
    {
        // searchColumn counts the ROWID column too. So 3 picks Cidade (combo index 1) and 2 picks
        // Código (index 0). 1 is ROWID itself and 0 is no column, and both leave the combo with no
        // selection (-1).
        QTest::addColumn<int>("searchColumn");
        QTest::addColumn<int>("selected");
        QTest::newRow("third counted with ROWID") << 3 << 1;
        QTest::newRow("second") << 2 << 0;
        QTest::newRow("ROWID itself") << 1 << -1;
        QTest::newRow("none") << 0 << -1;
    }

    void rowIdFirstColumn()
    {
        QFETCH(int, searchColumn);
        QFETCH(int, selected);
        TF_PesquisaGlobal7 w;
        whenShown(w, [&] {
            QCOMPARE(items(w.ComboBox1), (QStringList{"Código", "Cidade"}));
            QCOMPARE(w.ComboBox1->currentIndex(), selected);
            QVERIFY(w.DBGrid1->isColumnHidden(0));
            QVERIFY(!w.DBGrid1->isColumnHidden(1));
            // Only the Cidade case searches. "campinas" matches one row, so it is confirmed, and
            // the ROWID column must be hidden again after the data set reopens.
            if (selected == 1) {
                search(w, QStringLiteral("campinas")); // one row: confirmed
                QVERIFY(w.DBGrid1->isColumnHidden(0)); // hidden again after every opening
            }
        });
        // PostgreSQL's row address is ctid.
        const QString rowId = forDialect(DBXConnection(), QStringLiteral("ROWID"), QStringLiteral("ctid \"ROWID\""));
        // Result column 2 counts ROWID as column 1, so the confirmed Campinas row returns its
        // Código, 2.
        const QVariant value =
            w.Open(QStringLiteral("SELECT %1, ID_CIDADE \"Código\", NOME \"Cidade\" FROM ZEKTA.CIDADE").arg(rowId), 2,
                   searchColumn, 3, true);
        // Only the row confirmed by the single-row search gives a value. Every other case returns
        // null.
        QCOMPARE(value.isNull(), selected != 1);
        if (selected == 1)
            QCOMPARE(value.toInt(), 2);
    }

    // Cancel returns null and closes the data set; the shared window keeps the search text,
    // the letter case and the state of "Localizar" for the next Open.
    void cancelReturnsNull()
    {
        // Minúsculas and the text "xyz" are set before Escape cancels. Any non-empty text enables
        // Localizar.
        TF_PesquisaGlobal7 w;
        whenShown(w, [&] {
            w.RadioMinuscula->setChecked(true);
            w.Word_Search->setText(QStringLiteral("xyz"));
            QVERIFY(w.B_Localiza->isEnabled());
            QTest::keyClick(w.Word_Search, Qt::Key_Escape);
        });
        const QVariant first = w.Open(Clients, 1, 2, 3, true);
        QVERIFY(first.isNull());
        QVERIFY(!w.cdsMain->active());

        bool kept = false;
        // The same window object is reopened. It must still hold the text, the Minúsculas choice
        // and the enabled Localizar, with the text selected.
        whenShown(w, [&] {
            kept = w.Word_Search->text() == QLatin1String("xyz") && w.RadioMinuscula->isChecked()
                && w.B_Localiza->isEnabled() && w.Word_Search->selectedText() == QLatin1String("xyz");
            w.B_Cancela->click();
        });
        QVERIFY(w.Open(Clients, 1, 2, 3, true).isNull());
        QVERIFY(kept);
    }

    // A quote in the search text finds the row holding it; no text changes the statement.
    void quoteInSearchText()
    {
        // The text x' OR '1'='1 is searched as a literal, so it matches no customer instead of
        // every one. "d'ávila" then finds row 11 alone, which is confirmed.
        TF_PesquisaGlobal7 w;
        int injected = -1;
        whenShown(w, [&] {
            search(w, QStringLiteral("x' OR '1'='1"));
            injected = w.cdsMain->recordCount();
            search(w, QStringLiteral("d'ávila"));
        });
        QCOMPARE(w.Open(Clients, 1, 2, 3, true).toInt(), 11);
        QCOMPARE(injected, 0);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void browseMode()
    {
        // With the last argument false, Open hides the search panel and Localizar, disables
        // Pesquisar1 and puts focus in the grid.
        TF_PesquisaGlobal7 w;
        whenShown(w, [&] {
            QVERIFY(w.Panel1->isHidden());
            QVERIFY(w.B_Localiza->isHidden());
            QVERIFY(!w.Pesquisar1->isEnabled());
            QCOMPARE(w.Tag, 0);
            QCOMPARE(QApplication::focusWidget(), w.DBGrid1);
            const QStringList before = w.SQL;
            // F3 does nothing in this mode: the statement lines stay unchanged.
            QTest::keyClick(w.DBGrid1, Qt::Key_F3);
            QCOMPARE(w.SQL, before);
            // Ctrl+End goes to the last city, and Enter confirms it. Result column 3 is UF, which
            // gives "RS". Tag is 0 both during and after.
            QTest::keyClick(w.DBGrid1, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(w.DBGrid1, Qt::Key_Enter);
        });
        QCOMPARE(w.Open(Cities, 3, 1, 1, false).toString(), QStringLiteral("RS"));
        QCOMPARE(w.Tag, 0);
    }

    // A condition the server refuses: the error box, the cursor back, the window open.
    void serverErrorKeepsTheWindowOpen()
    {
        TF_PesquisaGlobal7 w;
        bool open = false;
        whenShown(w, [&] {
            // Search column 0 names no column, so the combo has no selection. The condition F3
            // builds is then one the server refuses.
            QCOMPARE(w.ComboBox1->currentIndex(), -1);
            w.Word_Search->setText(QStringLiteral("a"));
            QTest::keyClick(w.Word_Search, Qt::Key_F3);
            open = w.isVisible();
        });
        // The window stayed visible after the error and was closed without a row, so Open gives
        // null. Exactly one standard error box was shown, and the wait cursor was restored.
        QVERIFY(w.Open(Clients, 1, 0, 3, true).isNull());
        QVERIFY(open);
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY(m_dialogs->shown[0].standardErrorBox);
        QVERIFY(!QApplication::overrideCursor());
    }

    void parseCaptions_data()
    {
        // Captions holds each quoted alias, except one already contained in an earlier caption:
        // "Nome" inside "Nome Fantasia" is dropped, and a repeated "X" is kept once. StrippedSQL
        // removes each quoted heading, leaving its space.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("one heading per column")
            << "SELECT ID \"Código\", NOME \"Descrição\" FROM T" << QStringList{"Código", "Descrição"}
            << "SELECT ID , NOME  FROM T";
        QTest::newRow("heading inside an earlier one")
            << "SELECT A \"Nome Fantasia\", B \"Nome\", C \"Código\" FROM T"
            << QStringList{"Nome Fantasia", "Código"} << "SELECT A , B , C  FROM T";
        QTest::newRow("repeated heading") << "SELECT A \"X\", B \"X\" FROM T" << QStringList{"X"}
                                          << "SELECT A , B  FROM T";
        // Without a closing quote the caption is "Ab" and the statement is left as given.
        QTest::newRow("no closing quote") << "SELECT A \"Abc" << QStringList{"Ab"} << "SELECT A \"Abc";
        QTest::newRow("none") << "SELECT A FROM T" << QStringList{} << "SELECT A FROM T";
    }

    void parseCaptions()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, captions);
        QFETCH(QString, stripped);
        TF_PesquisaGlobal5 w;
        w.ParseCaptions(sql);
        QCOMPARE(w.Captions, captions);
        QCOMPARE(w.StrippedSQL, stripped);
    }

    // Headings Nome Fantasia then Nome give one caption: the next titles shift by one.
    void captionShift()
    {
        // Three columns get only two captions, so the titles shift. The second column shows
        // "Código", and the third falls back to its field name, ID_CIDADE. The column combo lists
        // only the captions.
        TF_PesquisaGlobal5 w;
        w.setConnection(&DBXConnection());
        QStringList titles;
        QStringList columns;
        whenShown(w, [&] {
            titles = headerTitles(w.cxGrid1DBTableView1);
            columns = items(w.ComboBox1);
        });
        w.Open(QStringLiteral("SELECT NOME \"Nome Fantasia\", UF \"Nome\", ID_CIDADE \"Código\" FROM ZEKTA.CIDADE"),
               1, 1, 3, true, -1);
        titles.last() = titles.last().toUpper(); // PostgreSQL names it in lower case
        QCOMPARE(titles, (QStringList{"Nome Fantasia", "Código", "ID_CIDADE"}));
        QCOMPARE(columns, (QStringList{"Nome Fantasia", "Código"}));
    }

    // In memory: every change of the search text narrows the rows; clearing shows all again.
    void typingNarrowsInMemory()
    {
        // Search column 3 is UF, and the last argument -1 keeps the rows in memory. Each change of
        // the text refilters without Enter.
        TF_PesquisaGlobal5 w;
        w.setConnection(&DBXConnection());
        QList<int> counts;
        QVariant picked;
        whenShown(w, [&] {
            QCOMPARE(headerTitles(w.cxGrid1DBTableView1), (QStringList{"Código", "Cidade", "UF"}));
            // Traced counts over the 8 cities: "S" leaves 4, "SP" 3, and clearing shows all 8.
            // Código = 5 leaves 1, Cidade starting with "S" leaves 2, and "São" leaves 1.
            QTest::keyClick(w.Word_Search, Qt::Key_S); // "S": SP and RS
            counts << w.cxGrid1DBTableView1->model()->rowCount();
            QTest::keyClick(w.Word_Search, Qt::Key_P); // "SP"
            counts << w.cxGrid1DBTableView1->model()->rowCount();
            QCOMPARE(w.cdsPesquisa->filter().toUpper(), QStringLiteral("\"UF\" LIKE '%SP%' ")); // "uf" on PostgreSQL
            w.Word_Search->clear();
            counts << w.cxGrid1DBTableView1->model()->rowCount();

            w.ComboBox1->setCurrentIndex(0); // Código, a number: compared with =
            w.Word_Search->setText(QStringLiteral("5"));
            counts << w.cdsPesquisa->recordCount();
            w.RadioIdentico->setChecked(true);
            w.ComboBox1->setCurrentIndex(1);
            w.ComboBox2->setCurrentIndex(0); // Iniciado
            w.Word_Search->setText(QStringLiteral("S"));
            counts << w.cdsPesquisa->recordCount();
            w.Word_Search->setText(QStringLiteral("São"));
            counts << w.cdsPesquisa->recordCount();
            QCOMPARE(m_dialogs->shown.size(), 0);
            // The first Return searches and moves focus to the grid. The second Return, in the
            // grid, confirms the row, whose column 1 is 1.
            QTest::keyClick(w.Word_Search, Qt::Key_Return); // search, then the grid
            QCOMPARE(QApplication::focusWidget(), w.cxGrid1DBTableView1);
            QTest::keyClick(w.cxGrid1DBTableView1, Qt::Key_Return);
        });
        picked = w.Open(Cities, 1, 3, 3, true, -1);
        QCOMPARE(counts, (QList<int>{4, 3, 8, 1, 2, 1}));
        QCOMPARE(picked.toInt(), 1);
        // After Open, the data set is closed and its filter cleared, so the next Open starts
        // unfiltered.
        QVERIFY(!w.cdsPesquisa->active());
        QVERIFY(w.cdsPesquisa->filter().isEmpty());
    }

    // A number column with text that is no number: the data layer's error; the text cannot
    // add conditions of its own.
    void numberColumnInMemory()
    {
        TF_PesquisaGlobal5 w;
        w.setConnection(&DBXConnection());
        int rows = -1;
        whenShown(w, [&] {
            // Search column 1 is Código, a number, so this text is not a number. The filter is
            // refused and all 8 rows stay.
            w.Word_Search->setText(QStringLiteral("1 OR 1 = 1"));
            rows = w.cdsPesquisa->recordCount();
        });
        QVERIFY(w.Open(Cities, 1, 1, 3, true, -1).isNull());
        QCOMPARE(rows, 8);
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY(m_dialogs->shown[0].text.startsWith(QStringLiteral("Expressão de filtro inválida")));
        QVERIFY(w.cdsPesquisa->active()); // stays open after a cancel
    }

    // In memory the grid sorts its own rows; the confirmed row is the one shown.
    void titleClickSortsInMemory()
    {
        // Clicking title 1 sorts the grid ascending, and a second click sorts it descending. The
        // data set's first row stays São Paulo. A third click sorts ascending again, so Ctrl+Home
        // and Return confirm "Belo Horizonte".
        TF_PesquisaGlobal5 w;
        w.setConnection(&DBXConnection());
        QStringList ascending, descending;
        whenShown(w, [&] {
            clickTitle(w.cxGrid1DBTableView1, 1);
            ascending = gridColumn(w.cxGrid1DBTableView1, 1);
            clickTitle(w.cxGrid1DBTableView1, 1);
            descending = gridColumn(w.cxGrid1DBTableView1, 1);
            QCOMPARE(w.cdsPesquisa->valueAt(0, 1).toString(), QStringLiteral("São Paulo")); // data set order kept
            clickTitle(w.cxGrid1DBTableView1, 1);
            w.cxGrid1DBTableView1->setFocus();
            QTest::keyClick(w.cxGrid1DBTableView1, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClick(w.cxGrid1DBTableView1, Qt::Key_Return);
        });
        QCOMPARE(w.Open(Cities, 2, 2, 3, true, -1).toString(), QStringLiteral("Belo Horizonte"));
        QCOMPARE(ascending.first(), QStringLiteral("Belo Horizonte"));
        QCOMPARE(descending.first(), QStringLiteral("São Paulo"));
        QVERIFY(w.SQL.isEmpty()); // no server statement in memory mode
    }

    // The grid's per-column filter in memory; a double click confirms the row.
    void columnFilterAndDoubleClick()
    {
        TF_PesquisaGlobal5 w;
        w.setConnection(&DBXConnection());
        QStringList shown;
        whenShown(w, [&] {
            // The RJ filter on column 2 (UF) leaves two rows. The data set's current row follows
            // the grid's current row, which is Rio de Janeiro.
            w.setColumnFilter(2, QStringLiteral("RJ"));
            shown = gridColumn(w.cxGrid1DBTableView1, 1);
            QCOMPARE(w.cdsPesquisa->value(1).toString(), QStringLiteral("Rio de Janeiro"));
            QTableView* grid = w.cxGrid1DBTableView1;
            const QRect cell = grid->visualRect(grid->model()->index(1, 1));
            // A single click selects row 1, and the double click then confirms it, returning
            // Niterói from result column 2.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        });
        QCOMPARE(w.Open(Cities, 2, 2, 3, true, -1).toString(), QStringLiteral("Niterói"));
        QCOMPARE(shown, (QStringList{"Rio de Janeiro", "Niterói"}));
    }

    // On the server: header sorting over several columns, kept with the search.
    // Server mode over a large table: a packet when the window opens, the next one when the
    // user scrolls to the end of the rows fetched.
    void serverModeFetchesInPackets()
    {
        // Adds 100,000 customers, IDs 1000 to 100999, each named "Cliente " and its ID. forDialect
        // picks the statement that fits the server.
        m_db->execAsOwner(forDialect(DBXConnection(),
                       QStringLiteral("INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME) "
                                      "WITH RECURSIVE N(I) AS (SELECT 1000 UNION ALL SELECT I + 1 FROM N WHERE I < 100999) "
                                      "SELECT I, 'Cliente ' || I FROM N"),
                       QStringLiteral("INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME) "
                                      "SELECT I, 'Cliente ' || I FROM generate_series(1000, 100999) I")));
        // The destructor deletes the added rows even when a failing QCOMPARE returns early from
        // the test.
        struct Cleanup {
            TestDatabase& db;
            ~Cleanup() { db.execAsOwner(QStringLiteral("DELETE FROM ZEKTA.CLIENTE WHERE ID_CLIENTE >= 1000")); }
        } cleanup{*m_db};
        TF_PesquisaGlobal5 w;
        w.setConnection(&DBXConnection());
        int opened = -1, shown = -1, scrolled = -1, searched = -1;
        whenShown(w, [&] {
            // Processing events lets pending work finish before the rows are counted.
            QCoreApplication::processEvents();
            opened = w.cdsPesquisa->recordCount();
            shown = w.cxGrid1DBTableView1->model()->rowCount();
            w.cxGrid1DBTableView1->scrollToBottom();
            QCoreApplication::processEvents();
            scrolled = w.cdsPesquisa->recordCount();
            // Matches are 5000 to 5999 and 50000 to 59999, 11,000 rows. IDs such as 1500 don't
            // match, because the 5 must follow "Cliente " directly.
            search(w, QStringLiteral("cliente 5")); // 11,000 rows on the server
            QCoreApplication::processEvents();
            searched = w.cdsPesquisa->recordCount();
            QTest::keyClick(w.cxGrid1DBTableView1, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClick(w.cxGrid1DBTableView1, Qt::Key_Enter);
        });
        // With a packet of 50, the window fetches 50 rows on opening and 50 more when scrolled to
        // the end, 100 in all. The search fetches a first packet of 50 again, and Ctrl+Home then
        // Enter confirms 5000, the lowest matching ID.
        const QVariant picked = w.Open(QStringLiteral("SELECT ID_CLIENTE \"Código\", NOME \"Nome\" FROM ZEKTA.CLIENTE "
                                                      "ORDER BY ID_CLIENTE"), 1, 2, 3, true, 50);
        QCOMPARE(opened, 50);
        QCOMPARE(shown, 50);
        QCOMPARE(scrolled, 100);
        QCOMPARE(searched, 50);
        QCOMPARE(picked.toInt(), 5000);
    }

    // Each column is as wide as the longest text the grid shows in it, in both modes.
    void columnsFitTheirTexts_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("packet");
        QTest::newRow("model lookup")
            << QStringLiteral("SELECT MODELO.ID_MODELO_DOCUMENTO \"Código\", MODELO.DESCRICAO \"Descrição\" "
                              "FROM ZEKTA.MODELO_DOCUMENTO MODELO")
            << -1;
        // -1 keeps the rows in memory, and 20 fetches them from the server in packets, so both
        // modes are measured.
        QTest::newRow("customers in packets") << Clients << 20;
    }

    void columnsFitTheirTexts()
    {
        QFETCH(QString, sql);
        QFETCH(int, packet);
        TF_PesquisaGlobal5 w;
        w.setConnection(&DBXConnection());
        // Starts with a marker so the test fails if the lambda never ran.
        QStringList tooNarrow = {QStringLiteral("<not shown>")};
        whenShown(w, [&] { tooNarrow = narrowColumns(w.cxGrid1DBTableView1); });
        w.Open(sql, 1, 2, 3, true, packet);
        QCOMPARE(tooNarrow, QStringList());
    }

    // The shared window fits its columns too, also after a search brings other rows.
    void sharedWindowColumnsFitTheirTexts()
    {
        TF_PesquisaGlobal7 w;
        QStringList tooNarrow = {QStringLiteral("<not shown>")};
        // Measured once on opening and again after the search for "a" replaces the rows.
        QStringList afterSearch = tooNarrow;
        whenShown(w, [&] {
            tooNarrow = narrowColumns(w.DBGrid1);
            search(w, QStringLiteral("a"));
            afterSearch = narrowColumns(w.DBGrid1);
        });
        w.Open(Clients, 1, 2, 3, true);
        QCOMPARE(tooNarrow, QStringList());
        QCOMPARE(afterSearch, QStringList());
    }

    // The demo's parameter lookups open as the production window opens them (result column 1,
    // search column 2): each offers its second column for searching and shows its rows.
    void demoLookupsHaveTheirColumns()
    {
        QStringList names, texts;
        {
            // Reads the name and statement of every query used by a parameter whose
            // PESQUISA_DESCRICAO is 1. The block ends the query before any window opens.
            sql::Query q(DBXConnection(), QStringLiteral(
                "SELECT Q.NOME, Q.COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q WHERE Q.ID_MODELO_DOCUMENTO_QUERY IN "
                "(SELECT P.ID_MODELO_DOCUMENTO_QUERY FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO P "
                "WHERE P.PESQUISA_DESCRICAO = 1) ORDER BY Q.NOME"));
            q.exec();
            while (q.next()) {
                names << q.value(0).toString();
                texts << q.value(1).toString();
            }
        }
        QCOMPARE(names, (QStringList{"CLIENTES", "UFS"}));
        for (int i = 0; i < texts.size(); ++i) {
            TF_PesquisaGlobal7 w;
            QString column;
            QStringList seconds;
            whenShown(w, [&] {
                column = w.ComboBox1->currentText();
                seconds = gridColumn(w.DBGrid1, 1);
            });
            w.Open(texts[i], 1, 2, 3, true);
            // The lookup's name is the failure message, so a broken lookup is named in the test
            // output.
            QVERIFY2(!column.isEmpty(), qPrintable(names[i]));
            QVERIFY2(!seconds.isEmpty() && !seconds.contains(QString()), qPrintable(names[i]));
        }
    }

    void serverModeSearchAndSorting()
    {
        // A packet of 20 puts the window in server mode, where a search that finds one row does
        // not confirm it.
        TF_PesquisaGlobal5 w;
        w.setConnection(&DBXConnection());
        QStringList orders;
        QStringList names;
        bool stayedOpen = false;
        whenShown(w, [&] {
            search(w, QStringLiteral("s")); // no confirmation of a single row here
            QCOMPARE(QApplication::focusWidget(), w.cxGrid1DBTableView1);
            // A plain click on title 2 orders by UF. Two Shift-clicks on title 1 add Cidade
            // ascending, then turn it descending.
            clickTitle(w.cxGrid1DBTableView1, 2);
            orders << w.SQL.last();
            clickTitle(w.cxGrid1DBTableView1, 1, Qt::ShiftModifier);
            clickTitle(w.cxGrid1DBTableView1, 1, Qt::ShiftModifier);
            orders << w.SQL.last();
            names = gridColumn(w.cxGrid1DBTableView1, 1);
            // "campinas" finds one row, yet the window stays open. The new condition keeps the
            // ordering.
            search(w, QStringLiteral("campinas"));
            stayedOpen = w.isVisible() && w.cdsPesquisa->recordCount() == 1;
            orders << w.SQL.filter(QRegularExpression(QStringLiteral("^WHERE "))).join(u'|') + u'|' + w.SQL.last();
            // Ctrl-clicking both titles takes each column out of the ordering, so the line after
            // OrderMarker disappears.
            clickTitle(w.cxGrid1DBTableView1, 2, Qt::ControlModifier);
            clickTitle(w.cxGrid1DBTableView1, 1, Qt::ControlModifier);
            orders << w.SQL.last();
        });
        w.Open(Cities, 1, 2, 3, true, 20);
        QCOMPARE(orders, (QStringList{"ORDER BY \"UF\" ASC", "ORDER BY \"UF\" ASC, \"Cidade\" DESC",
                                      "WHERE Upper(\"Cidade\") LIKE '%CAMPINAS%' |ORDER BY \"UF\" ASC, \"Cidade\" DESC",
                                      TPesquisaGlobal::OrderMarker}));
        // The rows containing "s" are all in SP, so with the UF tie they appear with Cidade
        // descending.
        QCOMPARE(names, (QStringList{"São Paulo", "Santos", "Campinas"}));
        QVERIFY(stayedOpen);
    }
};

// QTEST_MAIN creates the QApplication and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstPesquisaGlobal)
#include "tst_pesquisaglobal.moc"
