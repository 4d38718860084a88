/*
 * Gives list-window buttons record actions on the main table by replacing each button's OnClick
 * with a controller handler and keeping the previous handler in its Binding, called before or
 * after the action. Insert and edit open the detail window, created on first use by the factory,
 * wired by object names to the save, save-and-new and first-field members, and run modally by
 * ShowDetail. The window's OnClose is replaced by DetailClose, which asks whether to save pending
 * changes, can cancel the close, and then calls the window's own handler. Delete applies its
 * change inside a transaction on the shared connection; save applies without one.
 */
#include "zkDataControl.h"

#include "platform/dataset/DataSet.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/Dialogs.h"

#include <QAbstractButton>

TzkDataControl::TzkDataControl(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("zkDataControl"));
}

TzkDataControl::~TzkDataControl()
{
    // data() gives null once the window is gone, and deleting null does nothing.
    delete m_detailWindow.data();
}

void TzkDataControl::bind(Binding& binding, QAbstractButton* button, void (TzkDataControl::*handler)(QObject*))
{
    // Binding the same button again is a no-op; otherwise the controller's own handler would be
    // stored as the button's and call itself.
    if (button == binding.button)
        return;
    binding.button = button;
    if (!button)
        return;
    ui::ControlEvents& events = ui::ControlEvents::of(button);
    // own keeps whatever OnClick held, possibly empty; every click handler checks it before
    // calling.
    binding.own = events.OnClick;
    events.OnClick = [this, handler](QObject* sender) { (this->*handler)(sender); };
}

void TzkDataControl::setButtonInsert(QAbstractButton* button)
{
    bind(m_insert, button, &TzkDataControl::InsertClick);
}

void TzkDataControl::setButtonEdit(QAbstractButton* button)
{
    bind(m_edit, button, &TzkDataControl::EditClick);
}

void TzkDataControl::setButtonDelete(QAbstractButton* button)
{
    bind(m_delete, button, &TzkDataControl::DeleteClick);
}

void TzkDataControl::setButtonPost(QAbstractButton* button)
{
    bind(m_post, button, &TzkDataControl::PostClick);
}

void TzkDataControl::setButtonPostInsert(QAbstractButton* button)
{
    bind(m_postInsert, button, &TzkDataControl::PostInsertClick);
}

void TzkDataControl::bindList(data::DataSet* table, QAbstractButton* insert, QAbstractButton* edit,
                              QAbstractButton* remove, const DetailNames& names)
{
    setMainTable(table);
    setButtonInsert(insert);
    setButtonEdit(edit);
    setButtonDelete(remove);
    setDetailNames(names);
}

void TzkDataControl::setDetailForm(DetailFactory factory)
{
    m_detailForm = std::move(factory);
    if (m_detailWindow)
        hookDetailClose();
}

bool TzkDataControl::editing() const
{
    return m_mainTable && m_mainTable->editing();
}

QWidget* TzkDataControl::dialogParent() const
{
    // Questions appear over the detail window while it is open, else over the owner, or with no
    // parent if the owner is not a widget.
    if (m_detailWindow && m_detailWindow->isVisible())
        return m_detailWindow;
    return qobject_cast<QWidget*>(parent());
}

// Turns a missing table into an exception with a message for the user; insert and delete reach the
// table through it.
static data::DataSet& table(data::DataSet* t)
{
    if (!t)
        throw std::runtime_error("O controle de registros não tem tabela.");
    return *t;
}

void TzkDataControl::EnsureOpen()
{
    if (!table(m_mainTable).active())
        m_mainTable->open();
}

void TzkDataControl::InsertRecord(bool showDetail)
{
    EnsureOpen();
    m_mainTable->insert();
    if (showDetail)
        ShowDetail();
    FocusFirstField();
}

void TzkDataControl::EditRecord()
{
    // A closed table is handled as an empty one.
    if (m_mainTable && m_mainTable->active() && !m_mainTable->isEmpty())
        ShowDetail();
}

void TzkDataControl::DeleteRecord()
{
    if (ui::ask(dialogParent(), QStringLiteral("Deseja excluir registro?")) != ui::Yes)
        return;
    sql::Connection& connection = DBXConnection();
    // Delete and apply share one transaction, so on any failure the server side is rolled back and
    // cancelUpdates restores the local record before the error goes on to the caller.
    connection.startTransaction();
    try {
        data::DataSet& t = table(m_mainTable);
        t.deleteRecord();
        t.applyUpdates(-1);
        connection.commit();
    } catch (...) {
        if (connection.inTransaction())
            connection.rollback();
        if (m_mainTable && m_mainTable->active())
            m_mainTable->cancelUpdates();
        throw;
    }
    // A delete the server refused (shown by the reconcile handling) leaves the record it still holds.
    m_mainTable->cancelDeletes();
}

void TzkDataControl::SaveRecord()
{
    if (!editing())
        return;
    // post ends the edit and applyUpdates sends it.
    m_mainTable->post();
    m_mainTable->applyUpdates(-1);
}

