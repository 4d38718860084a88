/*
 * Runs the template variables palette. It opens the model's template file in Word or OpenOffice
 * through the registry, lists the model's query columns as tags, and types a tag at the word
 * processor's cursor on a drag or double-click. OfficeKind, set in FormShow, picks the Word or
 * OpenOffice branch when opening, saving, inserting and checking the document, and the office
 * objects live until CloseOfficeObjects. TemplateFileName must name the file before the palette
 * shows. Closing reads that file back into the model's MODELO field, then checks its tags against
 * the master and detail queries.
 */
#include "U_ModeloDocumentoDetalheArquivo.h"

#include "U_ModeloDocumentoDetalheArquivo_sql.h"
#include "db/Rotinas.h"
#include "office/Automation.h"
#include "office/LibreOffice.h"
#include "office/OpenOffice.h"
#include "office/TemplateCheck.h"
#include "office/TemplateDetails.h"
#include "office/Word.h"
#include "platform/Busy.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/files/PrivateFiles.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QUuid>
#include <QVBoxLayout>

namespace Q = U_ModeloDocumentoDetalheArquivo_sql;

// The status texts of Label4. The instruction is the resting text that saves and failures return
// to. The gone text is added to save and insert failures when documentAlive reports that the
// document no longer answers.
const QString TF_ModeloDocumentoDetalheArquivo::InstructionText =
    QStringLiteral("OBS: Posicione o cursor no documento, selecione o campo e arraste-o. \n"
                   "Saia/Feche/Salve o documento pelos botões abaixo.");
const QString TF_ModeloDocumentoDetalheArquivo::SavingText = QStringLiteral("Por favor aguarde.... Salvando Documento! ");
const QString TF_ModeloDocumentoDetalheArquivo::SavedText = QStringLiteral("Documento Salvo!");
const QString TF_ModeloDocumentoDetalheArquivo::DocumentGoneText = QStringLiteral(
    "O documento não está mais aberto no editor de texto: ele foi fechado ou o editor parou de responder. "
    "Clique em \"Sair Sem Salvar\"; o modelo recebe o documento como foi salvo pela última vez.");

namespace {

// The first three messages are FillVariables' failures; the last two are SaveDocument's.
const QString NoQueryMessage = QStringLiteral("Nenhuma consulta(SQL) encontrada!");
const QString BadQueryMessage =
    QStringLiteral("Comando(SQL) Inválido\nImpossível capturar variáveis de substituição.");
const QString BadDetailMessage =
    QStringLiteral("Uma consulta de detalhe do modelo não pôde ser executada: as marcações dos detalhes não estão na "
                   "lista. Corrija a consulta no cadastro de consultas do modelo e abra o arquivo de novo.");
const QString SaveFailedMessage = QStringLiteral("Não foi possível Salvar o Documento.");
const QString NothingToSaveMessage = QStringLiteral("Nenhum Documento foi aberto para ser salvo.");

// The columns of a query run once with the trial values of the model's parameter rows; a statement
// parameter without a row of its own runs with null, since only the columns count. Nothing the
// run does is kept, and at most one row is read.
QStringList trialColumns(data::DataSet& command, const data::DataSet& parameters)
{
    // Each statement parameter takes its trial value from the parameter rows. Where SetTrialValue
    // returns false, the parameter is set to null instead.
    for (data::Param& param : command.params()) {
        if (!SetTrialValue(param, parameters, 0.0))
            param.setValue(QVariant());
    }
    QStringList columns;
    RunReadOnly([&command, &columns] {
        try {
            // The data set is closed on both paths, so it is ready for its next statement. The
            // rethrow lets callers report the failure; FillVariables turns it into its
            // invalid-query message.
            command.open();
            for (const data::Field& field : command.fields())
                columns << data::ColumnName(command, field.name);
        } catch (...) {
            command.close();
            throw;
        }
        command.close();
    });
    return columns;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QString& hint)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setMinimumHeight(30);
    return b;
}

// The list of tags, dragged by hand rather than by the system's drag and drop: the word
// processor must not take the drop at the mouse, the tag goes in at its cursor. The mouse stays
// with the list from the press to the release, wherever it goes.
class TagList final : public QListWidget {
public:
    using QListWidget::QListWidget;

