/*
 * Builds the document printing window. A code box with a lookup picks a model. Leaving the box
 * loads that model's parameter rows from the database and builds, for each row, a caption, an
 * input (edit, date or value list) and an optional lookup button inside a group box that grows row
 * by row. The input controls implement ParameterControl, so the query execution finds them through
 * controls(). The query execution, report output and document merge helpers are built in the
 * constructor around the shared model dataset. Preview and print both read the model record and
 * hand it to the report output when TIPO is "R", or to the merge otherwise.
 */
#include "U_ImprimeDocumento.h"

#include "ParameterRules.h"
#include "U_ImprimeDocumento_Merge.h"
#include "U_ImprimeDocumento_Query.h"
#include "U_ImprimeDocumento_Report.h"
#include "U_ImprimeDocumento_sql.h"
#include "components/C_PesquisaGlobal7.h"
#include "components/zkPesquisa.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/AutoSize.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/DateEdit.h"
#include "platform/dataset/DataSet.h"
#include "platform/sql/Error.h"
#include "platform/ui/Dialogs.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Positions are written as offsets from the window top minus this height, so Label1 at 64 lands at
// 27 inside pnlClient.
constexpr int ToolBarHeight = 37;

// Font given to every parameter caption, input and description that BuildParameterControls
// creates.
QFont normalFont()
{
    return QFont(QStringLiteral("MS Sans Serif"), 8);
}

// A run-time control of a parameter row: a widget that the query execution reads by name.
template <class Widget, ParameterControlKind Kind>
class ParamControl : public Widget, public ParameterControl {
public:
    using Widget::Widget;
    // BuildParameterControls sets the object name to the row's NOME, or to NOME with a "lbl",
    // "psq" or "lblPsq" prefix, so this is the name the query execution reads by.
    QString name() const override { return this->objectName(); }
    ParameterControlKind kind() const override { return Kind; }
    // Empty defaults; each subclass overrides only the values its widget actually holds.
    QString text() const override { return QString(); }
    QDate date() const override { return {}; }
    QStringList lines() const override { return {}; }
    // Filled from the row's ORDEM by BuildParameterControls; it stays 0 on controls that are not
    // given one.
    int ordem() const override { return m_ordem; }
    int m_ordem = 0;
};

class ParamCaption : public ParamControl<QLabel, ParameterControlKind::Other> {
public:
    using ParamControl::ParamControl;
    QString text() const override { return QLabel::text(); }
};

class ParamEdit : public ParamControl<QLineEdit, ParameterControlKind::Edit> {
public:
    using ParamControl::ParamControl;
    QString text() const override { return QLineEdit::text(); }
    // Set from ParameterIsNumeric on the row's TIPO; ParameterValuesValid checks the number format
    // only for boxes where this is true.
    bool numeric() const override { return m_numeric; }
    bool m_numeric = false;
};

class ParamDate : public ParamControl<ui::DateEdit, ParameterControlKind::Date> {
public:
    using ParamControl::ParamControl;
    // Shown in the locale's short date format; an invalid date gives an empty string, not a
    // formatted one.
    QString text() const override
    {
        const QDate d = ui::DateEdit::date();
        return d.isValid() ? QLocale().toString(d, QLocale::ShortFormat) : QString();
    }
    QDate date() const override { return ui::DateEdit::date(); }
};

class ParamList : public ParamControl<QPlainTextEdit, ParameterControlKind::ValueList> {
public:
    using ParamControl::ParamControl;
    // Values are rejoined with CRLF, so the text seen by the query execution has the same values
    // that lines() returns.
    QString text() const override { return lines().join(QStringLiteral("\r\n")); }
    // A line break at the very end (Ctrl+Enter after the last value) starts no value.
    QStringList lines() const override
    {
        // For example, "A\nB\n" becomes "A\nB" and then ["A","B"], and "" gives an empty list.
        // "A\n\nB" still keeps an empty middle value.
        QString t = toPlainText();
        if (t.endsWith(u'\n'))
            t.chop(1);
        return t.isEmpty() ? QStringList() : t.split(u'\n');
    }
};

using ParamButton = ParamControl<QToolButton, ParameterControlKind::Other>;
using ParamPesquisa = ParamControl<TzkPesquisa, ParameterControlKind::Other>;

} // namespace

