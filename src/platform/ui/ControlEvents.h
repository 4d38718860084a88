#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace ui {

using NotifyEvent = std::function<void(QObject* sender)>;
using KeyEvent = std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers shift)>;

// The exit, key-down and click handlers of a control, assigned to it like event properties.
// OnKeyDown runs before the control sees a key press; setting the key to 0 drops it.
// OnClick runs when a button is clicked (by the mouse, its shortcut or click()); whoever takes
// over a button reads the handler, keeps it and assigns its own.
// OnExit runs when the focus moves from the control to another control of its window (not
// when another window is activated or a popup opens). An error a handler raises is shown by
// the application's error box (an abort silently) and ends that handler.
class ControlEvents : public QObject {
    Q_OBJECT
public:
    // The control's handlers: created empty on first use, owned by the control.
    static ControlEvents& of(QWidget* control);

    NotifyEvent OnExit;
    KeyEvent OnKeyDown;
    NotifyEvent OnClick;

    // Set (true) on a control whose class runs its exit itself, after its own exit handling
    // (fireExit); its focus-outs then only mark exitPending().
    static constexpr const char* ReportsExitProperty = "zkReportsExit";
    // During the control's own focus-out handling: whether this focus-out is an exit.
    bool exitPending() const { return m_exit; }
    // Runs OnExit with the control as sender.
    void fireExit();
    // Runs OnClick with the control as sender.
    void fireClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ControlEvents(QWidget* control);

    QWidget* m_control;
    bool m_focused;
    bool m_exit = false;
};

} // namespace ui