    // All three are called without a check once a drag starts, so each must be assigned before the
    // list gets mouse input.
    std::function<void()> startDrag;
    std::function<void(bool overPalette)> endDrag;
    // Whether a screen point is over the palette, which refuses the drop.
    std::function<bool(const QPoint& global)> overPalette;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the left button's press point is kept. It picks the dragged item later, not the
        // item under the mouse when the drag starts.
        if (event->button() == Qt::LeftButton)
            m_pressPos = event->position().toPoint();
        QListWidget::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Without the left button held this is plain hovering, left to QListWidget.
        if (!(event->buttons() & Qt::LeftButton)) {
            QListWidget::mouseMoveEvent(event);
            return;
        }
        // A drag starts only after the mouse moves the system drag distance from a press on an
        // item. For example, with a distance of 10, a move of 6 right and 3 down (Manhattan length
        // 9) stays a click.
        if (!m_dragging) {
            QListWidgetItem* item = itemAt(m_pressPos);
            if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()
                || !item) {
                QListWidget::mouseMoveEvent(event);
                return;
            }
            setCurrentItem(item);
            m_dragging = true;
            // The cursor is pushed once per drag. Later moves only swap it with
            // changeOverrideCursor, so the single restoreOverrideCursor in finish balances it.
            QApplication::setOverrideCursor(Qt::ForbiddenCursor);
            startDrag();
        }
        // While dragging, QListWidget never sees the move, so its own selection and drag handling
        // stay out. The cursor shows whether a drop here would be taken.
        QApplication::changeOverrideCursor(overPalette(event->globalPosition().toPoint()) ? Qt::ForbiddenCursor
                                                                                          : Qt::DragCopyCursor);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release that ends no drag, or one by another button, is an ordinary click.
        if (!m_dragging || event->button() != Qt::LeftButton) {
            QListWidget::mouseReleaseEvent(event);
            return;
        }
        // The cursor is restored before endDrag, so any message raised by the insertion shows with
        // the normal cursor.
        finish();
        QListWidget::mouseReleaseEvent(event);
        endDrag(overPalette(event->globalPosition().toPoint()));
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape cancels: the cursor is restored and endDrag is never called, so nothing is
        // inserted.
        if (m_dragging && event->key() == Qt::Key_Escape) {
            finish();
            return;
        }
        QListWidget::keyPressEvent(event);
    }

private:
    void finish()
    {
        m_dragging = false;
        QApplication::restoreOverrideCursor();
    }

    QPoint m_pressPos;
    bool m_dragging = false;
};

} // namespace

// m_registry binds a reference to the given registry or to office::registry()'s. A registry passed
// in must outlive the palette.
TF_ModeloDocumentoDetalheArquivo::TF_ModeloDocumentoDetalheArquivo(data::DataSource* model, QWidget* parent,
                                                                   office::AutomationRegistry* registry)
    : TCF_Global_Form7(parent), m_model(model), m_registry(registry ? *registry : office::registry())
{
    setObjectName(QStringLiteral("F_ModeloDocumentoDetalheArquivo"));
    setWindowTitle(QStringLiteral("Variáveis do Documento"));
    // Kept on top so the palette stays over the word processor's window.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    pnlToolBar->hide();
    resize(522, 266);
    move(385, 255);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(10);
    Label1 = new QLabel(QStringLiteral("Campos"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    grid->addWidget(Label1, 0, 0);
    auto* tags = new TagList(this);
    ListBox1 = tags;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 16px; }"));
    ListBox1->setMinimumWidth(240);
    grid->addWidget(ListBox1, 1, 0, 2, 1);

    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setAlignment(Qt::AlignCenter);
    Label4->setWordWrap(true);
    QFont bold = Label4->font();
    bold.setBold(true);
    Label4->setFont(bold);
    QPalette navy = Label4->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label4->setPalette(navy);
    Label4->setFrameShape(QFrame::StyledPanel);
    Label4->setMinimumHeight(90);
    grid->addWidget(Label4, 1, 1);

    auto* buttons = new QVBoxLayout;
    btnFecharSalvar = button(this, "btnFecharSalvar", QStringLiteral("Salvar e Fechar"),
                             QStringLiteral("Salva e Fecha o Documento ativo"));
    btnSalvar = button(this, "btnSalvar", QStringLiteral("Salvar Apenas"),
                       QStringLiteral("Salva e permanece com o Documento ativo aberto"));
    btnSair = button(this, "btnSair", QStringLiteral("Sair Sem Salvar"),
                     QStringLiteral("Fecha o Documento Ativo cancelando as últimas alterações"));
    buttons->addStretch(1);
    buttons->addWidget(btnFecharSalvar);
    buttons->addWidget(btnSalvar);
    buttons->addWidget(btnSair);
    grid->addLayout(buttons, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    body()->addLayout(grid);

    // Q_Parametros gives the model's parameter rows, which serve as trial values; its text is
    // rendered for the connection's dialect. CDS_Comando is reused for each master statement and
    // fetches one record per packet.
    Q_Parametros = new data::DataSet(this);
    Q_Parametros->setObjectName(QStringLiteral("Q_Parametros"));
    Q_Parametros->setConnection(&DBXConnection());
    Q_Parametros->setCommandText(Q::Q_Parametros.render(DBXConnection().dialect()));
    CDS_Comando = new data::DataSet(this);
    CDS_Comando->setObjectName(QStringLiteral("CDS_Comando"));
    CDS_Comando->setConnection(&DBXConnection());
    CDS_Comando->setPacketRecords(1);

    // OnClose routes every close through FormClose, whichever button caused it, so the file always
    // goes back to the model.
    ui::ControlEvents::of(btnSalvar).OnClick = [this](QObject*) { btnSalvarClick(); };
    ui::ControlEvents::of(btnFecharSalvar).OnClick = [this](QObject*) { btnFecharSalvarClick(); };
    ui::ControlEvents::of(btnSair).OnClick = [this](QObject*) { btnSairClick(); };
    OnClose = [this](QObject* sender, CloseAction& action) { FormClose(sender, action); };

    tags->startDrag = [this] { ListBox1StartDrag(); };
    tags->endDrag = [this](bool overPalette) { ListBox1EndDrag(overPalette); };
    // frameGeometry includes the window frame, so a release over the palette's title bar also
    // counts as over the palette.
    tags->overPalette = [this](const QPoint& global) { return frameGeometry().contains(global); };
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // A query's name is a heading, not a tag.
        if (item && (item->flags() & Qt::ItemIsSelectable))
            InsertTag(item->text());
    });
}

