/*
 * Sets up the list window: a data set on the shared connection with a data source over it, the
 * record and print buttons, and a popup menu whose items click those buttons. On a programmatic
 * show, FormShow reads the insert, update and delete permissions from the server and opens the
 * data set. UpdateButtons then enables buttons and menu items from those permissions and from
 * whether the data set has rows, and the data set's open, post and delete hooks call it again.
 * Records the server refuses go to the reconcile dialog. B_PrintClick turns the grid given to
 * setPrintGrid into an HTML table shown in a non-modal print preview.
 */
#include "C_EntryGrid7.h"

#include "C_EntryGrid7_sql.h"
#include "UReconcilie.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/Desk.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QTreeView>

#include <functional>
#include <QToolButton>

TCF_EntryGrid7::TCF_EntryGrid7(QWidget* parent) : TCF_Global_Form7(parent)
{
    Main_CDS = new data::DataSet(this);
    Main_CDS->setObjectName(QStringLiteral("Main_CDS"));
    if (sql::Connection* c = sql::sharedConnection())
        Main_CDS->setConnection(c);
    Main_DTS = new data::DataSource(this);
    Main_DTS->setObjectName(QStringLiteral("Main_DTS"));
    Main_DTS->setDataSet(Main_CDS);

    B_Novo = addSpeedButton("B_Novo", QStringLiteral("&Novo"), QStringLiteral("Cria um novo registro"),
                            QStyle::SP_FileIcon);
    B_Altera = addSpeedButton("B_Altera", QStringLiteral("&Altera"), QStringLiteral("Altera o registro corrente"),
                              QStyle::SP_FileDialogDetailedView);
    B_Exclui = addSpeedButton("B_Exclui", QStringLiteral("&Exclui"), QStringLiteral("Exclui o registro corrente"),
                              QStyle::SP_TrashIcon);
    addDivider();
    B_Localiza = addSpeedButton("B_Localiza", QStringLiteral("&Localiza"), QStringLiteral("Localiza um registro"),
                                QStyle::SP_FileDialogContentsView);
    B_Print = addSpeedButton("B_Print", QStringLiteral("&Imprime"),
                             QStringLiteral("Imprime relatório de conferência"), QStyle::SP_DialogSaveButton);
    B_Print->setIcon(ui::printerIcon());
    addDivider();
    B_Sair = addSpeedButton("B_Sair", QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"),
                            QStyle::SP_DialogCloseButton);

    Main_PopupMenu = new QMenu(this);
    Main_PopupMenu->setObjectName(QStringLiteral("Main_PopupMenu"));
    // Each item is also added to the window itself with a window-wide shortcut, so the key works
    // without the menu being open; triggering it clicks the matching button, so button, menu item
    // and shortcut share one handler.
    auto item = [this](const char* name, const QString& caption, const QKeySequence& shortcut, QToolButton* target) {
        QAction* a = Main_PopupMenu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, target, &QToolButton::click);
        return a;
    };
    mnuNovo = item("mnuNovo", QStringLiteral("&Novo"), QKeySequence(Qt::Key_Insert), B_Novo);
    mnuAltera = item("mnuAltera", QStringLiteral("&Altera"), QKeySequence(Qt::ALT | Qt::Key_Return), B_Altera);
    mnuExclui = item("mnuExclui", QStringLiteral("&Exclui"), QKeySequence(Qt::CTRL | Qt::Key_Delete), B_Exclui);
    mnuImprime = item("mnuImprime", QStringLiteral("&Imprime"), QKeySequence(Qt::CTRL | Qt::Key_P), B_Print);
    mnuSair = item("mnuSair", QStringLiteral("&Sair"), QKeySequence(Qt::CTRL | Qt::Key_F4), B_Sair);

    // Only "&Imprime" and "&Sair" get handlers here; the other record buttons are left for the
    // derived window to wire.
    ui::ControlEvents::of(B_Print).OnClick = [this](QObject*) { B_PrintClick(); };
    ui::ControlEvents::of(B_Sair).OnClick = [this](QObject*) { close(); };

    // Opening, posting and deleting can change whether the data set is empty, so each one
    // re-evaluates the buttons.
    Main_CDS->afterOpen = [this](data::DataSet&) { UpdateButtons(); };
    Main_CDS->afterPost = [this](data::DataSet&) { UpdateButtons(); };
    Main_CDS->afterDelete = [this](data::DataSet&) { UpdateButtons(); };
    // Each refused record opens the reconcile dialog, and the action chosen there is handed back
    // to the data set.
    Main_CDS->onReconcileError = [this](data::DataSet& ds, data::UpdateKind kind, const QString& error,
                                        data::ReconcileRecord& record) {
        return ShowReconcileDialog(ds, kind, error, record, this);
    };
}

TCF_EntryGrid7::~TCF_EntryGrid7()
{
    // Closes the data set before its child objects are destroyed.
    Main_CDS->close();
}

void TCF_EntryGrid7::showEvent(QShowEvent* event)
{
    TCF_Global_Form7::showEvent(event);
    // Only programmatic shows (show, exec) load data; a spontaneous show, such as restoring from
    // minimised, does not query or reopen.
    if (!event->spontaneous())
        FormShow();
}

