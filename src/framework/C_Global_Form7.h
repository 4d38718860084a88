#pragma once

#include "platform/dataset/DataSet.h"

#include <QDialog>

#include <functional>

class QFrame;
class QStyle;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

// A data grid of the basic kind: Enter moves its cell cursor one column to the right.
extern const char* const BasicGridProperty;

// The root of the program's framework windows: tool-bar panel, speed buttons and the Enter-key
// rule (Enter moves on as Tab does; in a basic data grid it moves one column to the right), and a
// fixed border: once shown, the window keeps the size the program gives it.
class TCF_Global_Form7 : public QDialog {
    Q_OBJECT
public:
    explicit TCF_Global_Form7(QWidget* parent = nullptr);
    ~TCF_Global_Form7() override;

    QFrame* pnlToolBar;
    QFrame* ToolBar;
    QHBoxLayout* m_toolLayout;

    // Sees every key before the focused control while on.
    bool keyPreview() const { return m_keyPreview; }
    void setKeyPreview(bool on) { m_keyPreview = on; }

    // A flat speed button on the tool bar: 65 by 26, bold navy caption under its picture.
    QToolButton* addSpeedButton(const char* name, const QString& caption, const QString& hint,
                                int standardPixmap);
    void addDivider();
    // A tool-bar button's Visible property: hidden buttons leave the bar.
    static bool buttonVisible(QToolButton* button);
    static void setButtonVisible(QToolButton* button, bool visible);

    // The area below the tool bar for the derived window's controls.
    QVBoxLayout* body() const { return m_body; }

    // What closing the window does: stay open, hide (the default), be destroyed, minimise.
    enum class CloseAction { None, Hide, Free, Minimize };
    using CloseEvent = std::function<void(QObject* sender, CloseAction& action)>;
    // The window's close handler, assigned like an event property: it may change the action.
    // An error it raises is shown and keeps the window open.
    CloseEvent OnClose;
    // Runs the close handler as a close would and returns its action; a hidden window (which
    // Qt does not send a close event) is closed this way.
    CloseAction runCloseHandler();

    // Loads what the window shows as it opens. A load that fails (a connection lost and not made
    // again, the time limit, a refusal) leaves no window on data it did not read: the data sets
    // are closed, the user reads what happened and what to do, and the window closes. Returns
    // false then; loaded() stays false until a load succeeds.
    bool LoadOrClose(const QList<data::DataSet*>& dataSets, const std::function<void()>& load);
    bool loaded() const { return m_loaded; }

    // Rows of the window's own grids that were typed and not yet written (a new folder whose
    // name was just entered): a closing window asks about them with its record, then saves them
    // or drops them. The window's record is not one of them.
    virtual bool hasPendingRows() const { return false; }
    virtual void savePendingRows() {}
    virtual void discardPendingRows() {}

    void SetProviderFlags(data::DataSet& dataSet, const QStringList& fieldNames, data::ProviderFlags flags);
    void SetKeyFields(data::DataSet& dataSet, const QStringList& fieldNames);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // True while a close that the handler let through is hiding the window.
    bool closing() const { return m_closing; }
    // A window whose border the user can drag, and which he can maximise; the size given before
    // it is shown is its smallest.
    void setSizeable();

private:
    bool m_sizeable = false;
    bool m_closing = false;
    bool m_loaded = true;
    QVBoxLayout* m_body;
    bool m_keyPreview = true;
};