TF_ModeloDocumentoDetalheArquivo::~TF_ModeloDocumentoDetalheArquivo()
{
    // Destroying the palette also quits or disposes the office objects that are left.
    CloseOfficeObjects();
}

void TF_ModeloDocumentoDetalheArquivo::showEvent(QShowEvent* event)
{
    TCF_Global_Form7::showEvent(event);
    // Only a show asked for by the program reloads. A spontaneous one from the window system, such
    // as restoring from minimized, keeps the open document and the list.
    if (!event->spontaneous())
        FormShow();
}

void TF_ModeloDocumentoDetalheArquivo::setStatus(const QString& text)
{
    // repaint draws the text at once, because a save that follows blocks the event loop before a
    // queued update could run.
    Label4->setText(text);
    Label4->repaint();
}

void TF_ModeloDocumentoDetalheArquivo::leaveScreen()
{
    // Each other visible, non-minimized top-level window is lowered and recorded once, so the word
    // processor can come above the program while the palette stays raised.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || w->isMinimized() || m_steppedBack.contains(w))
            continue;
        w->lower();
        m_steppedBack << w;
    }
    raise();
}

void TF_ModeloDocumentoDetalheArquivo::restoreApplication()
{
    // The windows under this one come forward from the main window down, above the others.
    QList<QWidget*> chain;
    // The walk goes from window to window: each parent is replaced by its top-level window.
    // Prepending leaves the outermost window first and this palette's own parent window last.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w = w->window();
        chain.prepend(w);
    }
    // Stepped-back windows that still exist and show come up first. The chain raised after them
    // ends on top, with its last window active.
    for (const QPointer<QWidget>& w : std::as_const(m_steppedBack)) {
        if (w && w->isVisible() && !chain.contains(w.data()))
            w->raise();
    }
    for (QWidget* w : std::as_const(chain)) {
        if (w->isVisible())
            w->raise();
    }
    // Emptied so the next leaveScreen records windows afresh.
    m_steppedBack.clear();
    if (!chain.isEmpty())
        chain.last()->activateWindow();
}

void TF_ModeloDocumentoDetalheArquivo::FormShow()
{
    // The program's windows step back before the office starts, so the office's new window comes
    // above them.
    leaveScreen();
    activateWindow();
    ListBox1->setEnabled(true);
    ListBox1->clear();
    setStatus(InstructionText);
    {
        // The busy cursor covers detection and opening only. It ends before FillVariables' queries
        // and any of its messages.
        const platform::BusyScope busy;
        OfficeKind = DetectOfficeSuite();
        // Any kind other than WORD takes the OpenOffice path.
        if (OfficeKind == u"WORD")
            OpenInWord(TemplateFileName);
        else
            OpenInOpenOffice(TemplateFileName);
    }
    FillVariables();
    // Above the word processor's new window, also where no window manager keeps it on top.
    raise();
}

