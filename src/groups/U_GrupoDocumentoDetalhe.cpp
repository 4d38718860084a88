/*
 * Edits one document group: its description comes from the list window's current record, while its
 * folders and member users live in two child data sets shown on two tabs. Both child sets share
 * one pattern: a new row takes its key from its own sequence and the group's key, posting a row
 * first writes any pending change to the group, and each posted row is applied to the database at
 * once. The add buttons and the grid context menus reach the same actions, and FormShow re-reads
 * both child sets for the current group and limits naming and creation to administrators.
 */
#include "U_GrupoDocumentoDetalhe.h"

#include "U_GrupoDocumentoDetalhe_sql.h"
#include "components/C_PesquisaGlobal7.h"
#include "db/Rotinas.h"
#include "framework/UReconcilie.h"
#include "framework/zkDataControl.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBText.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/SideButton.h"
#include "platform/ui/GridStyleSheet.h"
#include "platform/ui/ControlEvents.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace Q = U_GrupoDocumentoDetalhe_sql;

namespace {

QAction* menuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setShortcut(key);
    // With this context the shortcut fires only while focus is inside the widget the action is
    // added to, so Ctrl+Insert on the folder grid does not reach the users grid.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return a;
}

// The menu items act through their buttons, and only while those are enabled.
void clickIfEnabled(QToolButton* button)
{
    if (button->isEnabled())
        button->click();
}

// A page: the grid and, at its right, the add and delete buttons.
QWidget* page(QWidget* grid, QToolButton* add, QToolButton* remove)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(4, 4, 4, 4);
    // The grid takes all spare width; the buttons stack at the top of the right column.
    row->addWidget(grid, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    row->addLayout(buttons);
    // The grid and buttons end up children of the page, so they are deleted with it.
    grid->setParent(w);
    add->setParent(w);
    remove->setParent(w);
    return w;
}

} // namespace

