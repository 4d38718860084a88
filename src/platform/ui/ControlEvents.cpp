/*
 * Translates a control's focus, key and click events into handlers assigned to a helper object
 * that the control owns. of() finds that helper among the control's direct children by object
 * name, or creates it, so a control has one set of handlers. The event filter follows the focus to
 * decide whether a focus-out is an exit. Every handler runs inside guarded(), where an AbortError
 * ends it quietly and any other std::exception is shown in the control's window.
 */
#include "ControlEvents.h"

#include "Dialogs.h"
#include "platform/dataset/DataSet.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>

namespace ui {

namespace {

// Only errors derived from std::exception are caught here; anything else leaves the handler and
// reaches the caller.
template <class F>
void guarded(QWidget* control, F&& handler)
{
    try {
        handler();
    } catch (const data::AbortError&) {
    } catch (const std::exception& e) {
        showException(control ? control->window() : nullptr, QString::fromUtf8(e.what()));
    }
}

} // namespace

// m_focused starts from the control's current focus, so a control that is made while it has the
// focus reports its first real focus-out as an exit.
ControlEvents::ControlEvents(QWidget* control)
    : QObject(control), m_control(control), m_focused(control->hasFocus())
{
    setObjectName(QStringLiteral("zkControlEvents"));
    control->installEventFilter(this);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        connect(button, &QAbstractButton::clicked, this, &ControlEvents::fireClick);
}

ControlEvents& ControlEvents::of(QWidget* control)
{
    if (auto* events = control->findChild<ControlEvents*>(QStringLiteral("zkControlEvents"),
                                                          Qt::FindDirectChildrenOnly))
        return *events;
    return *new ControlEvents(control);
}

void ControlEvents::fireExit()
{
    // The handler is copied first so that it stays alive even if it assigns a new OnExit while it
    // runs.
    if (const NotifyEvent handler = OnExit)
        guarded(m_control, [&] { handler(m_control); });
}

void ControlEvents::fireClick()
{
    if (const NotifyEvent handler = OnClick)
        guarded(m_control, [&] { handler(m_control); });
}

bool ControlEvents::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_control)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        m_focused = true;
        m_exit = false;
        break;
    case QEvent::FocusOut: {
        // A control that never had the focus can be told it lost it when a handler moves the
        // focus back while the focus is changing: that is no exit.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaving by Tab after a FocusIn is an exit; losing the focus because another window was
        // activated or a popup opened is not.
        m_exit = m_focused && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
        m_focused = false;
        // A control with this property (DBEdit) calls fireExit itself after its own focus-out
        // work, reading exitPending().
        if (m_exit && !m_control->property(ReportsExitProperty).toBool())
            fireExit();
        break;
    }
    case QEvent::KeyPress:
        if (const KeyEvent handler = OnKeyDown) {
            auto* key = static_cast<QKeyEvent*>(event);
            int code = key->key();
            guarded(m_control, [&] { handler(m_control, code, key->modifiers()); });
            // The handler sets the code to 0 to drop the key: returning true stops the control
            // from receiving the press.
            if (code == 0)
                return true;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace ui
