/*
 * Edits the list's current document model: description, type, folder with a lookup, and the model
 * content kept in the MODELO column of the same row. A document-type model holds an attached file,
 * which is written to a private temporary file and edited in the Arquivo palette while this
 * window's controls are disabled; a report-type model holds a layout, read and written through
 * ppCDS_Reports and edited in a modal designer. SaveFirst posts and applies pending edits before
 * the file, the designer or the query editor opens, so each works on what the database holds.
 */
#include "U_ModeloDocumentoDetalhe.h"

#include "U_ModeloDocumentoDetalheArquivo.h"
#include "U_ModeloDocumentoDetalheSQL.h"
#include "U_ModeloDocumentoDetalhe_sql.h"
#include "components/zkPesquisa.h"
#include "db/Rotinas.h"
#include "framework/U_Preview7.h"
#include "office/Automation.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/files/PrivateFiles.h"
#include "platform/report/Layout.h"
#include "platform/report/Pipeline.h"
#include "platform/report/Report.h"
#include "platform/report/designer/DesignDocument.h"
#include "platform/report/designer/Designer.h"
#include "production/U_ImprimeDocumento_Query.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBText.h"
#include "platform/ui/Dialogs.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

namespace {

ui::DBText* boldText(QWidget* parent, const char* name, data::DataSource* source, const QString& field)
{
    auto* t = new ui::DBText(parent);
    t->setObjectName(QLatin1String(name));
    QFont f = t->font();
    f.setBold(true);
    t->setFont(f);
    QPalette p = t->palette();
    // Bold navy text for values shown but not typed.
    p.setColor(QPalette::WindowText, QColor(0, 0, 128));
    t->setPalette(p);
    t->setDataSource(source);
    t->setDataField(field);
    return t;
}

} // namespace