TF_ImprimeDocumento* F_ImprimeDocumento = nullptr;

namespace {

// The width a line edit needs to show text whole.
int lineEditWidthFor(const QLineEdit& edit, const QString& text)
{
    // Text advance plus 2 px of padding on each side, the text and contents margins, the style's
    // frame on both sides and 2 px to spare.
    const QMargins t = edit.textMargins(), c = edit.contentsMargins();
    return edit.fontMetrics().horizontalAdvance(text) + 2 * 2 + t.left() + t.right() + c.left() + c.right()
        + 2 * edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &edit) + 2;
}

// The width a value list needs to show its longest item on one line, beside its scroll bar.
int valueListWidthFor(const QPlainTextEdit& list)
{
    // Returns 0 when every line is empty; the caller's clamp then falls back to the row's TAMANHO.
    int longest = 0;
    for (const QString& line : list.toPlainText().split(u'\n'))
        longest = std::max(longest, list.fontMetrics().horizontalAdvance(line));
    if (longest == 0)
        return 0;
    // The vertical scroll bar width is added because value lists are built with the scroll bar
    // always on.
    return longest + 2 * int(list.document()->documentMargin()) + 2 * list.frameWidth()
        + list.verticalScrollBar()->sizeHint().width() + 4;
}

} // namespace

// Uses the shared office automation registry; the second constructor takes an explicit registry
// instead.
TF_ImprimeDocumento::TF_ImprimeDocumento(QWidget* parent) : TF_ImprimeDocumento(parent, office::registry()) {}