QString TF_ModeloDocumentoDetalheArquivo::DetectOfficeSuite()
{
    return office::DetectOfficeSuite(m_registry);
}

void TF_ModeloDocumentoDetalheArquivo::StartWord()
{
    // Starting releases any objects from before, Word or OpenOffice.
    CloseOfficeObjects();
    try {
        // A created object that is not a WordApplication counts as a failure, through the same
        // handler as a creation error.
        WordApp = std::dynamic_pointer_cast<office::WordApplication>(m_registry.CreateOleObject(office::WordClassName));
        if (!WordApp)
            throw office::OfficeError(QStringLiteral("Word.Application não é o Word."));
        // Kept hidden until OpenInWord has the document open.
        WordApp->setVisible(false);
        WordDocuments = WordApp->Documents();
    } catch (const std::exception&) {
        // Both pointers are cleared, so OpenInWord sees no WordApp and stops.
        WordApp.reset();
        WordDocuments.reset();
        ui::showWarning(this, QStringLiteral("Não foi possível iniciar o Microsoft Word.\nVerifique se este software "
                                             "está instalado!"));
    }
}

void TF_ModeloDocumentoDetalheArquivo::OpenInWord(const QString& path)
{
    CloseOfficeObjects();
    StartWord();
    if (!WordApp)
        return;
    try {
        // If this fails, Word keeps running with no document. documentOpen then reports false,
        // while documentAlive still reports true.
        WordDocument = WordDocuments->Open(path);
        WordApp->setVisible(true);
    } catch (const std::exception&) {
        ui::showWarning(this, QStringLiteral("Não foi possível acessar o modelo do Microsoft Word."));
    }
}

void TF_ModeloDocumentoDetalheArquivo::StartOpenOffice()
{
    CloseOfficeObjects();
    try {
        // The manager and desktop are kept together. CloseOfficeObjects releases the manager last.
        const office::OpenOfficeSession session = office::startOpenOffice(m_registry, true);
        ServiceManager = session.manager;
        Desktop = session.desktop;
    } catch (const office::OfficeHungError&) {
        ServiceManager.reset();
        Desktop.reset();
        ui::showWarning(this, QStringLiteral("O LibreOffice não respondeu ao ser aberto e foi encerrado.\n"
                                             "Tente de novo: o programa abre o LibreOffice outra vez. "
                                             "Se o problema continuar, avise o suporte."));
    } catch (const std::exception&) {
        ServiceManager.reset();
        Desktop.reset();
        ui::showWarning(this, QStringLiteral("Não foi possível iniciar o OpenOffice.\nVerifique se este software está "
                                             "instalado!"));
    }
}

void TF_ModeloDocumentoDetalheArquivo::OpenInOpenOffice(const QString& path)
{
    CloseOfficeObjects();
    StartOpenOffice();
    // A missing object means the start failed and was already reported.
    if (!ServiceManager || !Desktop)
        return;
    // The document loads into a new frame ("_blank"). A failure leaves OfficeDocument empty, which
    // documentOpen and SaveDocument test.
    try {
        // The bridge never runs a template's macros on load.
        OfficeDocument = Desktop->loadComponentFromURL(office::fileUrl(path), QStringLiteral("_blank"), 0, {});
    } catch (const std::exception&) {
        ui::showWarning(this, QStringLiteral("Não foi possível acessar o modelo do OpenOffice."));
    }
}

void TF_ModeloDocumentoDetalheArquivo::CloseOfficeObjects()
{
    // Each office call is wrapped and its errors dropped, so cleanup goes on even if the user
    // already closed the document or the office. Every pointer ends empty, so the method can run
    // any number of times.
    if (WordApp) {
        try {
            WordApp->Quit(false);
        } catch (const std::exception&) {
        }
    }
    // Word releases document, collection, then application; OpenOffice releases document, desktop,
    // then manager.
    WordDocument.reset();
    WordDocuments.reset();
    WordApp.reset();
    if (OfficeDocument) {
        try {
            OfficeDocument->dispose();
        } catch (const std::exception&) {
        }
    }
    OfficeDocument.reset();
    Desktop.reset();
    // The last object of the office's service manager ends the office.
    ServiceManager.reset();
}

