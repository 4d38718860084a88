/*
 * A dialog that edits a document model's SQL queries on one page and their parameters on another.
 * Two writable data sets feed the grids and the SQL memo, and each post or delete is applied to
 * the server at once. A separate trial data set runs a query read-only, with trial values taken
 * from the parameter rows, and keeps its first rows for display. On showing, the four sets are
 * reopened for the model that is current in the caller's data source. On closing, done() first
 * asks about unsaved typing, then FormCloseCheck tries every stored query again and keeps the
 * dialog open if any of them fails.
 */
#include "U_ModeloDocumentoDetalheSQL.h"

#include "U_ModeloDocumentoDetalheSQL_sql.h"
#include "db/Rotinas.h"
#include "framework/UReconcilie.h"
#include "framework/zkDataControl.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/sql/SqlText.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/SideButton.h"
#include "platform/ui/GridStyleSheet.h"
#include "platform/ui/SqlEditor.h"

#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QHeaderView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Q = U_ModeloDocumentoDetalheSQL_sql;
using Column = data::TableModel::Column;

// The prompt on the flat line above each grid; clicking it does what that grid's add button does.
const QString TF_ModeloDocumentoDetalheSQL::NewRowText = QStringLiteral("Clique aqui para adicionar um novo registro");

namespace {

// Builds the flat line placed above a grid. Its click is forwarded to add->click(), so the line
// and the add button run the same handlers.
QPushButton* newRowLine(QWidget* parent, const char* name, QToolButton* add)
{
    auto* line = new QPushButton(TF_ModeloDocumentoDetalheSQL::NewRowText, parent);
    line->setObjectName(QLatin1String(name));
    line->setFlat(true);
    line->setStyleSheet(QStringLiteral("QPushButton { text-align: left; color: #606060; border: 1px solid #c0c0c0; "
                                       "background: #f4f4f4; padding: 2px 4px; }"));
    ui::ControlEvents::of(line).OnClick = [add](QObject*) { add->click(); };
    return line;
}

// The statement's first word, after blanks, comments and opening parentheses, in capitals.
QString firstWord(const QString& sql)
{
    static const QRegularExpression lead(QStringLiteral("^(\\s+|\\(|--[^\\n]*(\\n|$)|/\\*.*?\\*/)+"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QString rest = sql;
    rest.remove(lead);
    // Only letters and "_" count, so the word stops at the first other character. For "select 1)"
    // it gives "SELECT", and a text that starts with a digit gives an empty word.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z_]+"));
    return word.match(rest).captured().toUpper();
}

// Why the statement is not tried; empty when it is a single query.
QString notTried(const QString& sql)
{
    // Anything that does not start with SELECT or WITH is refused, with one of three messages: a
    // known command word, an empty text, or, for example, "SELEC * FROM T", which names "SELEC" as
    // a possible misspelling.
    const QString word = firstWord(sql);
    if (word != u"SELECT" && word != u"WITH") {
        static const QStringList writes = {
            QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),   QStringLiteral("MERGE"),
            QStringLiteral("UPSERT"), QStringLiteral("REPLACE"), QStringLiteral("CREATE"),  QStringLiteral("DROP"),
            QStringLiteral("ALTER"),  QStringLiteral("TRUNCATE"), QStringLiteral("GRANT"),  QStringLiteral("REVOKE"),
            QStringLiteral("CALL"),   QStringLiteral("EXEC"),    QStringLiteral("EXECUTE"), QStringLiteral("DO"),
            QStringLiteral("COPY"),   QStringLiteral("PRAGMA"),  QStringLiteral("ATTACH"),  QStringLiteral("SET")};
        if (writes.contains(word))
            return QStringLiteral("Só consultas (SELECT) são testadas: um comando que altera dados não é executado.");
        if (word.isEmpty())
            return QStringLiteral("O comando está vazio: escreva a consulta, começando por SELECT.");
        return QStringLiteral("Uma consulta começa por SELECT (ou WITH), e esta começa por \"%1\": confira se a "
                              "palavra está escrita certo.")
            .arg(word);
    }
    // A ";" with more text after it: a second statement.
    const QList<sql::TextSpan> spans = sql::textSpans(sql, DBXConnection().dialect());
    // The spans come from the connection's dialect, so a ";" inside a literal or a comment is
    // never taken as a separator. ended turns true at the first ";" found in code.
    bool ended = false;
    for (const sql::TextSpan& span : spans) {
        // Comments never count, so "SELECT 1; -- note" passes as a single statement.
        if (span.kind == sql::SpanKind::LineComment || span.kind == sql::SpanKind::BlockComment)
            continue;
        const QStringView text = QStringView(sql).mid(span.begin, span.length);
        // Any other span that is not code, such as a literal, is more text: after a ";" it starts
        // a second statement.
        if (span.kind != sql::SpanKind::Code) {
            if (ended)
                return QStringLiteral("O texto tem mais de uma instrução, separadas por \";\": deixe só a consulta.");
            continue;
        }
        // In code, a non-blank character after a ";" starts a second statement. "SELECT 1; SELECT
        // 2" fails at the "S", while a trailing "SELECT 1;" passes.
        for (const QChar c : text) {
            if (c == u';')
                ended = true;
            else if (ended && !c.isSpace())
                return QStringLiteral("O texto tem mais de uma instrução, separadas por \";\": deixe só a consulta.");
        }
    }
    return QString();
}

} // namespace

// Builds the data sets first, then both pages, then wires the buttons. The data sets open later,
// in showEvent, not here.
TF_ModeloDocumentoDetalheSQL::TF_ModeloDocumentoDetalheSQL(data::DataSource* model, QWidget* parent)
    : TCF_Dialog_Form7(parent), m_model(model)
{
    setObjectName(QStringLiteral("F_ModeloDocumentoDetalheSQL"));
    setWindowTitle(QStringLiteral("Detalhes Comando SQL"));
    resize(760, 560);
    setSizeable(); // long statements want room

    // Every set shares the application connection and gets its statement rendered for that
    // connection's dialect. A writable set marks its key field required after each open and
    // applies its updates right after each post or delete. Any reconcile error goes to
    // ShowReconcileDialog, with this dialog as the parent.
    auto makeSet = [this](const char* name, const sql::Statement& statement, const QString& key, bool writes) {
        auto* ds = new data::DataSet(this);
        ds->setObjectName(QLatin1String(name));
        ds->setConnection(&DBXConnection());
        ds->setCommandText(statement.render(DBXConnection().dialect()));
        if (writes) {
            ds->afterOpen = [key](data::DataSet& d) {
                data::SetKeyFields(d, {key});
                d.fieldByName(key).required = true;
            };
            ds->afterPost = [](data::DataSet& d) { d.applyUpdates(-1); };
            ds->afterDelete = [](data::DataSet& d) { d.applyUpdates(-1); };
            ds->onReconcileError = [this](data::DataSet& d, data::UpdateKind kind, const QString& error,
                                          data::ReconcileRecord& record) {
                return ShowReconcileDialog(d, kind, error, record, this);
            };
        }
        return ds;
    };
    CDS_ModeloDocumentoQuery =
        makeSet("CDS_ModeloDocumentoQuery", Q::Q_ModeloDocumentoQuery, QStringLiteral("ID_MODELO_DOCUMENTO_QUERY"), true);
    CDS_ModeloDocumentoParametro = makeSet("CDS_ModeloDocumentoParametro", Q::Q_ModeloDocumentoParametro,
                                           QStringLiteral("ID_MODELO_DOCUMENTO_PARAMETRO"), true);
    // The two lookup sets are read-only, so they get no key and no write handlers.
    CDS_Pesquisa = makeSet("CDS_Pesquisa", Q::Q_Pesquisa, QString(), false);
    CDS_QueryMaster = makeSet("CDS_QueryMaster", Q::Q_QueryMaster, QString(), false);
    // The trial set gets no command here; validaSql sets one before each run.
    cdsTesteSql = new data::DataSet(this);
    cdsTesteSql->setObjectName(QStringLiteral("cdsTesteSql"));
    cdsTesteSql->setConnection(&DBXConnection());
    cdsTesteSql->setPacketRecords(1);
    DS_ModeloDocumentoQuery = new data::DataSource(this);
    DS_ModeloDocumentoQuery->setDataSet(CDS_ModeloDocumentoQuery);
    DS_ModeloDocumentoParametro = new data::DataSource(this);
    DS_ModeloDocumentoParametro->setDataSet(CDS_ModeloDocumentoParametro);
    CDS_ModeloDocumentoQuery->afterInsert = [this](data::DataSet& d) { CDS_ModeloDocumentoQueryAfterInsert(d); };
    CDS_ModeloDocumentoParametro->afterInsert = [this](data::DataSet& d) { CDS_ModeloDocumentoParametroAfterInsert(d); };
    CDS_ModeloDocumentoParametro->afterScroll = [this](data::DataSet&) { CDS_ModeloDocumentoParametroAfterScroll(); };
    // fieldChanged reports a field index, so only a change to PESQUISA_DESCRICAO reaches
    // PESQUISA_DESCRICAOChange.
    connect(CDS_ModeloDocumentoParametro, &data::DataSet::fieldChanged, this, [this](int field) {
        if (field == CDS_ModeloDocumentoParametro->fieldIndex(QStringLiteral("PESQUISA_DESCRICAO")))
            PESQUISA_DESCRICAOChange();
    });

    // Page "C&onsultas".
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto* page1 = new QVBoxLayout(TabSheet1);
    auto* top1 = new QHBoxLayout;
    auto* gridColumn1 = new QVBoxLayout;
    b_Adiciona = ui::sideButton(TabSheet1, "b_Adiciona", QStringLiteral("Incluir Novo Registro"), QStyle::SP_FileIcon);
    b_Exclui = ui::sideButton(TabSheet1, "b_Exclui", QStringLiteral("Excluir Registro"), QStyle::SP_TrashIcon);
    b_ValidaSQL = ui::sideButton(TabSheet1, "b_ValidaSQL", QStringLiteral("Executar Instrução SQL"), QStyle::SP_MediaPlay);
    NovaConsulta = newRowLine(TabSheet1, "NovaConsulta", b_Adiciona);
    cxGrid1 = new ui::DataGrid(TabSheet1);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setProperty(BasicGridProperty, true);
    cxGrid1->setDataSource(DS_ModeloDocumentoQuery);
    // Shows the NOME of the CDS_QueryMaster row whose ID_MODELO_DOCUMENTO_QUERY matches this row's
    // ID_QUERY_MASTER.
    Column master{QStringLiteral("ID_QUERY_MASTER"), QStringLiteral("Consulta Principal")};
    master.kind = Column::Kind::Lookup;
    master.lookup = CDS_QueryMaster;
    master.lookupKey = QStringLiteral("ID_MODELO_DOCUMENTO_QUERY");
    master.lookupDisplay = QStringLiteral("NOME");
    Column search{QStringLiteral("PESQUISA"), QStringLiteral("Pesquisa Parâmetros")};
    search.kind = Column::Kind::Check;
    cxGrid1->setColumns({{QStringLiteral("NOME"), QStringLiteral("Nome")}, search, master});
    gridColumn1->addWidget(NovaConsulta);
    gridColumn1->addWidget(cxGrid1, 1);
    top1->addLayout(gridColumn1, 1);
    auto* buttons1 = new QVBoxLayout;
    for (QToolButton* b : {b_Adiciona, b_Exclui, b_ValidaSQL})
        buttons1->addWidget(b);
    buttons1->addStretch(1);
    top1->addLayout(buttons1);
    page1->addLayout(top1, 2);
    GroupBoxSql = new QGroupBox(QStringLiteral("Comando SQL"), TabSheet1);
    GroupBoxSql->setObjectName(QStringLiteral("GroupBoxSql"));
    auto* sqlLayout = new QVBoxLayout(GroupBoxSql);
    MemoSql = new ui::SqlEditor(GroupBoxSql);
    MemoSql->setObjectName(QStringLiteral("MemoSql"));
    MemoSql->setDataSource(DS_ModeloDocumentoQuery);
    MemoSql->setDataField(QStringLiteral("COMANDO_SQL"));
    // Enter makes a new line in the memo; elsewhere it moves on.
    MemoSql->OnEnter = [this] { setKeyPreview(false); };
    MemoSql->OnExit = [this] { setKeyPreview(true); };
    sqlLayout->addWidget(MemoSql, 3);
    // The result grid stays hidden until a test succeeds, and it is read-only because it only
    // shows trial rows.
    GridTesteSql = new QTableWidget(GroupBoxSql);
    GridTesteSql->setObjectName(QStringLiteral("GridTesteSql"));
    GridTesteSql->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridTesteSql->verticalHeader()->setVisible(false);
    GridTesteSql->hide();
    sqlLayout->addWidget(GridTesteSql, 2);
    page1->addWidget(GroupBoxSql, 3);

    // Page "&Parâmetros".
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto* page2 = new QHBoxLayout(TabSheet2);
    auto* gridColumn2 = new QVBoxLayout;
    B_Adiciona1 = ui::sideButton(TabSheet2, "B_Adiciona1", QStringLiteral("Incluir Novo Registro"), QStyle::SP_FileIcon);
    B_Exclui1 = ui::sideButton(TabSheet2, "B_Exclui1", QStringLiteral("Excluir Registro"), QStyle::SP_TrashIcon);
    NovoParametro = newRowLine(TabSheet2, "NovoParametro", B_Adiciona1);
    cxGrid2 = new ui::DataGrid(TabSheet2);
    cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
    cxGrid2->setProperty(BasicGridProperty, true);
    cxGrid2->setDataSource(DS_ModeloDocumentoParametro);
    Column internal{QStringLiteral("PARAMETRO_INTERNO"), QStringLiteral("Interno")};
    internal.kind = Column::Kind::Check;
    Column kind{QStringLiteral("TIPO"), QStringLiteral("Tipo")};
    kind.kind = Column::Kind::Choice;
    kind.choices = {QStringLiteral("Caracter"), QStringLiteral("Numérico"), QStringLiteral("Data"),
                    QStringLiteral("Lista de Valores")};
    Column lookup{QStringLiteral("PESQUISA_DESCRICAO"), QStringLiteral("Pesquisa")};
    lookup.kind = Column::Kind::Check;
    // Whether this column can be edited depends on the current row, and lookupColumnRule and
    // PESQUISA_DESCRICAOChange switch it.
    Column query{QStringLiteral("ID_MODELO_DOCUMENTO_QUERY"), QStringLiteral("Consulta da Pesquisa"), true};
    query.kind = Column::Kind::Lookup;
    query.lookup = CDS_Pesquisa;
    query.lookupKey = QStringLiteral("ID_MODELO_DOCUMENTO_QUERY");
    query.lookupDisplay = QStringLiteral("NOME");
    cxGrid2->setColumns({{QStringLiteral("ORDEM"), QStringLiteral("Ordem")},
                         {QStringLiteral("NOME"), QStringLiteral("Nome")},
                         internal,
                         kind,
                         {QStringLiteral("LABEL"), QStringLiteral("Etiqueta")},
                         {QStringLiteral("TAMANHO"), QStringLiteral("Comprimento")},
                         {QStringLiteral("VALOR_DEFAULT"), QStringLiteral("Valor Inicial")},
                         lookup,
                         query});
    gridColumn2->addWidget(NovoParametro);
    gridColumn2->addWidget(cxGrid2, 1);
    page2->addLayout(gridColumn2, 1);
    auto* buttons2 = new QVBoxLayout;
    buttons2->addWidget(B_Adiciona1);
    buttons2->addWidget(B_Exclui1);
    buttons2->addStretch(1);
    page2->addLayout(buttons2);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("C&onsultas"));
    PageControl1->addTab(TabSheet2, QStringLiteral("&Parâmetros"));
    body()->addWidget(PageControl1, 1);
    // PageControl1Change rethrows a failed post, so the error is shown here after the tab has been
    // moved back.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        try {
            PageControl1Change();
        } catch (const std::exception& e) {
            ui::showException(this, QString::fromUtf8(e.what()));
        }
    });

    ModeloDocumentoQueryDataControl = new TzkDataControl(this);
    ModeloDocumentoQueryDataControl->setObjectName(QStringLiteral("ModeloDocumentoQueryDataControl"));
    ModeloDocumentoQueryDataControl->setMainTable(CDS_ModeloDocumentoQuery);
    // The add buttons only move focus into their grid's first cell; the data controls take them
    // over as post-insert buttons.
    ui::ControlEvents::of(b_Adiciona).OnClick = [this](QObject*) { cxGrid1->focusFirstCell(); };
    ModeloDocumentoQueryDataControl->setButtonDelete(b_Exclui);
    ModeloDocumentoQueryDataControl->setButtonPostInsert(b_Adiciona);
    zkDataControl1 = new TzkDataControl(this);
    zkDataControl1->setObjectName(QStringLiteral("zkDataControl1"));
    zkDataControl1->setMainTable(CDS_ModeloDocumentoParametro);
    ui::ControlEvents::of(B_Adiciona1).OnClick = [this](QObject*) { cxGrid2->focusFirstCell(); };
    zkDataControl1->setButtonDelete(B_Exclui1);
    zkDataControl1->setButtonPostInsert(B_Adiciona1);
    ui::ControlEvents::of(b_ValidaSQL).OnClick = [this](QObject*) { b_ValidaSQLClick(); };
    ui::ControlEvents::of(B_OK).OnClick = [this](QObject*) { B_OKClick(); };
    FormCreate();
}