// The order matters: datasets first, because the report output and merge helpers take
// ppCds_Reports; m_queries before both, because they hold it by reference; FormCreate after
// m_merge exists; layoutClient last.
TF_ImprimeDocumento::TF_ImprimeDocumento(QWidget* parent, office::AutomationRegistry& registry)
    : TCF_Print_Form7(parent)
{
    setObjectName(QStringLiteral("F_ImprimeDocumento"));
    setWindowTitle(QStringLiteral("Impressão de Documentos"));
    body()->setContentsMargins(0, 0, 0, 0);

    scrClient = new QScrollArea(this);
    scrClient->setFrameShape(QFrame::NoFrame);
    // Not resizable, so pnlClient keeps the size layoutClient gives it, and the scroll area
    // scrolls when the panel is taller than the window.
    scrClient->setWidgetResizable(false);
    pnlClient = new QWidget(scrClient);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    scrClient->setWidget(pnlClient);
    body()->addWidget(scrClient);

    Label1 = new QLabel(QStringLiteral("Documento"), pnlClient);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(17, 64 - ToolBarHeight);
    edtDocumento = new QLineEdit(pnlClient);
    edtDocumento->setObjectName(QStringLiteral("edtDocumento"));
    edtDocumento->setGeometry(78, 60 - ToolBarHeight, 56, 21);
    psqDocumento = new TzkPesquisa(pnlClient);
    psqDocumento->setObjectName(QStringLiteral("psqDocumento"));
    psqDocumento->setGeometry(137, 60 - ToolBarHeight, 23, 22);
    psqDocumento->setAutoRaise(true);
    psqDocumento->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    psqDocumento->setToolTip(QStringLiteral("Pesquisa (F3)"));
    lblDocumento = new QLabel(QStringLiteral("<Nenhum>"), pnlClient);
    lblDocumento->setObjectName(QStringLiteral("lblDocumento"));
    lblDocumento->setTextFormat(Qt::PlainText);
    lblDocumento->move(164, 64 - ToolBarHeight);
    QFont bold = lblDocumento->font();
    bold.setBold(true);
    lblDocumento->setFont(bold);
    lblDocumento->setStyleSheet(QStringLiteral("color: navy;"));
    // Both labels are auto-sized before the overlap check below, which depends on Label1's final
    // width.
    ui::setAutoSize(lblDocumento);
    ui::setAutoSize(Label1);
    // A caption wider than its place ends where the box begins.
    if (Label1->geometry().right() > edtDocumento->x() - 2)
        Label1->move(edtDocumento->x() - 2 - Label1->width(), Label1->y());

    gbParametros = new QGroupBox(QStringLiteral("Parâmetros"), pnlClient);
    gbParametros->setObjectName(QStringLiteral("gbParametros"));
    gbParametros->setFocusPolicy(Qt::TabFocus);
    gbParametros->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; color: black; }"));

    qryParametros = new data::DataSet(this);
    qryParametros->setObjectName(QStringLiteral("qryParametros"));
    qryParametroConsulta = new data::DataSet(this);
    qryParametroConsulta->setObjectName(QStringLiteral("qryParametroConsulta"));
    ppCds_Reports = new data::DataSet(this);
    ppCds_Reports->setObjectName(QStringLiteral("ppCds_Reports"));
    // Only with a shared connection do the datasets get a connection and their SQL rendered for
    // that connection's dialect.
    if (sql::sharedConnection()) {
        sql::Connection& c = DBXConnection();
        for (data::DataSet* ds : {qryParametros, qryParametroConsulta, ppCds_Reports})
            ds->setConnection(&c);
        qryParametros->setCommandText(U_ImprimeDocumento_sql::qryParametros.render(c.dialect()));
        qryParametroConsulta->setCommandText(U_ImprimeDocumento_sql::qryParametroConsulta.render(c.dialect()));
        ppCds_Reports->setCommandText(U_ImprimeDocumento_sql::ppQ_Reports.render(c.dialect()));
    }
    // Runs on every open of the model dataset, giving three fields provider flags 0 and making
    // ID_MODELO_DOCUMENTO the key field.
    ppCds_Reports->afterOpen = [this](data::DataSet& ds) {
        SetProviderFlags(ds, {QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"), QStringLiteral("TIPO"),
                              QStringLiteral("NOME_ARQUIVO")},
                         0);
        SetKeyFields(ds, {QStringLiteral("ID_MODELO_DOCUMENTO")});
    };

    // Both later helpers keep a reference to *m_queries, so it is created first.
    m_queries = std::make_unique<TQueryExecution>(this, this);
    m_reports = std::make_unique<TReportOutput>(this, *m_queries, ppCds_Reports);
    m_merge = std::make_unique<TDocumentMerge>(this, *m_queries, ppCds_Reports, registry);

    // The box's exit and key events go to edtDocumentoExit and edtDocumentoKeyDown, which rebuild
    // the parameter rows.
    ui::ControlEvents& events = ui::ControlEvents::of(edtDocumento);
    events.OnExit = [this](QObject*) { edtDocumentoExit(); };
    events.OnKeyDown = [this](QObject*, int& key, Qt::KeyboardModifiers) { edtDocumentoKeyDown(key); };
    // The lookup returns its code into edtDocumento and its description into lblDocumento. Its
    // not-found message is the text that edtDocumentoKeyDown compares the label with.
    TBrevanto* options = psqDocumento->BrevantoOptions();
    options->setActive(false);
    options->setPacketRecords(-1);
    options->setMsgNotFound(QStringLiteral("Documento não Encontrado"));
    options->setResult(1);
    options->setResultDesc(2);
    options->setDefault(2);
    options->setDescription(lblDocumento);
    if (sql::sharedConnection()) {
        options->setSQLConnection(&DBXConnection());
        options->setSQL(U_ImprimeDocumento_sql::psqDocumento.render(DBXConnection().dialect()).split(u'\n'));
    }
    options->setReturn(edtDocumento);
    // Both actions share one handler; B_VisualizaClick tells preview from print by whether the
    // sender is B_Visualiza.
    auto run = [this](QObject* sender) { B_VisualizaClick(sender); };
    setActions(run, run);
    FormCreate();
    layoutClient();
}

TF_ImprimeDocumento::~TF_ImprimeDocumento() = default;

void TF_ImprimeDocumento::FormCreate()
{
    // Templates go to the user's private folder that the merge picked, never the shared one.
    TempFolder = m_merge->TempFolder;
}

// Uses m_screenHeight when it is positive, otherwise the window's screen, or 768 without one; for
// example, 768 gives a limit of 698.
int TF_ImprimeDocumento::growthLimit() const
{
    int h = m_screenHeight;
    if (h <= 0) {
        const QScreen* s = screen();
        h = s ? s->geometry().height() : 768;
    }
    return h - 70;
}