void TF_ModeloDocumentoDetalheArquivo::FillVariables()
{
    // key stays 0 when the list window has no current record; the queries then run for model 0.
    double key = 0;
    QString statement;
    try {
        data::DataSet* model = m_model ? m_model->dataSet() : nullptr;
        if (model && model->active() && !model->isEmpty())
            key = model->value(QStringLiteral("ID_MODELO_DOCUMENTO")).toDouble();
        sql::Query q(DBXConnection(), Q::Q_SQL);
        q.bind(QStringLiteral("ID_MODELO_DOCUMENTO"), key);
        q.exec();
        // Only the first row's first column is taken as the master statement.
        if (q.next())
            statement = q.value(0).toString();
    } catch (const std::exception&) {
        // A failing lookup is treated like a missing statement.
        statement.clear();
    }
    if (statement.trimmed().isEmpty()) {
        ListBox1->setEnabled(false);
        // The program's windows return before the message so it is not hidden behind them. They
        // are sent back after it, and the palette shows normal again.
        restoreApplication();
        ui::dialogs().message(this, ui::WarningCaption, NoQueryMessage, ui::Icon::Error, ui::Ok, ui::Ok);
        leaveScreen();
        showNormal();
        return;
    }

    try {
        // The parameter rows stay open only for the trial run. A tag is the column name in double
        // angle brackets: column NOME gives <<NOME>>.
        CDS_Comando->close();
        CDS_Comando->setCommandText(statement);
        Q_Parametros->close();
        Q_Parametros->params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(key);
        Q_Parametros->open();
        const QStringList columns = trialColumns(*CDS_Comando, *Q_Parametros);
        Q_Parametros->close();
        for (const QString& column : columns)
            ListBox1->addItem(QStringLiteral("<<") + column + QStringLiteral(">>"));
    } catch (const std::exception&) {
        // The detail tables are dropped too, so no table from an earlier fill survives a failed
        // master query.
        m_detailTables.clear();
        ListBox1->setEnabled(false);
        restoreApplication();
        ui::dialogs().message(this, ui::WarningCaption, BadQueryMessage, ui::Icon::Error, ui::Ok, ui::Ok);
        restoreApplication();
        return;
    }
    // The detail queries' tags under each query's name, and a ready table of them.
    m_detailTables.clear();
    try {
        // A throw here reaches the handler below after the master tags are listed, so those tags
        // stay usable.
        for (const office::DetailQueryColumns& detail : DetailQueryColumnsOf(key)) {
            auto* heading = new QListWidgetItem(detail.query, ListBox1);
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
            // Enabled but not selectable. This is the flag the double-click and the drag test to
            // tell a heading from a tag.
            heading->setFlags(Qt::ItemIsEnabled);
            QStringList tags;
            for (const QString& column : detail.columns) {
                // Query and column are upper-cased: query itens with column valor gives
                // <<ITENS.VALOR>>.
                tags << QStringLiteral("<<%1.%2>>").arg(detail.query.toUpper(), column.toUpper());
                ListBox1->addItem(tags.last());
            }
            // The table has two rows, the column names and then their tags. It is keyed by the
            // item text that InsertTag looks up, e.g. [Tabela de ITENS]. A later query with the
            // same upper-cased name replaces the earlier one's entry.
            m_detailTables[TableItemText(detail.query)] = {detail.columns, tags};
            ListBox1->addItem(TableItemText(detail.query));
        }
    } catch (const std::exception&) {
        restoreApplication();
        ui::dialogs().message(this, ui::WarningCaption, BadDetailMessage, ui::Icon::Error, ui::Ok, ui::Ok);
        restoreApplication();
    }
}

bool TF_ModeloDocumentoDetalheArquivo::documentOpen() const
{
    return OfficeKind == u"WORD" ? WordDocument != nullptr : OfficeDocument != nullptr;
}

