#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QAbstractProxyModel;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QAction;
class QRadioButton;
class QTableView;
class QToolButton;

// Trims blanks and control characters at both ends.
QString trimmed(const QString& text);

// The end of a statement wrapped as "SELECT * FROM (statement) PESQUISA": the derived table's
// alias, which PostgreSQL requires and Oracle accepts only without AS.
extern const QString DerivedTableEnd; // ") PESQUISA"
// "SELECT * FROM (", the statement, DerivedTableEnd and a blank, ready for a WHERE or ORDER BY.
QString selectFromStatement(const QString& statement);

namespace data {
class DataSet;
class TableModel;
}

// What the two search windows (TF_PesquisaGlobal7, TF_PesquisaGlobal5) share: the tool bar,
// the search bar, the context menus and keys, the statement as lines with the condition and
// ordering slots, and the search on the server.
class TPesquisaGlobal : public QDialog {
    Q_OBJECT
public:
    static const QString WhereMarker; // "/* Clausula WHERE */"
    static const QString OrderMarker; // "/* Clausula ORDER BY */"

    QFrame* pnlToolBar;
    QToolButton* B_OK;
    QToolButton* B_Cancela;
    QToolButton* B_Localiza;
    QFrame* Panel1;
    QComboBox* ComboBox1; // search column
    QComboBox* ComboBox2; // operator
    QLineEdit* Word_Search;
    QRadioButton* RadioMaiuscula;
    QRadioButton* RadioMinuscula;
    QRadioButton* RadioIdentico;
    QMenu* PopupMenu1;
    QAction* Pesquisar1;
    QAction* OK1;
    QAction* Cancela1;
    QMenu* PopupMenu2;
    QAction* Localizar1;

    // The statement's lines for searching on the server:
    // "SELECT * FROM (", the caller's statement, DerivedTableEnd, WhereMarker, [condition],
    // OrderMarker, [ordering].
    QStringList SQL;
    // 1 in search mode, 0 in browse mode.
    int Tag = 0;

    // The predicate of a search: LIKE '%v%' (Contendo), LIKE 'v%' (Iniciado), LIKE '%v'
    // (Finalizado), or the operator and 'v'; then a blank. The value is trimmed and placed in
    // the literal with its single quotes doubled.
    static QString Predicado(const QString& operatorText, const QString& value);
    // A column name between double quotes, inner double quotes doubled.
    static QString QuotedName(const QString& name);

    void B_OKClick();
    void B_CancelaClick();
    void OK1Click();
    void Cancela1Click();
    void Pesquisar1Click();
    void Localizar1Click();
    virtual void B_LocalizaClick() = 0;
    virtual void Word_SearchChange();
    virtual void Word_SearchKeyDown(int& key, Qt::KeyboardModifiers shift);
    virtual void FormShow();

protected:
    // captionsAbove: the "Campo", "Operador" and "Procurar por" captions above the inputs and
    // the letter-case options in a row below them; otherwise the options beside the inputs.
    TPesquisaGlobal(QWidget* parent, bool captionsAbove);
    ~TPesquisaGlobal() override;

    // The result data set and its grid; the proxy (optional) sits between model and grid.
    void setGrid(data::DataSet* result, data::TableModel* model, QTableView* grid,
                 QAbstractProxyModel* proxy = nullptr);
    data::DataSet* result() const { return m_result; }
    QTableView* grid() const { return m_grid; }

    // Lines 1 to 4 and 6, and the ordering line when orderColumn is not empty.
    void buildStatement(const QString& sqlText, const QString& orderColumn);
    // Closes the result data set, gives it the lines as its statement and opens it.
    void openStatement();
    // Replaces the condition slot by a condition from the search bar and runs the statement.
    void searchOnServer();
    // Replaces everything from the ordering marker on by the marker and the line (if any).
    void setOrdering(const QString& orderingLine);
    int lastLineWith(const QString& marker) const;
    // The search text as the letter-case option wants it.
    QString caseValue() const;

    // Search mode: the search bar with the columns (ROWID left out) and the two selections;
    // browse mode: no search bar.
    void setSearchMode(bool showSearch, const QStringList& columns, int searchColumn, int operatorIndex);

    // Runs a user action: an abort ends it silently, another error is shown.
    void guard(const std::function<void()>& action);

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followCursor();

    data::DataSet* m_result = nullptr;
    data::TableModel* m_model = nullptr;
    QTableView* m_grid = nullptr;
    QAbstractProxyModel* m_proxy = nullptr;
    bool m_syncing = false;
};
