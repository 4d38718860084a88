/*
 * Builds the base window shared by the framework windows: a coloured tool-bar panel around a white
 * bar of speed buttons and dividers, with a body layout below for the derived window's controls.
 * An application-wide event filter turns Enter into moving focus or, in a grid marked with
 * BasicGridProperty, into moving one column to the right. On a programmatic show the size is
 * frozen, unless setSizeable was called, in which case the shown size becomes the minimum. Closing
 * runs the OnClose handler, whose action decides whether the close goes ahead; LoadOrClose queues
 * a close after a failed load.
 */
#include "C_Global_Form7.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/Dialogs.h"

// The name of a dynamic property; a view that has it set to true is treated as a basic grid by
// eventFilter.
const char* const BasicGridProperty = "zkBasicGrid";

TCF_Global_Form7::TCF_Global_Form7(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    QFont f(QStringLiteral("MS Sans Serif"), 8);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlToolBar = new QFrame(this);
    pnlToolBar->setObjectName(QStringLiteral("pnlToolBar"));
    pnlToolBar->setFixedHeight(37);
    pnlToolBar->setStyleSheet(QStringLiteral(
        "#pnlToolBar { background: #9D9DFF; border-top: 2px solid #9D9DFF; border-bottom: 1px solid #6B6BB0; }"));
    auto* barLayout = new QHBoxLayout(pnlToolBar);
    barLayout->setContentsMargins(0, 2, 0, 1);
    ToolBar = new QFrame(pnlToolBar);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setStyleSheet(QStringLiteral("#ToolBar { background: white; }"));
    m_toolLayout = new QHBoxLayout(ToolBar);
    m_toolLayout->setContentsMargins(4, 0, 0, 0); // the leading separator
    m_toolLayout->setSpacing(0);
    // The trailing stretch keeps buttons packed to the left. addSpeedButton and addDivider insert
    // before it, at count() - 1, so items appear in the order they are added.
    m_toolLayout->addStretch(1);
    barLayout->addWidget(ToolBar);
    layout->addWidget(pnlToolBar);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(m_body, 1);

    // Filters the whole application because key presses go to the focused child, not to this
    // window; eventFilter keeps only presses for widgets inside this window.
    qApp->installEventFilter(this);
}

TCF_Global_Form7::~TCF_Global_Form7()
{
    qApp->removeEventFilter(this);
}

QToolButton* TCF_Global_Form7::addSpeedButton(const char* name, const QString& caption, const QString& hint,
                                              int standardPixmap)
{
    auto* b = new QToolButton(ToolBar);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(style()->standardIcon(QStyle::StandardPixmap(standardPixmap)));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(65, 26);
    QFont f(QStringLiteral("MS Sans Serif"), 8, QFont::Bold);
    b->setFont(f);
    // Without the frame's padding, picture and caption (descenders included) fit the 26 pixels.
    b->setStyleSheet(QStringLiteral("QToolButton { color: navy; padding: 0px; margin: 0px; border: none; }"
                                    "QToolButton:hover { background: #E4E4FF; }"
                                    "QToolButton:pressed { background: #C8C8F0; }"
                                    "QToolButton:disabled { color: gray; }"));
    b->setIconSize(QSize(12, 12));
    m_toolLayout->insertWidget(m_toolLayout->count() - 1, b);
    return b;
}

void TCF_Global_Form7::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A fixed border: the user cannot resize the window (the program sets its size with
    // setFixedSize).
    if (event->spontaneous())
        return;
    // Sizeable: the minimum grows to the current size, clipped to the screen's available area.
    // Example: showing at 800×600 on a 1024×700 area with minimum 0×0 gives minimum 800×600.
    // Otherwise the current size is fixed, unless minimum and maximum already agree.
    if (m_sizeable)
        setMinimumSize(minimumSize().expandedTo(size().boundedTo(screen()->availableSize())));
    else if (minimumSize() != maximumSize())
        setFixedSize(size());
}