// The document still answers: it was not closed in the office, and the office runs.
bool TF_ModeloDocumentoDetalheArquivo::documentAlive()
{
    // For Word only the application object is checked, so a document closed by hand in a running
    // Word still counts as alive.
    if (OfficeKind == u"WORD")
        return WordApp != nullptr;
    if (!OfficeDocument)
        return false;
    try {
        // A throw from the controller call counts as not answering.
        return OfficeDocument->getCurrentController() != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

bool TF_ModeloDocumentoDetalheArquivo::SaveDocument()
{
    setStatus(SavingText);
    try {
        if (OfficeKind == u"WORD") {
            // In Word a missing document throws, so it reaches the same failure message. In
            // OpenOffice it gets its own warning, with no details.
            if (!WordDocument)
                throw office::OfficeError(QStringLiteral("Nenhum documento aberto no Word."));
            WordDocument->SaveAs(TemplateFileName);
        } else {
            if (!OfficeDocument) {
                setStatus(InstructionText);
                ui::showWarning(this, NothingToSaveMessage);
                return false;
            }
            // The file keeps the format its name says.
            office::PropertyValue filter = ServiceManager->Bridge_GetStruct(office::PropertyValueTypeName);
            // ServiceManager is set here, because OfficeDocument exists only after
            // OpenInOpenOffice found a started session, and CloseOfficeObjects clears them
            // together.
            filter.Name = QStringLiteral("FilterName");
            filter.Value = office::writerFilterFor(TemplateFileName);
            OfficeDocument->storeAsURL(office::fileUrl(TemplateFileName), {filter});
        }
        setStatus(SavedText);
        return true;
    } catch (const std::exception& e) {
        setStatus(InstructionText);
        // The gone text points the user to "Sair Sem Salvar" only when the document no longer
        // answers.
        const bool gone = !documentAlive();
        ui::dialogs().detailed(this, ui::WarningCaption,
                               gone ? SaveFailedMessage + u'\n' + DocumentGoneText : SaveFailedMessage,
                               QString::fromUtf8(e.what()), ui::Icon::Warning);
        return false;
    }
}

void TF_ModeloDocumentoDetalheArquivo::btnSalvarClick()
{
    // The status goes back to the instruction whatever the outcome; a failure was already shown.
    SaveDocument();
    setStatus(InstructionText);
}

void TF_ModeloDocumentoDetalheArquivo::btnFecharSalvarClick()
{
    // A document that could not be saved stays open: closing would throw its changes away.
    if (SaveDocument() || !documentOpen())
        close();
}

void TF_ModeloDocumentoDetalheArquivo::btnSairClick()
{
    // Nothing is saved here, but FormClose still returns the file on disk to the model. The model
    // therefore gets the version saved last.
    close();
}

void TF_ModeloDocumentoDetalheArquivo::FormClose(QObject*, CloseAction&)
{
    // The office objects go first, then the file is read back, then the program's windows return
    // and closed is emitted, all before the template check.
    CloseOfficeObjects();
    const bool returned = returnFile();
    restoreApplication();
    emit closed();
    // Only a file that reached MODELO is checked, using those same bytes.
    if (returned) {
        data::DataSet* model = m_model->dataSet();
        WarnAboutTemplate(parentWidget() ? parentWidget() : this, m_registry,
                          model->value(QStringLiteral("ID_MODELO_DOCUMENTO")).toDouble(), TemplateFileName,
                          model->value(QStringLiteral("MODELO")).toByteArray());
    }
}

bool TF_ModeloDocumentoDetalheArquivo::returnFile()
{
    data::DataSet* model = m_model ? m_model->dataSet() : nullptr;
    // Without a current record or a file name, nothing is returned and no check follows.
    if (!model || !model->active() || model->isEmpty() || TemplateFileName.isEmpty())
        return false;
    QByteArray bytes;
    try {
        bytes = files::readWholeFile(TemplateFileName);
    } catch (const std::exception& e) {
        // The model keeps its file; the edited one stays where it is, to be attached by hand.
        ui::showWarning(this, QStringLiteral("O documento editado não voltou para o modelo, que continua com o arquivo "
                                             "anterior.\n%1\nO arquivo editado continua em %2; anexe-o com \"Anexar "
                                             "Arquivo\" se quiser guardá-lo.")
                                  .arg(QString::fromUtf8(e.what()), TemplateFileName));
        return false;
    }
    try {
        // The record is put in edit mode if needed and left there; nothing here posts it.
        if (!model->editing())
            model->edit();
        model->setValue(QStringLiteral("MODELO"), bytes);
        return true;
    } catch (const std::exception& e) {
        ui::showException(this, QString::fromUtf8(e.what()));
        return false;
    }
}

void TF_ModeloDocumentoDetalheArquivo::ListBox1StartDrag()
{
    QListWidgetItem* item = ListBox1->currentItem();
    // A query's name is a heading, not a tag.
    m_dragText = item && (item->flags() & Qt::ItemIsSelectable) ? item->text() : QString();
    // The tag goes on the clipboard when the drag starts. A heading puts an empty text there,
    // which reaches InsertTag and is ignored.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(m_dragText);
    }
}

void TF_ModeloDocumentoDetalheArquivo::ListBox1EndDrag(bool overPalette)
{
    // A drop over the palette itself inserts nothing.
    if (overPalette)
        return;
    QString text = m_dragText;
    // The clipboard is read at the drop and wins when not empty, so text copied during the drag
    // replaces the dragged tag.
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && !clipboard->text().isEmpty())
        text = clipboard->text();
    InsertTag(text);
}

