/*
 * Puts the program's boxes behind one replaceable service: dialogs() hands out the installed
 * service or, when none is installed, a Qt-backed one built on first use, and the show helpers at
 * the end all go through it. The Qt service turns carriage returns into line breaks, gives the
 * buttons Portuguese captions and, through AnswerCursor, shows the arrow over a box answered while
 * the busy cursor is up. BoxProgress couples a window-modal progress dialog with a busy scope, and
 * wait reuses it with a fresh event loop per interval, so the window keeps being painted and a
 * click on Cancelar is seen.
 */
#include "Dialogs.h"

#include "platform/Busy.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QPrintDialog>
#include <QThread>
#include <QTimer>

namespace ui {

namespace {

// A lone carriage return breaks the line, as on the desk the texts were written for.
QString displayText(QString text)
{
    // Pairs are replaced first, so "a\r\nb" becomes "a\nb" and not "a\n\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// The arrow over a box the user answers while the program is otherwise busy.
class AnswerCursor {
public:
    // The arrow is pushed only over an override cursor that is already set; the destructor pops
    // just that one, which brings the busy cursor back, and copying is deleted so it is popped
    // once.
    AnswerCursor() : m_set(QApplication::overrideCursor() != nullptr)
    {
        if (m_set)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~AnswerCursor()
    {
        if (m_set)
            QApplication::restoreOverrideCursor();
    }
    AnswerCursor(const AnswerCursor&) = delete;
    AnswerCursor& operator=(const AnswerCursor&) = delete;

private:
    bool m_set;
};

// A progress box shown once the run has lasted a second, with the busy cursor all along; a
// maximum of 0 shows a run of unknown length.
class BoxProgress final : public Progress {
public:
    BoxProgress(QWidget* parent, const QString& caption, const QString& text, int maximum)
        : m_box(displayText(text), QStringLiteral("Cancelar"), 0, std::max(0, maximum), parent)
    {
        m_box.setWindowTitle(caption);
        m_box.setWindowModality(Qt::WindowModal);
        m_box.setMinimumDuration(1000);
        // Without these, reaching the maximum would hide and reset the box; it stays up until the
        // object is destroyed.
        m_box.setAutoClose(false);
        m_box.setAutoReset(false);
        m_box.setValue(0);
    }

    // A window-modal box keeps the window painted and takes the click on "Cancelar" here.
    bool step(int value) override
    {
        // A value past the end is clamped: with maximum 10, step(12) shows 10; a box of unknown
        // length (maximum 0) always gets 0.
        m_box.setValue(std::min(value, m_box.maximum()));
        return !m_box.wasCanceled();
    }

    QProgressDialog& box() { return m_box; }

private:
    // Declared before m_box, so the busy scope starts before the box is built and ends only after
    // the box is destroyed.
    const platform::BusyScope m_busy;
    QProgressDialog m_box;
};

// A box at least as wide as its title with the window manager's buttons, so that the title is
// never cut.
void fitCaption(QMessageBox& box, const QString& caption)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont title = box.font();
    title.setBold(true);
    // The bold caption's advance plus a quarter, plus 120 pixels for the window's buttons: a
    // 200-pixel caption asks for 200 * 5 / 4 + 120 = 370.
    const int width = QFontMetrics(title).horizontalAdvance(caption) * 5 / 4 + 120;
    // The spacer takes a new row under everything, spanning all columns, so it widens the box
    // without showing anything.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

class QtDialogs final : public DialogService {
public:
    Button message(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                   Buttons buttons, Button defaultButton) override
    {
        return show(parent, caption, text, QString(), icon, buttons, defaultButton);
    }

    void detailed(QWidget* parent, const QString& caption, const QString& text, const QString& detail,
                  Icon icon) override
    {
        show(parent, caption, text, detail, icon, Ok, Ok);
    }

    Button show(QWidget* parent, const QString& caption, const QString& text, const QString& detail, Icon icon,
                Buttons buttons, Button defaultButton)
    {
        const AnswerCursor arrow;
        QMessageBox box(qtIcon(icon), caption, displayText(text), QMessageBox::NoButton, parent);
        if (!detail.isEmpty()) {
            // The reason's first line in sight; the whole of it, the server's words included,
            // one click away.
            box.setInformativeText(displayText(detail).section(u'\n', 0, 0));
            box.setDetailedText(detail);
        }
        // The table sets the order in which buttons are added; "&" marks the Alt letter of Sim and
        // Não.
        const struct {
            Button ours;
            QMessageBox::StandardButton qt;
            const char* caption;
        } map[] = {{Yes, QMessageBox::Yes, "&Sim"},
                   {No, QMessageBox::No, "&Não"},
                   {Ok, QMessageBox::Ok, "OK"},
                   {Cancel, QMessageBox::Cancel, "Cancelar"}};
        for (const auto& m : map) {
            if (buttons & m.ours) {
                QPushButton* b = box.addButton(m.qt);
                b->setText(QString::fromUtf8(m.caption));
                if (m.ours == defaultButton)
                    box.setDefaultButton(m.qt);
            }
        }
        fitCaption(box, caption);
        // Another program's window in front (the office's copies) would hide the box: it
        // comes above them.
        if (!QApplication::activeWindow())
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
        const int r = box.exec();
        for (const auto& m : map) {
            if (r == m.qt)
                return m.ours;
        }
        // A result that matches no added button, as when the box is closed another way, falls back
        // to Cancel, then No, then Ok: a Yes|No box gives No.
        return (buttons & Cancel) ? Cancel : (buttons & No) ? No : Ok;
    }

    void error(QWidget* parent, const QString& text) override
    {
        QString shown = text;
        // A sentence gets a closing full stop: "Sem conexão" becomes "Sem conexão."; an empty text
        // or one ending in ".", "!" or "?" stays as it is.
        if (!shown.isEmpty() && !shown.endsWith(u'.') && !shown.endsWith(u'!') && !shown.endsWith(u'?'))
            shown += u'.';
        message(parent, QApplication::applicationDisplayName(), shown, Icon::Error, Ok, Ok);
    }

    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override
    {
        const AnswerCursor arrow;
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }

    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override
    {
        const AnswerCursor arrow;
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    }

    bool print(QWidget* parent, QPrinter* printer) override
    {
        const AnswerCursor arrow;
        QPrintDialog dialog(printer, parent);
        return dialog.exec() == QDialog::Accepted;
    }

    std::unique_ptr<Progress> progress(QWidget* parent, const QString& caption, const QString& text,
                                       int maximum) override
    {
        // At least one step, so a caller's 0 still gives a box with a bar; only wait asks for the
        // box of unknown length.
        return std::make_unique<BoxProgress>(parent, caption, text, std::max(1, maximum));
    }

    // The progress box of a run of unknown length, which keeps the window painted meanwhile.
    WaitResult wait(QWidget* parent, const QString& caption, const QString& text, int intervalMs, int limitMs,
                    const std::function<bool()>& done) override
    {
        BoxProgress progress(parent, caption, text, 0);
        const QDeadlineTimer deadline(limitMs);
        for (;;) {
            // A new loop each pass, ended by the interval's timer or by Cancelar, so the window is
            // repainted and the click is seen while waiting.
            QEventLoop loop;
            QTimer::singleShot(intervalMs, &loop, &QEventLoop::quit);
            QObject::connect(&progress.box(), &QProgressDialog::canceled, &loop, &QEventLoop::quit);
            // Catches a cancel pressed before this pass starts.
            if (!progress.step(0))
                return WaitResult::Cancelled;
            loop.exec();
            if (progress.box().wasCanceled())
                return WaitResult::Cancelled;
            // done is asked only after a full interval, and before the limit is checked, so an
            // answer that arrives right at the limit still counts as Done.
            if (done())
                return WaitResult::Done;
            if (deadline.hasExpired())
                return WaitResult::TimedOut;
        }
    }
};

QtDialogs& realDialogs()
{
    // Built on first use and kept for the rest of the program.
    static QtDialogs instance;
    return instance;
}

DialogService* installed = nullptr;

} // namespace

// Sleeps the calling thread, so no events are handled meanwhile; the order is the Qt form's:
// interval, done, then the limit.
WaitResult DialogService::wait(QWidget*, const QString&, const QString&, int intervalMs, int limitMs,
                               const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(limitMs);
    for (;;) {
        QThread::msleep(static_cast<unsigned long>(intervalMs));
        if (done())
            return WaitResult::Done;
        if (deadline.hasExpired())
            return WaitResult::TimedOut;
    }
}

std::unique_ptr<Progress> DialogService::progress(QWidget*, const QString&, const QString&, int)
{
    struct Silent final : Progress {
        bool step(int) override { return true; }
    };
    return std::make_unique<Silent>();
}

void DialogService::detailed(QWidget* parent, const QString& caption, const QString& text, const QString& detail,
                             Icon icon)
{
    // The detail follows the text after a blank line, or is left out when empty.
    message(parent, caption, detail.isEmpty() ? text : text + QStringLiteral("\n\n") + detail, icon, Ok, Ok);
}

DialogService& dialogs()
{
    // A service installed by setDialogs wins; with none installed, the Qt one answers.
    return installed ? *installed : realDialogs();
}

void setDialogs(DialogService* service)
{
    installed = service;
}

void showWarning(QWidget* parent, const QString& text)
{
    dialogs().message(parent, WarningCaption, text, Icon::Warning, Ok, Ok);
}

void showError(QWidget* parent, const QString& text)
{
    dialogs().message(parent, WarningCaption, text, Icon::Error, Ok, Ok);
}

void showNotice(QWidget* parent, const QString& text)
{
    dialogs().message(parent, NoticeCaption, text, Icon::Information, Ok, Ok);
}

Button ask(QWidget* parent, const QString& text, Buttons buttons, Button defaultButton)
{
    return dialogs().message(parent, QStringLiteral("Confirmação"), text, Icon::Question, buttons,
                             defaultButton);
}

void showException(QWidget* parent, const QString& message)
{
    // A blank or whitespace-only message is replaced by a generic one that asks the user to repeat
    // the operation.
    if (message.trimmed().isEmpty()) {
        dialogs().error(parent, QStringLiteral("A operação falhou sem dar o motivo. Repita a operação; se o "
                                               "erro continuar, feche o programa e abra-o de novo."));
        return;
    }
    dialogs().error(parent, message);
}

} // namespace ui