void TF_ImprimeDocumento::layoutClient()
{
    // With no rows the group is 25 tall and the area is ClientHeight - 37; each 25 px added to the
    // group adds 25 to the panel. The group sits at the panel's bottom.
    const int clientArea = ClientHeight - ToolBarHeight + (m_groupHeight - 25);
    pnlClient->resize(ClientWidth, clientArea);
    gbParametros->setGeometry(0, clientArea - m_groupHeight, ClientWidth, m_groupHeight);
    // The height comes from m_clientHeight, which grow raises only within growthLimit; beyond that
    // the panel outgrows the window and scrolls.
    setFixedSize(ClientWidth, m_clientHeight); // the border is fixed; only the program resizes
    // A window that grows keeps its bottom edge on the screen.
    if (const QScreen* s = isVisible() ? screen() : nullptr) {
        const QRect available = s->availableGeometry();
        // How far the frame's bottom passes the usable screen area. The window moves up by that
        // much, but never above the area's top.
        const int below = frameGeometry().bottom() - available.bottom();
        if (below > 0)
            move(x(), std::max(available.top(), y() - below));
    }
}

// The group always grows by `by`, but the window grows only within growthLimit. For example, with
// a limit of 698, a height of 690 and a `by` of 25, 715 would pass the limit, so the window keeps
// its size and the panel scrolls.
void TF_ImprimeDocumento::grow(int by)
{
    m_groupHeight += by;
    if (growthLimit() >= m_clientHeight + by)
        m_clientHeight += by;
    layoutClient();
}

// Tries the user's locale first, then the C locale, and returns 0 when neither parses; for
// example, " 12 " gives 12 and "abc" gives 0.
double TF_ImprimeDocumento::codeNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (ok)
        return v;
    const double c = text.trimmed().toDouble(&ok);
    return ok ? c : 0;
}

// Returns early on an unchanged code, so tabbing through the box does not rebuild the rows or drop
// the loaded documents.
void TF_ImprimeDocumento::edtDocumentoExit()
{
    if (edtDocumento->text() == LoadedCode)
        return;
    bool ok = false;
    // The previous model's data source is destroyed, and its documents released, before LoadedCode
    // changes. A code that is not an integer is passed as 0.
    const int previous = LoadedCode.toInt(&ok);
    DestroyReportDataSource(ok ? previous : 0);
    m_merge->ReleaseDocuments();
    LoadedCode = edtDocumento->text();
    ClearParameterControls();
    // A blank code leaves the group cleared. If building throws, the rows created before the
    // failing row stay in place and the error is shown.
    if (!LoadedCode.trimmed().isEmpty()) {
        try {
            BuildParameterControls(codeNumber(LoadedCode));
        } catch (const std::exception& e) {
            ui::showException(this, QString::fromUtf8(e.what()));
        }
    }
}

void TF_ImprimeDocumento::edtDocumentoKeyDown(int& key)
{
    // Tab or Enter runs the box's exit handler (the lookup's) at once.
    if (key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (const ui::NotifyEvent exit = ui::ControlEvents::of(edtDocumento).OnExit)
            exit(edtDocumento);
        // A code the lookup did not find keeps the box: its message is not shown a second time
        // by the exit of a focus that would come back at once.
        if (!edtDocumento->text().isEmpty()
            && lblDocumento->text() == psqDocumento->BrevantoOptions()->MsgNotFound())
            key = 0;
    }
}

namespace {

// A parameter's lookup button as the query execution sees it.
class LookupOf : public ParameterLookup {
public:
    // Holds the button's options pointer and is used only inside OnParam, while the button is
    // still alive.
    explicit LookupOf(TzkPesquisa* button) : m_options(button->BrevantoOptions()) {}
    QString sqlText() const override { return m_options->SQLText(); }
    data::Params& params() override { return m_options->Params(); }

private:
    TBrevanto* m_options;
};

} // namespace