QString TF_ModeloDocumentoDetalheArquivo::TableItemText(const QString& query)
{
    // Query itens gives [Tabela de ITENS], which is both the list item and the key in
    // m_detailTables.
    return QStringLiteral("[Tabela de %1]").arg(query.toUpper());
}

void TF_ModeloDocumentoDetalheArquivo::InsertTag(const QString& text)
{
    if (text.isEmpty())
        return;
    // The text is looked up as a table item first; any other text is inserted as it is.
    const auto table = m_detailTables.find(text);
    try {
        // Only the kinds WORD and OPENOFFICE insert anything here.
        if (OfficeKind == u"WORD") {
            if (WordApp && table != m_detailTables.end()) {
                QStringList lines;
                // In Word the table is typed as text: tabs between cells and newlines between
                // rows, e.g. valor, tab, qtd, newline, <<ITENS.VALOR>>, tab, <<ITENS.QTD>>.
                for (const QStringList& row : table->second)
                    lines << row.join(u'\t');
                WordApp->SelectionTypeText(lines.join(u'\n'));
            } else if (WordApp) {
                WordApp->SelectionTypeText(text);
            }
        } else if (OfficeKind == u"OPENOFFICE") {
            if (OfficeDocument && table != m_detailTables.end())
                office::insertTableAtViewCursor(*OfficeDocument, table->second);
            else if (OfficeDocument)
                office::insertAtViewCursor(*OfficeDocument, text);
        }
    } catch (const std::exception& e) {
        // The gone text is added only when the document no longer answers.
        const bool gone = !documentAlive();
        ui::dialogs().detailed(this, ui::WarningCaption,
                               QStringLiteral("Não foi possível inserir o campo %1 no documento.").arg(text)
                                   + (gone ? u'\n' + DocumentGoneText : QString()),
                               QString::fromUtf8(e.what()), ui::Icon::Error);
    }
}

// Each of the model's master statements is run with the model's parameter rows. The columns are
// merged, and a name that differs from a listed one only in case is dropped; the first spelling
// and order are kept. For example, NOME then nome gives NOME once. Errors propagate to the caller.
QStringList MasterQueryColumns(double modelId)
{
    QStringList statements;
    {
        sql::Query q(DBXConnection(), Q::Q_SQLMestre);
        q.bind(QStringLiteral("ID_MODELO_DOCUMENTO"), modelId);
        q.exec();
        while (q.next())
            statements << q.value(0).toString();
    }
    data::DataSet parameters;
    parameters.setConnection(&DBXConnection());
    parameters.setCommandText(Q::Q_Parametros.render(DBXConnection().dialect()));
    parameters.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(modelId);
    parameters.open();
    QStringList columns;
    for (const QString& statement : std::as_const(statements)) {
        // A blank statement adds no columns.
        if (statement.trimmed().isEmpty())
            continue;
        data::DataSet command;
        command.setConnection(&DBXConnection());
        command.setPacketRecords(1);
        command.setCommandText(statement);
        for (const QString& name : trialColumns(command, parameters)) {
            if (!columns.contains(name, Qt::CaseInsensitive))
                columns << name;
        }
    }
    return columns;
}