TF_ModeloDocumentoDetalhe::TF_ModeloDocumentoDetalhe(data::DataSource* model, QWidget* parent,
                                                     office::AutomationRegistry* registry)
    : TCF_DetailGrid7(parent), m_model(model), m_registry(registry ? *registry : office::registry())
{
    setObjectName(QStringLiteral("F_ModeloDocumentoDetalhe"));
    setWindowTitle(QStringLiteral("Detalhes do Modelo Documento"));
    resize(500, 330);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(8);
    grid->addWidget(new QLabel(QStringLiteral("Código"), this), 0, 0);
    DBText1 = boldText(this, "DBText1", model, QStringLiteral("ID_MODELO_DOCUMENTO"));
    grid->addWidget(DBText1, 0, 1, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("Descrição"), this), 1, 0);
    DBEditDESCRICAO = new ui::DBEdit(this);
    DBEditDESCRICAO->setObjectName(QStringLiteral("DBEditDESCRICAO"));
    DBEditDESCRICAO->setUpperCase(true);
    DBEditDESCRICAO->setMaxLength(40);
    DBEditDESCRICAO->setDataSource(model);
    DBEditDESCRICAO->setDataField(QStringLiteral("DESCRICAO"));
    grid->addWidget(DBEditDESCRICAO, 1, 1, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("Tipo"), this), 2, 0);
    cxDBRadioGroupTIPO = new QGroupBox(this);
    cxDBRadioGroupTIPO->setObjectName(QStringLiteral("cxDBRadioGroupTIPO"));
    auto* types = new QHBoxLayout(cxDBRadioGroupTIPO);
    types->setContentsMargins(6, 2, 6, 2);
    rbDocumento = new QRadioButton(QStringLiteral("Documento"), cxDBRadioGroupTIPO);
    rbDocumento->setObjectName(QStringLiteral("rbDocumento"));
    rbRelatorio = new QRadioButton(QStringLiteral("Relatório"), cxDBRadioGroupTIPO);
    rbRelatorio->setObjectName(QStringLiteral("rbRelatorio"));
    types->addWidget(rbDocumento);
    types->addWidget(rbRelatorio);
    grid->addWidget(cxDBRadioGroupTIPO, 2, 1, 1, 3);
    // Exceptions from the click handler, such as the list being closed, are shown here instead of
    // leaving the slot.
    for (QRadioButton* rb : {rbDocumento, rbRelatorio}) {
        connect(rb, &QRadioButton::clicked, this, [this] {
            try {
                cxDBRadioGroupTIPOClick();
            } catch (const std::exception& e) {
                ui::showException(this, QString::fromUtf8(e.what()));
            }
        });
    }

    grid->addWidget(new QLabel(QStringLiteral("Pasta"), this), 3, 0);
    DBEditID_GRUPO_DOCUMENTO_PASTA = new ui::DBEdit(this);
    DBEditID_GRUPO_DOCUMENTO_PASTA->setObjectName(QStringLiteral("DBEditID_GRUPO_DOCUMENTO_PASTA"));
    DBEditID_GRUPO_DOCUMENTO_PASTA->setMaximumWidth(80);
    DBEditID_GRUPO_DOCUMENTO_PASTA->setDataSource(model);
    DBEditID_GRUPO_DOCUMENTO_PASTA->setDataField(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"));
    grid->addWidget(DBEditID_GRUPO_DOCUMENTO_PASTA, 3, 1);
    zkPesquisa1 = new TzkPesquisa(this);
    zkPesquisa1->setObjectName(QStringLiteral("zkPesquisa1"));
    zkPesquisa1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    zkPesquisa1->setToolTip(QStringLiteral("Pesquisa (F3)"));
    zkPesquisa1->setFixedSize(23, 22);
    grid->addWidget(zkPesquisa1, 3, 2);
    DBTextDESCRICAO_PASTA = boldText(this, "DBTextDESCRICAO_PASTA", model, QStringLiteral("DESCRICAO_PASTA"));
    grid->addWidget(DBTextDESCRICAO_PASTA, 3, 3);
    grid->setColumnStretch(3, 1);
    TBrevanto* options = zkPesquisa1->BrevantoOptions();
    options->setActive(false);
    options->setPacketRecords(-1);
    options->setSQLConnection(&DBXConnection());
    options->setMsgNotFound(QStringLiteral("Pasta Não Encontrada"));
    // A folder of a group the user is no member of (an administrator's new group, say) is not
    // offered: he is told so, and how to reach it.
    options->OnNotFound = [](const QString& typed) -> QString {
        bool number = false;
        const double key = typed.trimmed().toDouble(&number);
        // Text that is not a number gets no explanation; an empty string is returned.
        if (!number)
            return QString();
        try {
            sql::Query q(DBXConnection(), U_ModeloDocumentoDetalhe_sql::PastaDeOutroGrupo);
            q.bind(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"), key);
            QString folder, group;
            // The lookup runs read-only; when no folder has that code, folder stays null and
            // nothing more is said.
            DBXConnection().runReadOnly([&] {
                q.exec();
                if (q.next()) {
                    folder = q.value(0).toString();
                    group = q.value(1).toString();
                }
            });
            if (folder.isNull())
                return QString();
            // For example, typing " 12 " for a folder of another group gives a message naming 12
            // with that folder's description and its group.
            return QStringLiteral("Usuário sem permissão nesta Pasta! \nA pasta %1 (%2) é do grupo %3, do qual você não é "
                                  "membro. Para guardar modelos nela, inclua seu usuário na página \"Usuários\" do grupo "
                                  "(Cadastros → Grupo de Documentos) ou peça isso a um administrador.")
                .arg(typed.trimmed(), folder, group);
        } catch (const std::exception&) {
            // Any database error also yields an empty string instead of an exception.
            return QString();
        }
    };
    // The chosen code goes into the folder edit and its description into DBTextDESCRICAO_PASTA.
    options->setReturn(DBEditID_GRUPO_DOCUMENTO_PASTA);
    options->setResult(1);
    options->setResultDesc(2);
    options->setDescription(DBTextDESCRICAO_PASTA);
    options->setOperator(TOperador::Iniciado);
    // The lookup takes its SQL as a list of lines, so the rendered text is split at each newline.
    options->setSQL(U_ModeloDocumentoDetalhe_sql::zkPesquisa1.render(DBXConnection().dialect()).split(u'\n'));
    body()->addLayout(grid);

    GroupBoxModelo = new QGroupBox(QStringLiteral("Modelo"), this);
    GroupBoxModelo->setObjectName(QStringLiteral("GroupBoxModelo"));
    auto* files = new QHBoxLayout(GroupBoxModelo);
    B_AnexarArquivo = new QPushButton(QStringLiteral("&Anexar Arquivo"), GroupBoxModelo);
    B_AnexarArquivo->setObjectName(QStringLiteral("B_AnexarArquivo"));
    B_AbrirArquivo = new QPushButton(QStringLiteral("A&brir Arquivo"), GroupBoxModelo);
    B_AbrirArquivo->setObjectName(QStringLiteral("B_AbrirArquivo"));
    DBTextNOME_ARQUIVO = boldText(GroupBoxModelo, "DBTextNOME_ARQUIVO", model, QStringLiteral("NOME_ARQUIVO"));
    files->addWidget(B_AnexarArquivo);
    files->addWidget(B_AbrirArquivo);
    files->addWidget(DBTextNOME_ARQUIVO, 1);
    body()->addWidget(GroupBoxModelo);

    B_ConsultaSQL = new QPushButton(QStringLiteral("Consulta S&QL"), this);
    B_ConsultaSQL->setObjectName(QStringLiteral("B_ConsultaSQL"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(B_ConsultaSQL);
    body()->addLayout(bottom);
    body()->addStretch(1);

    ui::ControlEvents::of(B_AnexarArquivo).OnClick = [this](QObject*) { B_AnexarArquivoClick(); };
    ui::ControlEvents::of(B_AbrirArquivo).OnClick = [this](QObject*) { B_AbrirArquivoClick(); };
    ui::ControlEvents::of(B_ConsultaSQL).OnClick = [this](QObject*) { B_ConsultaSQLClick(); };
    OnClose = [this](QObject* sender, CloseAction& action) { FormClose(sender, action); };

    // The layout's storage: the model's row, written back at once.
    ppCDS_Reports = new data::DataSet(this);
    ppCDS_Reports->setObjectName(QStringLiteral("ppCDS_Reports"));
    ppCDS_Reports->setConnection(&DBXConnection());
    ppCDS_Reports->setCommandText(U_ModeloDocumentoDetalhe_sql::ppQ_Reports.render(DBXConnection().dialect()));
    // Writes from this set go to MODELO_DOCUMENTO, the same table the list writes.
    ppCDS_Reports->setUpdateTableName(QStringLiteral("ZEKTA.MODELO_DOCUMENTO"));
    ppCDS_Reports->afterOpen = [](data::DataSet& d) {
        data::SetKeyFields(d, {QStringLiteral("ID_MODELO_DOCUMENTO")});
        d.fieldByName(QStringLiteral("ID_MODELO_DOCUMENTO")).required = true;
    };
    // Every post or delete on the layout's row is applied at once.
    ppCDS_Reports->afterPost = [](data::DataSet& d) { d.applyUpdates(-1); };
    ppCDS_Reports->afterDelete = [](data::DataSet& d) { d.applyUpdates(-1); };
    ppDTS_Reports = new data::DataSource(this);
    ppDTS_Reports->setObjectName(QStringLiteral("ppDTS_Reports"));
    ppDTS_Reports->setDataSet(ppCDS_Reports);
    pp_Reports = new report::Pipeline(this);
    pp_Reports->setObjectName(QStringLiteral("pp_Reports"));
    pp_Reports->setUserName(QStringLiteral("_Reports"));
    pp_Reports->setVisible(false);
    // The pipeline stays hidden and does not open ppDTS_Reports itself; LoadReport opens the set.
    pp_Reports->setOpenDataSource(false);
    pp_Reports->setDataSource(ppDTS_Reports);
    m_queries = std::make_unique<TQueryExecution>(this, nullptr);

    Arquivo = new TF_ModeloDocumentoDetalheArquivo(model, this, registry);
    // The palette's closed signal undoes the disabling done by EditTemplate.
    connect(Arquivo, &TF_ModeloDocumentoDetalheArquivo::closed, this, [this] { setControlsEnabled(true); });

    // The type follows the record; the folder's description follows its code.
    connect(model, &data::DataSource::dataChanged, this, &TF_ModeloDocumentoDetalhe::showType);
    if (data::DataSet* ds = model->dataSet()) {
        // Only changes to the folder code trigger the description lookup; setting DESCRICAO_PASTA
        // there fires this signal again but for another field, so it does not loop.
        connect(ds, &data::DataSet::fieldChanged, this, [this, ds](int field) {
            if (field == ds->fieldIndex(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA")))
                folderChanged();
        });
    }
    // Sets the radio buttons for the record current at construction.
    showType();
}

TF_ModeloDocumentoDetalhe::~TF_ModeloDocumentoDetalhe() = default;

data::DataSet& TF_ModeloDocumentoDetalhe::model() const
{
    data::DataSet* ds = m_model ? m_model->dataSet() : nullptr;
    // Throws when the source, its data set or an open data set is missing.
    if (!ds || !ds->active())
        throw std::runtime_error("A lista de modelos não está aberta.");
    return *ds;
}

bool TF_ModeloDocumentoDetalhe::editing() const
{
    return model().editing();
}

void TF_ModeloDocumentoDetalhe::showType()
{
    data::DataSet* ds = m_model ? m_model->dataSet() : nullptr;
    const QString type = ds && ds->active() && ds->fieldIndex(QStringLiteral("TIPO")) >= 0
        ? ds->value(QStringLiteral("TIPO")).toString()
        : QString();
    // Blocking signals keeps the buttons' own change signals quiet while the state is set from the
    // record.
    const QSignalBlocker a(rbDocumento), b(rbRelatorio);
    // Exclusivity is off while setting, since an exclusive button cannot be unchecked: with TIPO
    // empty, as on a closed set, both end up unchecked.
    rbDocumento->setAutoExclusive(false);
    rbRelatorio->setAutoExclusive(false);
    rbDocumento->setChecked(type == u"D");
    rbRelatorio->setChecked(type == u"R");
    rbDocumento->setAutoExclusive(true);
    rbRelatorio->setAutoExclusive(true);
}

void TF_ModeloDocumentoDetalhe::folderChanged()
{
    data::DataSet& ds = model();
    // A query without DESCRICAO_PASTA has nothing to fill.
    if (ds.fieldIndex(QStringLiteral("DESCRICAO_PASTA")) < 0)
        return;
    bool ok = false;
    const double folder = ds.value(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA")).toDouble(&ok);
    QVariant description;
    // A code that is not a number leaves the description null, as does a code with no folder.
    if (ok) {
        sql::Query q(DBXConnection(), U_ModeloDocumentoDetalhe_sql::DescricaoPasta);
        q.bind(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"), folder);
        q.exec();
        if (q.next())
            description = q.value(0);
    }
    // The description is written only in edit or insert; a browsing record keeps its value.
    if (editing())
        ds.setValue(QStringLiteral("DESCRICAO_PASTA"), description);
}

void TF_ModeloDocumentoDetalhe::FormShow(QObject*)
{
    try {
        B_ConsultaSQL->setVisible(UserHasRole(QStringLiteral("ZEKTA_ADMIN")));
        // TempFolder is set here and used by B_AbrirArquivoClick to build the template's path.
        TempFolder = files::privateTempFolder();
        // Only documents take an attached file, and the type can be changed only while the model
        // is being inserted.
        B_AnexarArquivo->setEnabled(model().value(QStringLiteral("TIPO")).toString() == u"D");
        cxDBRadioGroupTIPO->setEnabled(model().state() == data::DataSet::State::Insert);
        showType();
        DBEditDESCRICAO->setFocus();
    } catch (const data::AbortError&) {
    } catch (const std::exception& e) {
        ui::showException(this, QString::fromUtf8(e.what()));
    }
}

void TF_ModeloDocumentoDetalhe::FormClose(QObject*, CloseAction& action)
{
    // The list shows what the database holds once the window goes.
    if (action == CloseAction::None || !m_model || !m_model->dataSet() || !m_model->dataSet()->active() || editing())
        return;
    m_model->dataSet()->refresh();
}

void TF_ModeloDocumentoDetalhe::cxDBRadioGroupTIPOClick()
{
    data::DataSet& ds = model();
    // Edit goes through the data source, so the record enters edit before TIPO changes; a checked
    // Relatório gives R, otherwise D.
    m_model->edit();
    ds.setValue(QStringLiteral("TIPO"), rbRelatorio->isChecked() ? QStringLiteral("R") : QStringLiteral("D"));
    B_AnexarArquivo->setEnabled(ds.value(QStringLiteral("TIPO")).toString() == u"D");
}

void TF_ModeloDocumentoDetalhe::B_AnexarArquivoClick()
{
    const QString path = ui::dialogs().openFileName(this, QStringLiteral("Anexar Arquivo"), QString(), QString());
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    data::DataSet& ds = model();
    if (!ds.value(QStringLiteral("NOME_ARQUIVO")).toString().isEmpty()
        && ui::ask(this, QStringLiteral("Deseja substituir o arquivo existente?")) != ui::Yes)
        return;
    // Read the whole file before the record changes: a file that cannot be attached changes nothing.
    const QByteArray bytes = files::readWholeFile(path);
    const QString name = QFileInfo(path).fileName();
    if (!editing())
        ds.edit();
    ds.setValue(QStringLiteral("NOME_ARQUIVO"), name);
    ds.setValue(QStringLiteral("MODELO"), bytes);
    // The new file's key, name and bytes are passed on to WarnAboutTemplate with the automation
    // registry.
    WarnAboutTemplate(this, m_registry, ds.value(QStringLiteral("ID_MODELO_DOCUMENTO")).toDouble(), name, bytes);
}

void TF_ModeloDocumentoDetalhe::SaveFirst()
{
    data::DataSet& ds = model();
    if (!editing())
        return;
    // The post and apply write the record; the edit afterwards leaves the window editing as
    // before, so one call can follow another.
    ds.post();
    ds.applyUpdates(-1);
    ds.edit();
}

void TF_ModeloDocumentoDetalhe::B_AbrirArquivoClick()
{
    SaveFirst();
    data::DataSet& ds = model();
    if (ds.value(QStringLiteral("TIPO")).toString() != u"D") {
        // Any report data source built for this model is removed before the designer loads the
        // layout again.
        DestroyReportDataSource(ds.value(QStringLiteral("ID_MODELO_DOCUMENTO")).toDouble());
        DesignReport();
        return;
    }
    // A document with no file name cannot be opened; the user is told to attach one.
    if (ds.value(QStringLiteral("NOME_ARQUIVO")).toString().isEmpty()) {
        ui::showError(this, QStringLiteral("É necessário anexar o arquivo! "));
        return;
    }
    // The stored bytes are written to a private file in TempFolder under a name from
    // templateFileName, and that path is handed to the palette.
    TemplatePath = TempFolder + files::templateFileName(ds.value(QStringLiteral("NOME_ARQUIVO")).toString());
    files::writePrivateFile(TemplatePath, ds.value(QStringLiteral("MODELO")).toByteArray());
    EditTemplate(TemplatePath);
}

void TF_ModeloDocumentoDetalhe::B_ConsultaSQLClick()
{
    SaveFirst();
    EditQueries();
}

void TF_ModeloDocumentoDetalhe::EditTemplate(const QString& path)
{
    Arquivo->TemplateFileName = path;
    setControlsEnabled(false);
    Arquivo->show();
}

// While the palette is out, the model cannot be saved or left: the edited template comes back
// into the record first.
void TF_ModeloDocumentoDetalhe::setControlsEnabled(bool on)
{
    if (!on) {
        m_disabled.clear();
        // Only direct children that are enabled and not separate windows are disabled and
        // remembered; a child window keeps working.
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isWindow() && w->isEnabled()) {
                w->setEnabled(false);
                m_disabled << w;
            }
        }
        return;
    }
    // Re-enabling touches only what was remembered, so a control off for another reason, such as
    // B_AnexarArquivo on a report, stays off; QPointer skips widgets deleted meanwhile.
    for (const QPointer<QWidget>& w : std::as_const(m_disabled)) {
        if (w)
            w->setEnabled(true);
    }
    m_disabled.clear();
}

void TF_ModeloDocumentoDetalhe::closeEvent(QCloseEvent* event)
{
    // Closing the palette may be refused; if it is still visible, this window's close is ignored
    // too.
    if (Arquivo->isVisible())
        Arquivo->close();
    if (Arquivo->isVisible()) {
        event->ignore();
        return;
    }
    TCF_DetailGrid7::closeEvent(event);
}

void TF_ModeloDocumentoDetalhe::NewReport()
{
    // Each call deletes the previous report and builds a fresh one with an empty layout.
    delete Report;
    Report = new report::Report(this);
    Report->setObjectName(QStringLiteral("ppReport"));
    Report->allowPrintToArchive = true;
    Report->allowPrintToFile = true;
    Report->newLayout();
    report::Report::Template& t = Report->reportTemplate();
    // The layout is named from DESCRICAO and stored in MODELO through pp_Reports, so it lives in
    // the model's own row.
    t.nameField = QStringLiteral("DESCRICAO");
    t.templateField = QStringLiteral("MODELO");
    t.textFormat = true;
    t.storage = pp_Reports;
    Report->cachePages = true;
    Report->passes = 1;
}

void TF_ModeloDocumentoDetalhe::CreateReportDataSource(double modelId)
{
    // Report data sources are built for type R and the given model key.
    m_queries->CreateReportDataSource(QStringLiteral("R"), modelId);
}

void TF_ModeloDocumentoDetalhe::DestroyReportDataSource(double modelId)
{
    m_queries->DestroyReportDataSource(modelId);
}

void TF_ModeloDocumentoDetalhe::MasterDataSetAfterScroll(data::DataSet& dataSet)
{
    m_queries->MasterDataSetAfterScroll(dataSet);
}

// Value-list parameters reach their queries through the value-list table: the designer's data
// runs with each list's initial values, one per line.
void TF_ModeloDocumentoDetalhe::WriteDefaultValueLists(double modelId)
{
    QList<std::pair<int, QStringList>> lists;
    {
        // All rows are read first, and the query is closed at the end of this block before any
        // value list is written.
        sql::Query q(DBXConnection(), U_ModeloDocumentoDetalhe_sql::Q_Param);
        q.bind(QStringLiteral("ID_MODELO_DOCUMENTO"), modelId);
        q.exec();
        while (q.next()) {
            // Only parameters of type "Lista de Valores", compared ignoring case, have value
            // lists.
            if (q.value(QStringLiteral("TIPO")).toString().compare(QStringLiteral("Lista de Valores"), Qt::CaseInsensitive) != 0)
                continue;
            // Lines end in CRLF, LF or CR and empty ones are dropped: "A\r\n\r\nB" gives A and B.
            const QStringList values = q.value(QStringLiteral("VALOR_DEFAULT")).toString().split(
                QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")), Qt::SkipEmptyParts);
            // A list with no values is neither cleared nor written.
            if (!values.isEmpty())
                lists.append({q.value(QStringLiteral("ORDEM")).toInt(), values});
        }
    }
    for (const auto& [key, values] : lists) {
        // The list is keyed by the parameter's ORDEM and cleared before its values are added, so
        // earlier items do not stay.
        ClearValueList(key);
        for (const QString& value : values)
            AddValueListItem(key, value);
    }
}

void TF_ModeloDocumentoDetalhe::LoadReport()
{
    // The data source of the last loaded model is removed first, and the id is zeroed before the
    // new load starts, so a load that throws leaves no model recorded.
    if (ReportModelId > 0)
        DestroyReportDataSource(ReportModelId);
    ReportModelId = 0;
    NewReport();
    // The layout's row is the model's own, found by its key.
    ppCDS_Reports->close();
    // The set is closed, given the model's key and reopened, so it reads the model's row.
    ppCDS_Reports->params().byName(QStringLiteral("ID_MODELO_DOCUMENTO"))
        .setValue(model().value(QStringLiteral("ID_MODELO_DOCUMENTO")));
    ppCDS_Reports->open();
    // An empty result means the model is not yet in the database.
    if (ppCDS_Reports->isEmpty())
        throw std::runtime_error("O modelo não está gravado no banco de dados. Grave-o antes de abrir o relatório.");
    ReportModelId = ppCDS_Reports->value(QStringLiteral("ID_MODELO_DOCUMENTO")).toDouble();
    CreateReportDataSource(ReportModelId);
    WriteDefaultValueLists(ReportModelId);
    Report->setPipelineOwner(this);
    // The layout name starts as the stored description; SaveReport fills it from the record if it
    // is empty.
    Report->reportTemplate().layoutName = ppCDS_Reports->value(QStringLiteral("DESCRICAO")).toString();
    // A damaged layout, or one of a newer version, raises here: nothing opens, MODELO stays.
    if (!ppCDS_Reports->value(QStringLiteral("MODELO")).toByteArray().trimmed().isEmpty())
        Report->loadFromDatabase();
}

void TF_ModeloDocumentoDetalhe::DesignReport()
{
    LoadReport();
    report::designer::Designer designer(this);
    // Designer points at the stack object only during exec and is cleared afterwards; while it is
    // set, the preview uses it as its parent.
    Designer = &designer;
    designer.allowSaveToFile = true;
    designer.setReport(Report);
    designer.OnClose = [this](report::designer::Designer& d, bool& close) { DesignerClose(d, close); };
    designer.OnSave = [this](report::designer::Designer&) { SaveReport(); };
    designer.showPreview = [this](report::Report& r) {
        TCF_Preview7 preview(Designer ? static_cast<QWidget*>(Designer.data()) : this);
        preview.Execute(&r);
    };
    // The whole screen, also where no window manager maximizes it.
    if (QScreen* screen = this->screen())
        designer.setGeometry(screen->availableGeometry());
    designer.setWindowState(designer.windowState() | Qt::WindowMaximized);
    // Modal: the report stays loaded until the next LoadReport replaces it.
    designer.exec();
    Designer = nullptr;
}

void TF_ModeloDocumentoDetalhe::SaveReport()
{
    // A layout with no name takes the record's description before it is saved.
    if (Report->reportTemplate().layoutName.isEmpty())
        Report->reportTemplate().layoutName = model().value(QStringLiteral("DESCRICAO")).toString();
    Report->saveToDatabase();
}

void TF_ModeloDocumentoDetalhe::DesignerClose(report::designer::Designer& designer, bool& close)
{
    // An unmodified layout closes without asking.
    if (!designer.modified())
        return;
    switch (ui::ask(&designer, QStringLiteral("Deseja salvar as alterações?"), ui::Yes | ui::No | ui::Cancel, ui::Yes)) {
    case ui::Yes:
        try {
            // Yes copies the designer's layout into the report, saves it and marks the document
            // unmodified; if saving throws, the error is shown and the designer stays open.
            Report->setLayout(designer.document().layout());
            SaveReport();
            designer.document().setUnmodified();
        } catch (const std::exception& e) {
            ui::showException(&designer, QString::fromUtf8(e.what()));
            close = false;
        }
        break;
    // No closes without saving; Cancel or any other answer keeps the designer open.
    case ui::No:
        break;
    default:
        close = false;
        break;
    }
}

void TF_ModeloDocumentoDetalhe::EditQueries()
{
    // The query editor runs modally on the same data source as this window.
    TF_ModeloDocumentoDetalheSQL editor(m_model, this);
    editor.exec();
}