void TCF_Global_Form7::setSizeable()
{
    m_sizeable = true;
    // In Qt, changing window flags hides the widget, so this belongs before the window is shown.
    setWindowFlags((windowFlags() & ~Qt::MSWindowsFixedSizeDialogHint) | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
}

bool TCF_Global_Form7::buttonVisible(QToolButton* button)
{
    // isHidden rather than isVisible, so a button in a window not yet shown counts as visible
    // unless it was hidden explicitly.
    return !button->isHidden();
}

void TCF_Global_Form7::setButtonVisible(QToolButton* button, bool visible)
{
    button->setVisible(visible);
}

void TCF_Global_Form7::addDivider()
{
    auto* line = new QFrame(ToolBar);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedWidth(8);
    m_toolLayout->insertWidget(m_toolLayout->count() - 1, line);
}

void TCF_Global_Form7::SetProviderFlags(data::DataSet& dataSet, const QStringList& fieldNames,
                                        data::ProviderFlags flags)
{
    data::SetProviderFlags(dataSet, fieldNames, flags);
}

void TCF_Global_Form7::SetKeyFields(data::DataSet& dataSet, const QStringList& fieldNames)
{
    data::SetKeyFields(dataSet, fieldNames);
}

bool TCF_Global_Form7::eventFilter(QObject* watched, QEvent* event)
{
    // Every other event, and every key press while key preview is off, passes through untouched.
    if (event->type() != QEvent::KeyPress || !m_keyPreview)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Each framework window filters the whole application, so presses for widgets of other windows
    // are left to those windows.
    if (!w || w->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Enter and every other key keep their normal handling.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & Qt::ControlModifier))
        return false;
    // A view's editor or viewport reports keys for the view itself.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    // A key press is filtered again for each widget it propagates to. Acting only for the focused
    // widget makes Enter move once.
    if (focus != w)
        return false; // handled when the focused widget receives it
    auto* view = qobject_cast<QAbstractItemView*>(focus);
    // In a basic grid Enter wraps from the last column to the first of the same row: with 4
    // columns, column 3 goes to 0. Without a valid current cell nothing moves, but the key is
    // still consumed.
    if (view && view->property(BasicGridProperty).toBool() && view->model()) {
        const QModelIndex current = view->currentIndex();
        const int columns = view->model()->columnCount(current.parent());
        if (current.isValid() && columns > 0) {
            const int next = (current.column() + 1) % columns;
            view->setCurrentIndex(view->model()->index(current.row(), next, current.parent()));
        }
        return true;
    }
    // In any other widget Enter moves focus as Tab does and never reaches the widget.
    focusNextChild();
    return true;
}

// An AbortError closes the window without a message, as does an exception whose text is empty;
// null entries in dataSets are skipped.
bool TCF_Global_Form7::LoadOrClose(const QList<data::DataSet*>& dataSets, const std::function<void()>& load)
{
    QString error;
    try {
        load();
        m_loaded = true;
        return true;
    } catch (const data::AbortError&) {
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    m_loaded = false;
    for (data::DataSet* ds : dataSets) {
        if (ds)
            ds->close();
    }
    if (!error.isEmpty())
        ui::dialogs().message(this, ui::WarningCaption,
                              QStringLiteral("A janela \"%1\" não conseguiu ler os seus dados e será fechada, para que "
                                             "nada seja gravado sem eles:\n%2\nAbra a janela de novo. Se o erro se "
                                             "repetir, entre novamente pela janela de login (\"&Conexão\").")
                                  .arg(windowTitle(), error.trimmed()),
                              ui::Icon::Error, ui::Ok, ui::Ok);
    // Once the window's own event loop runs: a modal run that has not started yet still ends.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    return false;
}

TCF_Global_Form7::CloseAction TCF_Global_Form7::runCloseHandler()
{
    // Hide is the result when no handler is set; a handler that throws turns the action into None,
    // so the window stays open.
    CloseAction action = CloseAction::Hide;
    // Calls a copy, so a handler that reassigns OnClose while it runs is not destroyed mid-call.
    if (const CloseEvent handler = OnClose) {
        try {
            handler(this, action);
        } catch (const data::AbortError&) {
            action = CloseAction::None;
        } catch (const std::exception& e) {
            ui::showException(this, QString::fromUtf8(e.what()));
            action = CloseAction::None;
        }
    }
    return action;
}

void TCF_Global_Form7::closeEvent(QCloseEvent* event)
{
    const CloseAction action = runCloseHandler();
    switch (action) {
    case CloseAction::None:
        event->ignore();
        return;
    case CloseAction::Minimize:
        event->ignore();
        // The close is refused and the window is minimised instead.
        showMinimized();
        return;
    case CloseAction::Free:
        // Destruction is deferred to the event loop, so the rest of this close still runs on a
        // live object.
        deleteLater();
        break;
    case CloseAction::Hide:
        break;
    }
    // When the window is visible, QDialog::closeEvent hides it through reject(); closing() lets an
    // override of reject tell that call apart from Escape.
    m_closing = true;
    QDialog::closeEvent(event);
    m_closing = false;
}