QList<office::DetailQueryColumns> DetailQueryColumnsOf(double modelId)
{
    QList<office::DetailQueryColumns> details;
    QStringList statements;
    {
        sql::Query q(DBXConnection(), Q::Q_SQLDetalhe);
        q.bind(QStringLiteral("ID_MODELO_DOCUMENTO"), modelId);
        q.exec();
        while (q.next()) {
            // A zero MASTER_DO_MASTER leaves the master name empty; otherwise NOME_MASTER is kept.
            // Names and statements stay matched by index.
            const bool underMaster = q.value(QStringLiteral("MASTER_DO_MASTER")).toDouble() == 0;
            details << office::DetailQueryColumns{q.value(QStringLiteral("NOME")).toString(),
                                                  underMaster ? QString() : q.value(QStringLiteral("NOME_MASTER")).toString(),
                                                  {}};
            statements << q.value(QStringLiteral("COMANDO_SQL")).toString();
        }
    }
    // With no detail rows, the parameter query is not run at all.
    if (details.isEmpty())
        return details;
    data::DataSet parameters;
    parameters.setConnection(&DBXConnection());
    parameters.setCommandText(Q::Q_Parametros.render(DBXConnection().dialect()));
    parameters.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(modelId);
    parameters.open();
    for (qsizetype i = 0; i < details.size(); ++i) {
        // A blank statement keeps its query with no columns.
        if (statements[i].trimmed().isEmpty())
            continue;
        data::DataSet command;
        command.setConnection(&DBXConnection());
        command.setPacketRecords(1);
        command.setCommandText(statements[i]);
        details[i].columns = trialColumns(command, parameters);
    }
    return details;
}

// Warns only when checkTemplate returns lines. A template that cannot be read or converted ends
// the check with no message.
void WarnAboutTemplate(QWidget* parent, const office::AutomationRegistry& registry, double modelId,
                       const QString& fileName, const QByteArray& bytes)
{
    QList<office::TemplateTag> tags;
    QStringList columns;
    QByteArray odt;
    try {
        platform::BusyScope busy;
        QString suffix = QFileInfo(fileName).suffix().toLower();
        // An .odt's bytes are read directly; any other format goes through a private temp file.
        if (suffix == u"odt") {
            odt = bytes;
            tags = office::listTemplateTags(bytes);
        } else {
            // The office reads any other format and gives it back as OpenDocument.
            if (suffix.isEmpty())
                suffix = QStringLiteral("doc");
            // A new UUID in the name gives each check its own file; an empty suffix is treated as
            // doc.
            const QString path = files::privateTempFolder() + QStringLiteral("verificacao-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + suffix;
            // Remove deletes the temp file when the block ends, whether it succeeds or throws. It
            // holds a reference to path, which is declared before it and so destroyed after it.
            struct Remove {
                const QString& path;
                ~Remove() { QFile::remove(path); }
            } remove{path};
            files::writePrivateFile(path, bytes);
            odt = office::toOpenDocument(registry, path);
            tags = office::listTemplateTags(odt);
        }
    } catch (const std::exception&) {
        // A failure here shows no warning.
        return;
    }
    QList<office::DetailQueryColumns> details;
    try {
        platform::BusyScope busy;
        columns = MasterQueryColumns(modelId);
        details = DetailQueryColumnsOf(modelId);
    } catch (const std::exception&) {
        // A failing query lookup does not stop the check, which then runs with no columns and no
        // details.
        columns.clear();
        details.clear();
    }
    // The detail tags that sit where they repeat, each time they occur.
    QStringList repeated, outside;
    if (!details.isEmpty()) {
        try {
            // Each detail is paired with its master name for the repeat search.
            std::vector<std::pair<QString, QString>> masters;
            for (const office::DetailQueryColumns& d : details)
                masters.emplace_back(d.query, d.master);
            // A failure during the search keeps the uses collected before it.
            for (const office::DetailTagUse& use : office::DetailTemplate(odt).detailTags(masters))
                (use.repeated ? repeated : outside) << use.tag;
        } catch (const std::exception&) {
        }
        // A tag found both inside and outside its repeating part counts as outside. For example,
        // <<ITENS.VALOR>> once in a repeat and once in plain text is left out of repeated.
        repeated.removeIf([&](const QString& tag) { return outside.contains(tag); });
    }
    const QStringList lines = office::checkTemplate(tags, columns, details, repeated).lines();
    // Nothing to report shows no message.
    if (lines.isEmpty())
        return;
    // Only the file name appears, not its folder; each line becomes a bullet.
    QString text = QStringLiteral("Confira as marcações do modelo %1:\n").arg(QFileInfo(fileName).fileName());
    for (const QString& line : lines)
        text += QStringLiteral("\n• ") + line;
    text += QStringLiteral("\n\nO arquivo ficou no modelo assim mesmo; corrija o documento com \"Abrir Arquivo\" se for "
                           "preciso.");
    ui::dialogs().message(parent, ui::WarningCaption, text, ui::Icon::Warning, ui::Ok, ui::Ok);
}