void TCF_EntryGrid7::FormShow()
{
    // Lets pending events, such as the window's first paint, run before the queries block.
    QApplication::processEvents();
    try {
        // A flag becomes true only when its column is exactly 1. With no row the flags keep their
        // values. On an error the message is shown and the data set is not opened.
        sql::Query q(DBXConnection(), C_EntryGrid7_sql::Permissions);
        q.exec();
        if (q.next()) {
            NoInsert = q.value(QStringLiteral("NO_INSERT")).toInt() == 1;
            NoUpdate = q.value(QStringLiteral("NO_UPDATE")).toInt() == 1;
            NoDelete = q.value(QStringLiteral("NO_DELETE")).toInt() == 1;
        }
    } catch (const std::exception& e) {
        ui::showException(this, QString::fromUtf8(e.what()));
        return;
    }
    try {
        // A failed open shows the error and skips UpdateButtons, so the buttons keep their
        // previous state.
        Main_CDS->open();
    } catch (const std::exception& e) {
        ui::showException(this, QString::fromUtf8(e.what()));
        return;
    }
    UpdateButtons();
}

void TCF_EntryGrid7::UpdateButtons()
{
    B_Novo->setEnabled(!NoInsert);
    // Counts as empty when the data set is closed or has no rows; "&Novo" depends only on the
    // permission.
    const bool empty = !Main_CDS->active() || Main_CDS->isEmpty();
    // A hidden button keeps its enabled state, and the menu items below copy that state whether or
    // not the button is visible.
    if (buttonVisible(B_Altera))
        B_Altera->setEnabled(!empty && !NoUpdate);
    if (buttonVisible(B_Exclui))
        B_Exclui->setEnabled(!empty && !NoDelete);
    if (buttonVisible(B_Print))
        B_Print->setEnabled(!empty);
    mnuNovo->setEnabled(B_Novo->isEnabled());
    mnuAltera->setEnabled(B_Altera->isEnabled());
    mnuExclui->setEnabled(B_Exclui->isEnabled());
    mnuImprime->setEnabled(B_Print->isEnabled());
}

void TCF_EntryGrid7::contextMenuEvent(QContextMenuEvent* event)
{
    Main_PopupMenu->popup(event->globalPos());
}

void TCF_EntryGrid7::B_PrintClick()
{
    // Does nothing when no grid was set, the grid was destroyed (the QPointer is then null) or it
    // has no model.
    if (!m_printGrid || !m_printGrid->model())
        return;
    QAbstractItemModel* model = m_printGrid->model();
    auto* table = qobject_cast<QTableView*>(m_printGrid.data());
    auto* tree = qobject_cast<QTreeView*>(m_printGrid.data());
    QString html = QStringLiteral("<h3>%1</h3><table border='1' cellspacing='0' cellpadding='3' width='100%'><tr>")
                       .arg(windowTitle().toHtmlEscaped());
    QList<int> columns;
    for (int c = 0; c < model->columnCount(); ++c) {
        // Hidden columns of a table or tree view are left out of header and rows; any other view
        // prints every column.
        const bool hidden = (table && table->isColumnHidden(c)) || (tree && tree->isColumnHidden(c));
        if (!hidden) {
            columns << c;
            html += QStringLiteral("<th bgcolor='#DEDEBC'>%1</th>")
                        .arg(model->headerData(c, Qt::Horizontal).toString().toHtmlEscaped());
        }
    }
    html += QStringLiteral("</tr>");
    // A row with children prints as one bold heading spanning all printed columns, indented 4 + 12
    // × depth pixels, followed by its children; only leaf rows print cells. Example: a group at
    // depth 2 gets 28 pixels of padding.
    std::function<void(const QModelIndex&, int)> rows = [&](const QModelIndex& parent, int depth) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex first = model->index(r, 0, parent);
            if (model->hasChildren(first)) {
                html += QStringLiteral("<tr><td colspan='%1' style='padding-left:%2px'><b>%3</b></td></tr>")
                            .arg(columns.size())
                            .arg(4 + 12 * depth)
                            .arg(first.data().toString().toHtmlEscaped());
                rows(first, depth + 1);
                continue;
            }
            html += QStringLiteral("<tr>");
            for (int c : columns)
                html += QStringLiteral("<td>%1</td>").arg(model->index(r, c, parent).data().toString().toHtmlEscaped());
            html += QStringLiteral("</tr>");
        }
    };
    rows(QModelIndex(), 0);
    html += QStringLiteral("</table>");

    // The preview deletes itself on close, and m_preview then becomes null; the paint lambda holds
    // its own copy of the HTML, so it can repaint after this method returns.
    auto* preview = new QPrintPreviewDialog(this);
    preview->setObjectName(QStringLiteral("PrintGridPreview"));
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setWindowTitle(windowTitle());
    connect(preview, &QPrintPreviewDialog::paintRequested, preview, [html](QPrinter* printer) {
        QTextDocument doc;
        doc.setHtml(html);
        doc.print(printer);
    });
    m_preview = preview;
    preview->setWindowState(Qt::WindowMaximized);
    preview->show();
}