void TzkDataControl::createDetail()
{
    if (!m_detailForm)
        throw std::runtime_error("O controle de registros não tem janela de detalhe.");
    // If the owner is not a widget the detail window gets no parent.
    auto* parentWidget = qobject_cast<QWidget*>(parent());
    m_detailWindow = m_detailForm(parentWidget);
    // Empty names are skipped; a name that finds no widget, or finds one that is not a button,
    // leaves the current binding unchanged.
    auto named = [this](const QString& name) -> QWidget* {
        return name.isEmpty() ? nullptr : m_detailWindow->findChild<QWidget*>(name);
    };
    if (auto* b = qobject_cast<QAbstractButton*>(named(m_detailNames.ButtonPost)))
        setButtonPost(b);
    if (auto* b = qobject_cast<QAbstractButton*>(named(m_detailNames.ButtonPostInsert)))
        setButtonPostInsert(b);
    if (QWidget* w = named(m_detailNames.FirstTabField))
        setFirstTabField(w);
}

void TzkDataControl::hookDetailClose()
{
    // The previous handler is kept so DetailClose can call it last with the action it chose.
    m_detailOwnClose = m_detailWindow->OnClose;
    m_detailWindow->OnClose = [this](QObject* sender, TCF_Global_Form7::CloseAction& action) {
        DetailClose(sender, action);
    };
}

void TzkDataControl::ShowDetail()
{
    // On the first show the buttons are wired by createDetail before focus and the close hook are
    // set; later shows only move the focus.
    if (!m_detailWindow) {
        createDetail();
        FocusFirstField();
        hookDetailClose();
    } else {
        FocusFirstField();
    }
    // The window can be deleted while exec runs; the QPointer is then null and FinalClose does
    // nothing.
    QPointer<TCF_Global_Form7> window = m_detailWindow;
    // Runs when exec returns or throws: a window still visible is closed normally, a hidden one
    // has its close handlers run again and is deleted later if they answer Free.
    struct FinalClose {
        QPointer<TCF_Global_Form7>& window;
        ~FinalClose()
        {
            // No longer modal: this runs the close handlers once more.
            if (!window)
                return;
            if (window->isVisible())
                window->close();
            else if (window->runCloseHandler() == TCF_Global_Form7::CloseAction::Free)
                window->deleteLater();
        }
    } finalClose{window};
    window->exec();
}

void TzkDataControl::FocusFirstField()
{
    // Focus moves only when the detail window reports a focus widget.
    if (m_firstTabField && m_detailWindow && m_detailWindow->focusWidget())
        m_firstTabField->setFocus(Qt::OtherFocusReason);
}

// Here the button's own handler runs before the insert; edit and delete run it after their action,
// and not at all if the action throws.
void TzkDataControl::InsertClick(QObject* sender)
{
    if (m_insert.own)
        m_insert.own(sender);
    InsertRecord(true);
}

void TzkDataControl::EditClick(QObject* sender)
{
    EditRecord();
    if (m_edit.own)
        m_edit.own(sender);
}

void TzkDataControl::DeleteClick(QObject* sender)
{
    DeleteRecord();
    if (m_delete.own)
        m_delete.own(sender);
}

void TzkDataControl::PostClick(QObject* sender)
{
    if (m_post.own)
        m_post.own(sender);
    // If the save throws, the window stays open; the close after a save finds nothing left in
    // edit, so DetailClose just hides it.
    SaveRecord();
    if (m_detailWindow)
        m_detailWindow->close();
}

void TzkDataControl::PostInsertClick(QObject* sender)
{
    // The new record is inserted without showing the window, which is already open.
    if (editing())
        SaveRecord();
    InsertRecord(false);
    if (m_postInsert.own)
        m_postInsert.own(sender);
}

void TzkDataControl::DetailClose(QObject* sender, TCF_Global_Form7::CloseAction& action)
{
    // rows means the detail window's own unsaved rows, apart from the main table's edit.
    const bool rows = m_detailWindow && m_detailWindow->hasPendingRows();
    if (!editing() && !rows) {
        // Nothing to save: the close only hides, and ShowDetail reuses the window.
        action = TCF_Global_Form7::CloseAction::Hide;
    } else {
        switch (ui::ask(m_detailWindow, QStringLiteral("Deseja gravar os dados alterados ?"),
                        ui::Yes | ui::No | ui::Cancel, ui::Yes)) {
        case ui::Yes:
            try {
                if (rows)
                    m_detailWindow->savePendingRows();
                SaveRecord();
            } catch (const data::AbortError&) {
                action = TCF_Global_Form7::CloseAction::None;
            } catch (const std::exception& e) {
                ui::showException(m_detailWindow, QString::fromUtf8(e.what()));
                action = TCF_Global_Form7::CloseAction::None;
            }
            break;
        // No throws away both the pending rows and the main table's edit, and the close goes
        // ahead.
        case ui::No:
            if (rows)
                m_detailWindow->discardPendingRows();
            if (editing())
                m_mainTable->cancel();
            break;
        // Cancel, or dismissing the question, keeps the window open.
        default:
            action = TCF_Global_Form7::CloseAction::None;
            break;
        }
    }
    // The window's own handler receives, and may still change, the action chosen above.
    if (m_detailOwnClose)
        m_detailOwnClose(sender, action);
}