void TF_ModeloDocumentoDetalheSQL::FormCreate()
{
    const ui::GridStyleSheet style = ui::GridStyleSheet::windowsStandard();
    style.applyTo(cxGrid1);
    style.applyTo(cxGrid2);
}

void TF_ModeloDocumentoDetalheSQL::showEvent(QShowEvent* event)
{
    TCF_Dialog_Form7::showEvent(event);
    // A show that comes from the window system, such as restoring from minimised, does not reload
    // the data; only a show started by the program does.
    if (event->spontaneous())
        return;
    LoadOrClose({CDS_ModeloDocumentoQuery, CDS_ModeloDocumentoParametro, CDS_Pesquisa, CDS_QueryMaster},
                [this] { FormShow(); });
}

// Every reopen and every new row needs the current model. With no data source, or a closed or
// empty one, this throws and the caller's operation stops.
double TF_ModeloDocumentoDetalheSQL::modelKey() const
{
    data::DataSet* ds = m_model ? m_model->dataSet() : nullptr;
    if (!ds || !ds->active() || ds->isEmpty())
        throw std::runtime_error("Nenhum modelo está selecionado.");
    return ds->value(QStringLiteral("ID_MODELO_DOCUMENTO")).toDouble();
}

// Closing first lets the new model id be bound before the set opens again.
void TF_ModeloDocumentoDetalheSQL::reopen(data::DataSet& ds)
{
    ds.close();
    ds.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(modelKey());
    ds.open();
}