// Sets up a parameter row's lookup. It then loads the lookup's SQL from the model's query record,
// ID_MODELO_DOCUMENTO_QUERY, and derives the lookup's parameter slots from that SQL.
void TF_ImprimeDocumento::installParameterLookup(TzkPesquisa* button, QLineEdit* edit, QLabel* description,
                                                 const QVariant& lookupQuery)
{
    TBrevanto* options = button->BrevantoOptions();
    options->setMsgNotFound(QStringLiteral("Registro não encontrado!"));
    options->setDefault(2);
    options->setResult(1);
    options->setSQLConnection(&DBXConnection());
    options->setResultDesc(2);
    // Without an edit box, the lookup's return target is left as the options already had it.
    if (edit)
        options->setReturn(edit);
    options->setDescription(description);
    // Parameters are checked without the number rule. If they are invalid, AbortError stops the
    // lookup; otherwise the query execution fills the lookup's parameters from the other controls.
    button->OnParam = [this, button](QObject*) {
        if (!ParameterValuesValid(false))
            throw data::AbortError();
        LookupOf lookup(button);
        m_queries->ParameterLookupParam(lookup);
    };
    // Closed before the parameter is rebound, so that open() runs the query again with the new id.
    qryParametroConsulta->close();
    qryParametroConsulta->params().byName(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY")).setDataType(data::FieldType::Float);
    qryParametroConsulta->params().byName(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY")).setValue(lookupQuery);
    qryParametroConsulta->open();
    // With no query record, the lookup's SQL and parameters are left as they were.
    if (!qryParametroConsulta->isEmpty()) {
        // The data layer's parser: one slot per colon-plus-name token (":UF||'%'" gives UF).
        options->SQLLines() = qryParametroConsulta->value(QStringLiteral("COMANDO_SQL")).toString().split(u'\n');
        options->Params() = data::Params::parse(options->SQLText(), DBXConnection().dialect());
    }
}

// Deletes only the group's direct children (every caption, input, button and description) and
// returns the group to 25 and the window to ClientHeight.
void TF_ImprimeDocumento::ClearParameterControls()
{
    const QList<QWidget*> children = gbParametros->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    m_groupHeight = 25;
    m_clientHeight = ClientHeight;
    layoutClient();
}

// Loads the model's parameter rows and lays them out top to bottom, each row 25 px below the last.
// In each row, x tracks the right edge reached so far, so the lookup button lands after the input.
void TF_ImprimeDocumento::BuildParameterControls(double modelId)
{
    // For example, "DATA_1" matches, while "1DATA" and "DATA-1" are refused.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    qryParametros->close();
    qryParametros->params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setDataType(data::FieldType::Float);
    qryParametros->params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(modelId);
    qryParametros->open();
    // With no rows, the group keeps the 25 px that ClearParameterControls gave it.
    if (qryParametros->isEmpty())
        return;
    int rowTop = 0;
    QLineEdit* lastEdit = nullptr; // the lookup of a row without an edit box returns into the last one
    for (qryParametros->first(); !qryParametros->eof(); qryParametros->next()) {
        const QString nome = qryParametros->value(QStringLiteral("NOME")).toString();
        const ParameterControlKind kind = ParameterKindOf(qryParametros->value(QStringLiteral("TIPO")).toString());
        const int ordem = qryParametros->value(QStringLiteral("ORDEM")).toInt();
        const int tamanho = qryParametros->value(QStringLiteral("TAMANHO")).toInt();
        // Names of the row's controls must be identifiers, once each.
        if (!identifier.match(nome).hasMatch())
            throw sql::Error(QStringLiteral("O parâmetro \"%1\" não tem um nome válido: use letras, dígitos e "
                                            "sublinhado, sem começar por dígito.")
                                 .arg(nome));
        // These four names are later looked up with findChild (captions in ParameterValuesValid,
        // psq buttons by F3 and list resizing), so a clash with an existing child of the group or
        // window would find the wrong widget.
        for (const QString& n : {QStringLiteral("lbl") + nome, nome, QStringLiteral("psq") + nome,
                                 QStringLiteral("lblPsq") + nome}) {
            if (gbParametros->findChild<QWidget*>(n, Qt::FindDirectChildrenOnly)
                || findChild<QObject*>(n, Qt::FindDirectChildrenOnly))
                throw sql::Error(QStringLiteral("O parâmetro \"%1\" se repete: já existe um componente com o nome %2.")
                                     .arg(nome, n));
        }

        // The window grows before rowTop advances, so the first row sits at 25, below the group's
        // title, and the second at 50.
        grow(25);
        rowTop += 25;
        int x = 2;
        auto* caption = new ParamCaption(qryParametros->value(QStringLiteral("LABEL")).toString(), gbParametros);
        caption->setObjectName(QStringLiteral("lbl") + nome);
        caption->setFont(normalFont());
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setGeometry(x, rowTop + 3, 100, 16);
        caption->show();
        x = 104;

        QWidget* input = nullptr;
        QLineEdit* edit = nullptr;
        const bool isList = kind == ParameterControlKind::ValueList;
        if (kind == ParameterControlKind::Edit) {
            auto* e = new ParamEdit(qryParametros->value(QStringLiteral("VALOR_DEFAULT")).toString(), gbParametros);
            e->m_ordem = ordem;
            e->m_numeric = ParameterIsNumeric(qryParametros->value(QStringLiteral("TIPO")).toString());
            edit = e;
            input = e;
        } else if (kind == ParameterControlKind::Date) {
            // A date parameter starts at today's date, not at any VALOR_DEFAULT.
            auto* d = new ParamDate(QDate::currentDate(), gbParametros);
            d->m_ordem = ordem;
            input = d;
        } else if (isList) {
            auto* l = new ParamList(gbParametros);
            l->m_ordem = ordem;
            l->setToolTip(QStringLiteral("Pressione Ctrl+ENTER para adicionar itens"));
            l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            input = l;
        }
        if (edit)
            lastEdit = edit;
        if (input) {
            input->setObjectName(nome);
            input->setFont(normalFont());
            // At least as wide as its kind's content: a whole date, a value list's longest item.
            int width = tamanho;
            if (kind == ParameterControlKind::Date)
                width = std::max(width, lineEditWidthFor(*static_cast<QLineEdit*>(input), QStringLiteral("00/00/0000")));
            // A value list is 50 px tall; edits and dates are 21 px.
            input->setGeometry(104, rowTop, width, isList ? 50 : 21);
            input->show();
            x = 104 + width;
            if (isList) {
                auto* list = static_cast<QPlainTextEdit*>(input);
                // Room left after the caption column, a 2 px gap and the 25 px button; for
                // example, a ClientWidth of 500 gives 369.
                const int widest = ClientWidth - 104 - 2 - 25;
                connect(list, &QPlainTextEdit::textChanged, this, [this, list, tamanho, widest, nome] {
                    // The upper bound is max(tamanho, widest), so std::clamp's bounds stay in
                    // order when TAMANHO is wider than the room. With tamanho 100 and widest 369,
                    // content 450 px wide gives 369 and empty content gives 100.
                    const int w = std::clamp(valueListWidthFor(*list), tamanho, std::max(tamanho, widest));
                    if (w == list->width())
                        return;
                    list->resize(w, list->height());
                    // The lookup button follows the list's new right edge, 2 px to its right.
                    if (auto* b = gbParametros->findChild<QWidget*>(QStringLiteral("psq") + nome, Qt::FindDirectChildrenOnly))
                        b->move(list->x() + w + 2, b->y());
                });
            }
        }
        // A list row takes 25 more px of position and 28 more px of group height (the same as
        // grow(28)). Its lookup button is placed at the lowered rowTop, beside the list's lower
        // half.
        if (isList) {
            rowTop += 25;
            m_groupHeight += 28 - 0;
            if (growthLimit() >= m_clientHeight + 28)
                m_clientHeight += 28;
            layoutClient();
        }

        // A value list's button appends picks to the list. Other rows get a lookup button that
        // returns into lastEdit, plus a bold description caption named lblPsq.
        if (qryParametros->value(QStringLiteral("PESQUISA_DESCRICAO")).toInt() == 1) {
            x += 2;
            if (isList) {
                auto* button = new ParamButton(gbParametros);
                button->setObjectName(QStringLiteral("psq") + nome);
                button->setAutoRaise(true);
                button->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
                button->setGeometry(x, rowTop, 23, 22);
                button->m_ordem = ordem;
                // The button takes no focus; from the list it is reached with F3 through
                // eventFilter.
                button->setFocusPolicy(Qt::NoFocus);
                button->show();
                // Errors are caught inside the slot so that they are shown to the user instead of
                // leaving through the event loop.
                connect(button, &QToolButton::clicked, this, [this, button] {
                    try {
                        ValueListLookupClick(button);
                    } catch (const std::exception& e) {
                        ui::showException(this, QString::fromUtf8(e.what()));
                    }
                });
            } else {
                auto* button = new ParamPesquisa(gbParametros);
                button->setObjectName(QStringLiteral("psq") + nome);
                button->setAutoRaise(true);
                button->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
                button->setGeometry(x, rowTop, 23, 22);
                button->m_ordem = ordem;
                button->show();
                if (edit)
                    lastEdit = edit;
                auto* description = new ParamCaption(gbParametros);
                description->setObjectName(QStringLiteral("lblPsq") + nome);
                description->m_ordem = ordem;
                description->setFont(normalFont());
                QFont f = description->font();
                f.setBold(true);
                description->setFont(f);
                description->setStyleSheet(QStringLiteral("color: navy;"));
                description->move(x + 25, rowTop + 3);
                ui::setAutoSize(description);
                description->show();
                // A date row, or a row without an edit, passes the last edit box above it, or null
                // when there is none yet.
                installParameterLookup(button, lastEdit, description,
                                       qryParametros->value(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY")));
            }
        }
    }
}

void TF_ImprimeDocumento::gbParametrosEnter()
{
    // The group takes tab focus only to hand it on to its first control.
    if (gbParametros->hasFocus())
        focusNextChild();
}

// The window sees every event of the application (the Enter rule): the group's focus and the
// list boxes' keys are handled here, once.
bool TF_ImprimeDocumento::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == gbParametros && event->type() == QEvent::FocusIn) {
        gbParametrosEnter();
        // Returns false, so the group still receives its focus event.
        return false;
    }
    if (event->type() == QEvent::KeyPress && watched->parent() == gbParametros
        && qobject_cast<QPlainTextEdit*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // F3 in a value list clicks that list's psq button. The key is consumed even when the list
        // has no button.
        if (key->key() == Qt::Key_F3) {
            if (auto* b = gbParametros->findChild<QToolButton*>(QStringLiteral("psq") + watched->objectName(),
                                                                Qt::FindDirectChildrenOnly))
                b->click();
            return true;
        }
        // Ctrl+Enter adds a line to the list; a plain Enter goes on to the base filter.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            static_cast<QPlainTextEdit*>(watched)->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return TCF_Print_Form7::eventFilter(watched, event);
}

QList<ParameterControl*> TF_ImprimeDocumento::controls() const
{
    QList<ParameterControl*> list;
    // Every child is collected, so captions, lookup buttons and descriptions come back along with
    // the inputs.
    for (QObject* o : gbParametros->children()) {
        if (auto* c = dynamic_cast<ParameterControl*>(o))
            list << c;
    }
    return list;
}

// Order of checks: a model code is present, every parameter is valid (numbers included), then the
// model record is loaded. Its TIPO picks report or merge output, and finally this model's data
// source is destroyed.
void TF_ImprimeDocumento::B_VisualizaClick(QObject* sender)
{
    const QString code = edtDocumento->text();
    if (code.trimmed().isEmpty()) {
        ui::showWarning(this, QStringLiteral("Informe um modelo antes !!!"));
        return;
    }
    if (!ParameterValuesValid())
        return;
    const double modelId = codeNumber(code);
    try {
        ppCds_Reports->close();
        ppCds_Reports->params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setDataType(data::FieldType::Float);
        ppCds_Reports->params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(modelId);
        ppCds_Reports->open();
        if (ppCds_Reports->isEmpty())
            throw sql::Error(QString());
    } catch (const std::exception&) {
        ui::showError(this, QStringLiteral("Problemas ao buscar o modelo. Verifique o cadastro de modelos!"));
        return;
    }
    const bool report = ppCds_Reports->value(QStringLiteral("TIPO")).toString() == QLatin1String("R");
    const bool preview = sender == B_Visualiza;
    if (report)
        preview ? PreviewReport(modelId) : PrintReport(modelId);
    else
        preview ? PreviewDocument(modelId) : PrintDocument(modelId);
    // Reached only if the output did not throw; errors from the report or merge are not caught
    // here.
    DestroyReportDataSource(modelId);
}

void TF_ImprimeDocumento::PreviewReport(double modelId)
{
    m_reports->PreviewReport(modelId);
}

void TF_ImprimeDocumento::PrintReport(double modelId)
{
    m_reports->PrintReport(modelId);
}

void TF_ImprimeDocumento::PreviewDocument(double modelId)
{
    m_merge->PreviewDocument(B_Visualiza, modelId);
}

void TF_ImprimeDocumento::PrintDocument(double modelId)
{
    m_merge->PrintDocument(B_Imprime, modelId);
}

void TF_ImprimeDocumento::DestroyReportDataSource(double modelId)
{
    m_queries->DestroyReportDataSource(modelId);
}

void TF_ImprimeDocumento::WarmUpOffice()
{
    m_merge->WarmUpOffice();
}

void TF_ImprimeDocumento::CloseOfficeObjects()
{
    m_merge->CloseOfficeObjects();
}

void TF_ImprimeDocumento::closeEvent(QCloseEvent* event)
{
    // Cancel keeps the window open. Yes and No both go on to CloseOfficeObjects, but No first
    // calls LeaveShownCopies.
    if (m_merge->HasShownCopies()) {
        const ui::Button answer = ui::ask(this, QStringLiteral("Fechar também as cópias abertas no LibreOffice?"),
                                          ui::Yes | ui::No | ui::Cancel, ui::Yes);
        if (answer == ui::Cancel) {
            event->ignore();
            return;
        }
        if (answer == ui::No)
            m_merge->LeaveShownCopies();
    }
    // An error while tearing down is shown, and the window closes anyway.
    try {
        DestroyReportDataSource(codeNumber(edtDocumento->text()));
        CloseOfficeObjects();
    } catch (const std::exception& e) {
        ui::showException(this, QString::fromUtf8(e.what()));
    }
    TCF_Print_Form7::closeEvent(event);
}

// Date boxes are always checked, numeric edits only when numbers is true; lookups pass false. The
// first failing box is refused and the rest are not looked at.
bool TF_ImprimeDocumento::ParameterValuesValid(bool numbers)
{
    // Says why, naming the parameter by its caption, and takes the focus to the box.
    const auto refuse = [this](auto* box, const QString& typed,
                               QString (*message)(const QString& caption, const QString& typed)) {
        const auto* caption =
            gbParametros->findChild<QLabel*>(QStringLiteral("lbl") + box->objectName(), Qt::FindDirectChildrenOnly);
        ui::showWarning(this, message(caption ? caption->text() : box->objectName(), typed));
        box->setFocus();
        box->selectAll();
        return false;
    };
    for (auto* box : gbParametros->findChildren<ui::DateEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!box->isValidDate())
            return refuse(box, box->displayText(), InvalidDateMessage);
    }
    for (auto* widget : gbParametros->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
        // ParamEdit has no meta-object of its own: told apart by its type.
        auto* box = dynamic_cast<ParamEdit*>(widget);
        double value = 0;
        if (numbers && box && box->numeric() && !ParameterNumber(box->text(), &value))
            return refuse(box, box->text(), InvalidNumberMessage);
    }
    return true;
}

void TF_ImprimeDocumento::ValueListLookupClick(QObject* sender)
{
    if (!ParameterValuesValid(false))
        return;
    // The list's name is the sender's name without "psq"; for example, "psqUF" gives "UF".
    const QString name = sender->objectName().mid(3);
    auto* list = gbParametros->findChild<QPlainTextEdit*>(name, Qt::FindDirectChildrenOnly);
    // The model's lookup SQL for this list, with the other parameters' values substituted into it.
    const QString sql = m_queries->SubstituteParameterText(m_queries->ValueListLookupSql(name, edtDocumento->text()));
    if (!F_PesquisaGlobal7)
        return;
    const QVariant result = F_PesquisaGlobal7->Open(sql, 1, 2, 3, true);
    if (list) {
        // A cancelled or null pick leaves the list unchanged. Otherwise the pick is added on a new
        // line, so "SP" plus "RJ" gives "SP\nRJ".
        if (result.isValid() && !result.isNull()) {
            QString text = list->toPlainText();
            if (!text.isEmpty() && !text.endsWith(u'\n'))
                text += u'\n';
            list->setPlainText(text + result.toString());
        }
        list->setFocus();
    }
}