TF_GrupoDocumentoDetalhe::TF_GrupoDocumentoDetalhe(data::DataSource* group, QWidget* parent)
    : TCF_DetailGrid7(parent), m_group(group)
{
    setObjectName(QStringLiteral("F_GrupoDocumentoDetalhe"));
    setWindowTitle(QStringLiteral("Detalhes Grupos de Documento"));
    resize(480, 400);

    // The group's own record.
    auto* header = new QGridLayout;
    header->setContentsMargins(4, 4, 4, 8);
    header->addWidget(new QLabel(QStringLiteral("Código"), this), 0, 0);
    header->addWidget(new QLabel(QStringLiteral("Descrição"), this), 0, 1);
    DBTextID_GRUPO_DOCUMENTO = new ui::DBText(this);
    DBTextID_GRUPO_DOCUMENTO->setObjectName(QStringLiteral("DBTextID_GRUPO_DOCUMENTO"));
    DBTextID_GRUPO_DOCUMENTO->setFrameShape(QFrame::Panel);
    DBTextID_GRUPO_DOCUMENTO->setFrameShadow(QFrame::Sunken);
    DBTextID_GRUPO_DOCUMENTO->setMinimumWidth(70);
    DBTextID_GRUPO_DOCUMENTO->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Both header controls bind to the list window's data source, so they show and edit the same
    // record as the list.
    DBTextID_GRUPO_DOCUMENTO->setDataSource(group);
    DBTextID_GRUPO_DOCUMENTO->setDataField(QStringLiteral("ID_GRUPO_DOCUMENTO"));
    header->addWidget(DBTextID_GRUPO_DOCUMENTO, 1, 0);
    DBEditDESCRICAO = new ui::DBEdit(this);
    DBEditDESCRICAO->setObjectName(QStringLiteral("DBEditDESCRICAO"));
    // Descriptions are kept upper-case and at most 40 characters long.
    DBEditDESCRICAO->setUpperCase(true);
    DBEditDESCRICAO->setMaxLength(40);
    DBEditDESCRICAO->setDataSource(group);
    DBEditDESCRICAO->setDataField(QStringLiteral("DESCRICAO"));
    header->addWidget(DBEditDESCRICAO, 1, 1);
    header->setColumnStretch(1, 1);
    body()->addLayout(header);

    // A child data set keyed by its own sequence field, written row by row, and its grid.
    auto childSet = [this](const char* dataSetName, const char* sourceName, const sql::Statement& statement,
                           const QString& keyField) {
        auto* ds = new data::DataSet(this);
        ds->setObjectName(QLatin1String(dataSetName));
        ds->setConnection(&DBXConnection());
        ds->setCommandText(statement.render(DBXConnection().dialect()));
        // A failed row write opens the reconcile dialog, and its answer is returned to the data
        // set.
        ds->onReconcileError = [this](data::DataSet& d, data::UpdateKind kind, const QString& error,
                                      data::ReconcileRecord& record) {
            return ShowReconcileDialog(d, kind, error, record, this);
        };
        // Both child sets share these two handlers: the group goes first, then the row itself.
        ds->beforePost = [this](data::DataSet& d) { ChildBeforePost(d); };
        ds->afterPost = [this](data::DataSet& d) { ChildAfterPost(d); };
        // Each open marks the child's own sequence field as its key and makes it required.
        ds->afterOpen = [keyField](data::DataSet& d) {
            data::SetKeyFields(d, {keyField});
            d.fieldByName(keyField).required = true;
        };
        auto* source = new data::DataSource(this);
        source->setObjectName(QLatin1String(sourceName));
        source->setDataSet(ds);
        return std::make_pair(ds, source);
    };
    auto childGrid = [](const char* name, data::DataSource* source, const QList<data::TableModel::Column>& columns) {
        // Created without a parent; page() later makes it a child of its tab.
        auto* grid = new ui::DataGrid;
        grid->setObjectName(QLatin1String(name));
        grid->setProperty(BasicGridProperty, true);
        grid->setDataSource(source);
        grid->setColumns(columns);
        return grid;
    };

    // Folders.
    std::tie(CDS_GrupoDocumentoPasta, DS_GrupoDocumentoPasta) =
        childSet("CDS_GrupoDocumentoPasta", "DS_GrupoDocumentoPasta", Q::Q_GrupoDocumentoPasta,
                 QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"));
    CDS_GrupoDocumentoPasta->afterInsert = [this](data::DataSet& ds) { CDS_GrupoDocumentoPastaAfterInsert(ds); };
    cxGrid1 = childGrid("cxGrid1", DS_GrupoDocumentoPasta,
                        {{QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"), QStringLiteral("Código"), true},
                         {QStringLiteral("DESCRICAO"), QStringLiteral("Descrição")}});
    b_adiciona = ui::sideButton(this, "b_adiciona", QStringLiteral("Incluir Novo Registro"), QStyle::SP_FileIcon);
    b_exclui = ui::sideButton(this, "b_exclui", QStringLiteral("Excluir Registro"), QStyle::SP_TrashIcon);
    TabSheet1 = page(cxGrid1, b_adiciona, b_exclui);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Adiciona = menuItem(PopupMenu1, "Adiciona", QStringLiteral("&Adiciona"), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    Modifica1 = menuItem(PopupMenu1, "Modifica1", QStringLiteral("&Modifica"), QKeySequence(Qt::CTRL | Qt::Key_Return));
    Exclui1 = menuItem(PopupMenu1, "Exclui1", QStringLiteral("&Exclui"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // There is no modify action on this grid: the item stays hidden and disabled, and only add and
    // delete are attached.
    Modifica1->setVisible(false);
    Modifica1->setEnabled(false);
    cxGrid1->addActions({Adiciona, Exclui1});
    connect(Adiciona, &QAction::triggered, this, [this] { AdicionaClick(); });
    connect(Exclui1, &QAction::triggered, this, [this] { Exclui1Click(); });

    // Users.
    std::tie(CDS_GrupoDocumentoUsuario, DS_GrupoDocumentoUsuario) =
        childSet("CDS_GrupoDocumentoUsuario", "DS_GrupoDocumentoUsuario", Q::Q_GrupoDocumentoUsuario,
                 QStringLiteral("ID_GRUPO_DOCUMENTO_USUARIO"));
    CDS_GrupoDocumentoUsuario->afterInsert = [this](data::DataSet& ds) { CDS_GrupoDocumentoUsuarioAfterInsert(ds); };
    cxGrid2 = childGrid("cxGrid2", DS_GrupoDocumentoUsuario, {{QStringLiteral("USUARIO"), QStringLiteral("Usuário"), true}});
    b_adicionausuario =
        ui::sideButton(this, "b_adicionausuario", QStringLiteral("Incluir Novo Registro"), QStyle::SP_FileIcon);
    b_excluiusuario = ui::sideButton(this, "b_excluiusuario", QStringLiteral("Excluir Registro"), QStyle::SP_TrashIcon);
    TabSheet2 = page(cxGrid2, b_adicionausuario, b_excluiusuario);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    // The users page reuses the base window's child menu actions and Child_PopupMenu instead of
    // creating new ones.
    MenuItem1 = mnuAdiciona;
    MenuItem2 = mnuModifica;
    MenuItem3 = mnuChildExclui;
    for (QAction* a : {MenuItem1, MenuItem2, MenuItem3})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    MenuItem2->setVisible(false);
    MenuItem2->setEnabled(false);
    cxGrid2->addActions({MenuItem1, MenuItem3});
    connect(MenuItem1, &QAction::triggered, this, [this] { MenuItem1Click(); });
    connect(MenuItem3, &QAction::triggered, this, [this] { MenuItem3Click(); });

    for (auto [grid, menu] : {std::pair<ui::DataGrid*, QMenu*>{cxGrid1, PopupMenu1}, {cxGrid2, Child_PopupMenu}}) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this,
                [grid, menu](const QPoint& at) { menu->popup(grid->viewport()->mapToGlobal(at)); });
    }

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("&Pastas"));
    PageControl1->addTab(TabSheet2, QStringLiteral("&Usuários"));
    body()->addWidget(PageControl1, 1);

    GrupoDocumentoPasta_DataControl = new TzkDataControl(this);
    GrupoDocumentoPasta_DataControl->setObjectName(QStringLiteral("GrupoDocumentoPasta_DataControl"));
    GrupoDocumentoPasta_DataControl->setMainTable(CDS_GrupoDocumentoPasta);
    // The add button's click runs b_adicionaClick; the data control is also given it as its
    // post-insert button.
    ui::ControlEvents::of(b_adiciona).OnClick = [this](QObject*) { b_adicionaClick(); };
    GrupoDocumentoPasta_DataControl->setButtonDelete(b_exclui);
    GrupoDocumentoPasta_DataControl->setButtonPostInsert(b_adiciona);

    zkDataControl2 = new TzkDataControl(this);
    zkDataControl2->setObjectName(QStringLiteral("zkDataControl2"));
    zkDataControl2->setMainTable(CDS_GrupoDocumentoUsuario);
    ui::ControlEvents::of(b_adicionausuario).OnClick = [this](QObject*) { b_adicionausuarioClick(); };
    zkDataControl2->setButtonDelete(b_excluiusuario);
    zkDataControl2->setButtonPostInsert(b_adicionausuario);

    ui::ControlEvents::of(B_Grava).OnClick = [this](QObject*) { B_GravaClick(); };
    FormCreate();
}

void TF_GrupoDocumentoDetalhe::FormCreate()
{
    const ui::GridStyleSheet style = ui::GridStyleSheet::windowsStandard();
    style.applyTo(cxGrid1);
    style.applyTo(cxGrid2);
}

data::DataSet& TF_GrupoDocumentoDetalhe::group() const
{
    // Throws when there is no source or it holds no data set, so every caller either gets the
    // list's data set or stops.
    data::DataSet* ds = m_group ? m_group->dataSet() : nullptr;
    if (!ds)
        throw std::runtime_error("A janela de grupos não está aberta.");
    return *ds;
}

QString TF_GrupoDocumentoDetalhe::groupKeyText() const
{
    bool ok = false;
    const double key = group().value(QStringLiteral("ID_GRUPO_DOCUMENTO")).toDouble(&ok);
    // The key is written into SQL text, so only whole numbers pass: 42.0 gives "42", while 42.5, a
    // non-number, infinity or anything beyond 1e15 in size throws. Below 1e15 a double holds every
    // integer exactly, so the qint64 cast changes nothing.
    if (!ok || !std::isfinite(key) || key != std::floor(key) || std::fabs(key) > 1e15)
        throw std::runtime_error("O grupo não tem um código válido. Feche a janela e abra o grupo de novo.");
    return QString::number(qint64(key));
}

void TF_GrupoDocumentoDetalhe::reopen(data::DataSet& child)
{
    // The parameter is set while the set is closed, and open runs the query with the group's
    // current key.
    child.close();
    child.params().byName(QStringLiteral("ID_GRUPO_DOCUMENTO")).setValue(group().value(QStringLiteral("ID_GRUPO_DOCUMENTO")));
    child.open();
}

void TF_GrupoDocumentoDetalhe::FormShow(QObject*)
{
    // A group is the administrators' to name and to create.
    bool administrator = false;
    // If the role lookup throws, the user is treated as a non-administrator.
    try {
        administrator = UserHasRole(QStringLiteral("ZEKTA_ADMIN"));
    } catch (const std::exception&) {
    }
    DBEditDESCRICAO->setReadOnly(!administrator);
    // Only the description and the creation of a new group are tied to the role here; the folder
    // and user buttons are left as they are.
    B_Novo->setEnabled(administrator);
    mnuNovo->setEnabled(administrator);
    // Folders and members of another group never stay on screen.
    if (LoadOrClose({CDS_GrupoDocumentoPasta, CDS_GrupoDocumentoUsuario}, [this] {
            // Both child sets are re-read with the current group's key; the first tab is selected
            // only when LoadOrClose returns true.
            reopen(*CDS_GrupoDocumentoPasta);
            reopen(*CDS_GrupoDocumentoUsuario);
        }))
        PageControl1->setCurrentWidget(TabSheet1);
}

void TF_GrupoDocumentoDetalhe::CDS_GrupoDocumentoPastaAfterInsert(data::DataSet& dataSet)
{
    // Besides its own sequence key, every new folder copies the group's key, so it belongs to the
    // record the list shows; group() throws when the list's data set is gone.
    dataSet.setValue(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"),
                     NextSequenceValue(QStringLiteral("ZEKTA.SQ_GRUPO_DOCUMENTO_PASTA")));
    dataSet.setValue(QStringLiteral("ID_GRUPO_DOCUMENTO"), group().value(QStringLiteral("ID_GRUPO_DOCUMENTO")));
}

void TF_GrupoDocumentoDetalhe::CDS_GrupoDocumentoUsuarioAfterInsert(data::DataSet& dataSet)
{
    dataSet.setValue(QStringLiteral("ID_GRUPO_DOCUMENTO_USUARIO"),
                     NextSequenceValue(QStringLiteral("ZEKTA.SQ_GRUPO_DOCUMENTO_USUARIO")));
    dataSet.setValue(QStringLiteral("ID_GRUPO_DOCUMENTO"), group().value(QStringLiteral("ID_GRUPO_DOCUMENTO")));
}

void TF_GrupoDocumentoDetalhe::ChildBeforePost(data::DataSet&)
{
    // The group reaches the database before its first folder or user.
    data::DataSet& g = group();
    // A group still in insert or edit is posted and applied before the child row, so a new group
    // exists in the database before any row that carries its key.
    if (g.editing()) {
        g.post();
        g.applyUpdates(1);
    }
}

void TF_GrupoDocumentoDetalhe::ChildAfterPost(data::DataSet& dataSet)
{
    // Applying right after every post means no child row waits for a later save.
    dataSet.applyUpdates(1);
}

void TF_GrupoDocumentoDetalhe::B_GravaClick()
{
    // The editor's text goes into the data set first; only the folder set is posted here, as user
    // rows are posted where they are chosen.
    cxGrid1->commitEditor();
    if (CDS_GrupoDocumentoPasta->editing())
        CDS_GrupoDocumentoPasta->post();
}

bool TF_GrupoDocumentoDetalhe::hasPendingRows() const
{
    // An open cell editor counts as pending even before its text reaches the data set; closed sets
    // are skipped before their state is asked.
    return cxGrid1->editorOpen() || cxGrid2->editorOpen()
        || (CDS_GrupoDocumentoPasta->active() && CDS_GrupoDocumentoPasta->editing())
        || (CDS_GrupoDocumentoUsuario->active() && CDS_GrupoDocumentoUsuario->editing());
}

void TF_GrupoDocumentoDetalhe::savePendingRows()
{
    // Editors are committed before the posts so that typed text is part of the row; each post then
    // runs ChildBeforePost and ChildAfterPost.
    cxGrid1->commitEditor();
    cxGrid2->commitEditor();
    for (data::DataSet* child : {CDS_GrupoDocumentoPasta, CDS_GrupoDocumentoUsuario}) {
        if (child->active() && child->editing())
            child->post();
    }
}

void TF_GrupoDocumentoDetalhe::discardPendingRows()
{
    // Editors are cancelled first, so their text is not pushed into a row that is about to be
    // cancelled.
    cxGrid1->cancelEditor();
    cxGrid2->cancelEditor();
    for (data::DataSet* child : {CDS_GrupoDocumentoPasta, CDS_GrupoDocumentoUsuario}) {
        if (child->active() && child->editing())
            child->cancel();
    }
}

void TF_GrupoDocumentoDetalhe::b_adicionaClick()
{
    // Only brings the folder page forward and focuses the first cell; this method inserts no row
    // itself.
    PageControl1->setCurrentWidget(TabSheet1);
    cxGrid1->focusFirstCell();
}

void TF_GrupoDocumentoDetalhe::b_adicionausuarioClick()
{
    data::DataSet& users = *CDS_GrupoDocumentoUsuario;
    // groupKeyText throws on a bad key before any search window opens.
    const QString statement = Q::UsuariosForaDoGrupo.render(DBXConnection().dialect(), {groupKeyText()});
    std::unique_ptr<TF_PesquisaGlobal7> own;
    // The shared search window is used when it exists; otherwise a private one lives until this
    // method returns.
    TF_PesquisaGlobal7* search = F_PesquisaGlobal7;
    if (!search) {
        own = std::make_unique<TF_PesquisaGlobal7>(this);
        search = own.get();
    }
    const QVariant chosen = search->Open(statement, 1, 1, 3, true);
    // Covers a cancelled search (null) as well as a blank choice.
    if (chosen.isNull() || chosen.toString().trimmed().isEmpty()) {
        // No member without a name: the new row goes.
        if (users.state() == data::DataSet::State::Insert)
            users.cancel();
        return;
    }
    // Reuses a row already in insert or edit; otherwise starts one, which the after-insert handler
    // keys and ties to the group.
    if (!users.editing())
        users.insert();
    users.setValue(QStringLiteral("USUARIO"), chosen.toString());
    // The post triggers ChildBeforePost, saving a pending group first, and ChildAfterPost, writing
    // the member at once.
    users.post();
}

void TF_GrupoDocumentoDetalhe::AdicionaClick()
{
    clickIfEnabled(b_adiciona);
}

void TF_GrupoDocumentoDetalhe::Exclui1Click()
{
    clickIfEnabled(b_exclui);
}

void TF_GrupoDocumentoDetalhe::MenuItem1Click()
{
    clickIfEnabled(b_adicionausuario);
}

void TF_GrupoDocumentoDetalhe::MenuItem3Click()
{
    clickIfEnabled(b_excluiusuario);
}