// After the reopen, the current parameter row has changed, so the read-only rule for the lookup
// column is applied again.
void TF_ModeloDocumentoDetalheSQL::FormShow()
{
    for (data::DataSet* ds : {CDS_ModeloDocumentoQuery, CDS_ModeloDocumentoParametro, CDS_Pesquisa, CDS_QueryMaster})
        reopen(*ds);
    PageControl1->setCurrentWidget(TabSheet1);
    lookupColumnRule();
}

// A new query gets its id from the sequence and belongs to the current model. PESQUISA 0 makes it
// a production query rather than a search one.
void TF_ModeloDocumentoDetalheSQL::CDS_ModeloDocumentoQueryAfterInsert(data::DataSet& dataSet)
{
    dataSet.setValue(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY"),
                     NextSequenceValue(QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO_QUERY")));
    dataSet.setValue(QStringLiteral("ID_MODELO_DOCUMENTO"), modelKey());
    dataSet.setValue(QStringLiteral("PESQUISA"), 0);
}

// New parameters start as neither internal nor search parameters, with a length of 50.
void TF_ModeloDocumentoDetalheSQL::CDS_ModeloDocumentoParametroAfterInsert(data::DataSet& dataSet)
{
    dataSet.setValue(QStringLiteral("ID_MODELO_DOCUMENTO_PARAMETRO"),
                     NextSequenceValue(QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO_PARAMETRO")));
    dataSet.setValue(QStringLiteral("ID_MODELO_DOCUMENTO"), modelKey());
    dataSet.setValue(QStringLiteral("PARAMETRO_INTERNO"), 0);
    dataSet.setValue(QStringLiteral("PESQUISA_DESCRICAO"), 0);
    dataSet.setValue(QStringLiteral("TAMANHO"), 50);
}

// The query column can be edited only when a current parameter row exists and its
// PESQUISA_DESCRICAO is 1. A closed or empty set leaves the column read-only.
void TF_ModeloDocumentoDetalheSQL::lookupColumnRule()
{
    data::DataSet& p = *CDS_ModeloDocumentoParametro;
    const bool linked = p.active() && !p.isEmpty() && p.value(QStringLiteral("PESQUISA_DESCRICAO")).toInt() == 1;
    cxGrid2->tableModel()->setColumnReadOnly(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY"), !linked);
}

void TF_ModeloDocumentoDetalheSQL::CDS_ModeloDocumentoParametroAfterScroll()
{
    lookupColumnRule();
}

// Unchecking locks the column and clears any linked query. The null test avoids writing a value
// that is already empty. Checking puts a browsing row into edit mode, so the user can pick a query
// at once.
void TF_ModeloDocumentoDetalheSQL::PESQUISA_DESCRICAOChange()
{
    data::DataSet& p = *CDS_ModeloDocumentoParametro;
    if (p.value(QStringLiteral("PESQUISA_DESCRICAO")).toInt() != 1) {
        cxGrid2->tableModel()->setColumnReadOnly(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY"), true);
        if (!p.value(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY")).isNull())
            p.setValue(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY"), QVariant());
    } else {
        if (p.state() == data::DataSet::State::Browse)
            p.edit();
        cxGrid2->tableModel()->setColumnReadOnly(QStringLiteral("ID_MODELO_DOCUMENTO_QUERY"), false);
    }
}

void TF_ModeloDocumentoDetalheSQL::PageControl1Change()
{
    // Only a move onto the parameters page does any work.
    if (PageControl1->currentWidget() != TabSheet2)
        return;
    // The query being typed is saved before its parameters are edited; one that cannot be
    // saved keeps the user on its page.
    data::DataSet& q = *CDS_ModeloDocumentoQuery;
    if (q.active() && q.editing()) {
        try {
            MemoSql->UpdateRecord();
            q.post();
        } catch (...) {
            // The blocker keeps the move back to the first page from re-entering this handler. The
            // rethrow reaches the currentChanged handler, which shows the error.
            const QSignalBlocker still(PageControl1);
            PageControl1->setCurrentWidget(TabSheet1);
            throw;
        }
    }
    // Reloads the search lookup after the query was posted and applied, then refreshes the
    // read-only rule. The viewport is repainted so the column's new state is seen.
    reopen(*CDS_Pesquisa);
    lookupColumnRule();
    cxGrid2->viewport()->update();
}

// The trial state is cleared first, so TrialMissingParams, TrialColumns and TrialRows always
// describe this call only, and stay empty when notTried refuses the text without running it.
bool TF_ModeloDocumentoDetalheSQL::validaSql(const QString& sql, QString* error)
{
    cdsTesteSql->close();
    TrialMissingParams.clear();
    TrialColumns.clear();
    TrialRows.clear();
    if (const QString why = notTried(sql); !why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    try {
        cdsTesteSql->setCommandText(sql);
        // Each parameter of the statement gets a trial value from the parameter rows. A name with
        // no row is collected and warned about one by one, and the run still goes ahead.
        for (data::Param& param : cdsTesteSql->params()) {
            if (!SetTrialValue(param, *CDS_ModeloDocumentoParametro, 1.0)) {
                TrialMissingParams << param.name();
                ui::dialogs().message(this, ui::WarningCaption,
                                      QStringLiteral("O Parâmetro ") + param.name()
                                          + QStringLiteral(" não foi encontrado no cadastro."),
                                      ui::Icon::Error, ui::Ok, ui::Ok);
            }
        }
        // Nothing a trial runs is kept; its first rows are kept to be shown.
        try {
            RunReadOnly([this] {
                cdsTesteSql->open();
                for (const data::Field& f : cdsTesteSql->fields())
                    TrialColumns << f.name;
                // At most TrialRowLimit rows are kept, each as the display text of every column,
                // in field order.
                for (cdsTesteSql->first(); !cdsTesteSql->eof() && TrialRows.size() < TrialRowLimit; cdsTesteSql->next()) {
                    QStringList row;
                    for (int i = 0; i < TrialColumns.size(); ++i)
                        row << data::displayText(cdsTesteSql->value(i));
                    TrialRows << row;
                }
            });
        } catch (...) {
            cdsTesteSql->close();
            throw;
        }
        cdsTesteSql->close();
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

// Tests the memo's text as typed, so a query can be tried before it is saved.
void TF_ModeloDocumentoDetalheSQL::b_ValidaSQLClick()
{
    QString error;
    bool ok = validaSql(MemoSql->text(), &error);
    // A parameter without its row runs empty here and fails when the model is produced.
    if (ok && !TrialMissingParams.isEmpty()) {
        ok = false;
        error = QStringLiteral("Sem cadastro na página \"Parâmetros\": %1. Cadastre-os (ou corrija os nomes) e teste de "
                               "novo.")
                    .arg(TrialMissingParams.join(QStringLiteral(", ")));
    }
    // The grid shows only on success, sized from the trial: for example, 2 columns and 3 kept rows
    // give a grid of 2 columns by 3 rows.
    GridTesteSql->setVisible(ok);
    if (ok) {
        GridTesteSql->clear();
        GridTesteSql->setColumnCount(int(TrialColumns.size()));
        GridTesteSql->setHorizontalHeaderLabels(TrialColumns);
        GridTesteSql->setRowCount(int(TrialRows.size()));
        for (int r = 0; r < TrialRows.size(); ++r) {
            for (int c = 0; c < TrialRows[r].size(); ++c)
                GridTesteSql->setItem(r, c, new QTableWidgetItem(TrialRows[r][c]));
        }
        GridTesteSql->resizeColumnsToContents();
        ui::dialogs().message(this, ui::WarningCaption, QStringLiteral("Comando correto!"), ui::Icon::Information,
                              ui::Ok, ui::Ok);
    } else {
        ui::dialogs().detailed(this, ui::WarningCaption, QStringLiteral("Sql com erro na estrutura!"), error,
                               ui::Icon::Error);
    }
}

// A failing post or apply throws out of this method before accept(), so the dialog stays open.
void TF_ModeloDocumentoDetalheSQL::B_OKClick()
{
    // Pending edits are posted, then any remaining updates are applied, for queries first and then
    // parameters.
    for (data::DataSet* ds : {CDS_ModeloDocumentoQuery, CDS_ModeloDocumentoParametro}) {
        if (ds->active() && ds->editing())
            ds->post();
        if (ds->active())
            ds->applyUpdates(-1);
    }
    accept();
}

// Before the dialog closes, every query stored on the server is tried again. The dialog stays open
// at the first one that fails, with its name in the message.
bool TF_ModeloDocumentoDetalheSQL::FormCloseCheck()
{
    // A window that did not load its model has nothing of it to check.
    if (!loaded())
        return true;
    // name holds the query being tried, so the catch below can name it. It is empty when the
    // failure comes before the loop.
    QString name;
    QString error;
    try {
        const data::DataSet& p = *CDS_ModeloDocumentoParametro;
        bool ok = false;
        const double key = p.active() && !p.isEmpty() ? p.value(QStringLiteral("ID_MODELO_DOCUMENTO")).toDouble(&ok) : 0;
        QList<std::pair<QString, QString>> queries;
        {
            sql::Query q(DBXConnection(), Q::FormClose);
            q.bind(QStringLiteral("ID_MODELO_DOCUMENTO"), ok ? key : 0.0);
            q.exec();
            while (q.next())
                queries.append({q.value(0).toString(), q.value(1).toString()});
        }
        for (const auto& [queryName, text] : queries) {
            name = queryName;
            // Only the result counts here: a parameter with no row is warned about inside
            // validaSql but does not stop the close.
            if (!validaSql(text, &error)) {
                ui::dialogs().detailed(this, ui::WarningCaption,
                                       QStringLiteral("Comando ") + name + QStringLiteral(" com erro."), error,
                                       ui::Icon::Error);
                return false;
            }
        }
    } catch (const std::exception& e) {
        ui::dialogs().detailed(this, ui::WarningCaption, QStringLiteral("Comando ") + name + QStringLiteral(" com erro."),
                               QString::fromUtf8(e.what()), ui::Icon::Error);
        return false;
    }
    return true;
}

// Returns true when nothing is left half-typed or the user chose to save or drop it. Returns false
// when the user cancels or a post fails.
bool TF_ModeloDocumentoDetalheSQL::SavePendingRows()
{
    QList<data::DataSet*> pending;
    try {
        // Pushes the memo's text into the record first, so a change typed only in the memo also
        // counts as pending. An AbortError from this step is ignored.
        MemoSql->UpdateRecord();
    } catch (const data::AbortError&) {
    }
    for (data::DataSet* ds : {CDS_ModeloDocumentoQuery, CDS_ModeloDocumentoParametro}) {
        if (ds->active() && ds->editing())
            pending << ds;
    }
    if (pending.isEmpty())
        return true;
    // Yes posts every pending set, No cancels them, and Cancel or any other answer keeps the
    // dialog open. An AbortError from a post keeps it open without a message; any other error is
    // shown.
    switch (ui::ask(this, QStringLiteral("Deseja gravar os dados alterados ?"), ui::Yes | ui::No | ui::Cancel, ui::Yes)) {
    case ui::Yes:
        try {
            for (data::DataSet* ds : pending)
                ds->post();
        } catch (const data::AbortError&) {
            return false;
        } catch (const std::exception& e) {
            ui::showException(this, QString::fromUtf8(e.what()));
            return false;
        }
        return true;
    case ui::No:
        for (data::DataSet* ds : pending)
            ds->cancel();
        return true;
    default:
        return false;
    }
}

// A done() that arrives while the checks are running is ignored. The checks show dialogs, and the
// guard keeps them from nesting.
void TF_ModeloDocumentoDetalheSQL::done(int result)
{
    if (m_checking)
        return;
    m_checking = true;
    // "&OK" has saved everything; Cancel, Escape and the close box ask about what is typed.
    const bool closes = (result == Accepted || !loaded() || SavePendingRows()) && FormCloseCheck();
    m_checking = false;
    if (closes)
        TCF_Dialog_Form7::done(result);
}
