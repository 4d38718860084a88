#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class QPrinter;

namespace ui {

enum class Icon { None, Information, Warning, Error, Question };

enum Button { Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };
using Buttons = int;

enum class WaitResult { Done, TimedOut, Cancelled };

// A run of steps that the user can cancel.
class Progress {
public:
    virtual ~Progress() = default;
    // The run has reached step value; false once the user has pressed "Cancelar".
    virtual bool step(int value) = 0;
};

// Captions of the program's own message boxes.
inline const QString WarningCaption = QStringLiteral(".:: Advertência ::.");
inline const QString NoticeCaption = QStringLiteral(".:: Aviso ::.");

// Every message box, question, file chooser and print dialog of the program goes through the
// one installed service. The real one shows Qt dialogs; tests install a scripted one.
class DialogService {
public:
    virtual ~DialogService() = default;
    // A modal message box; returns the button pressed.
    virtual Button message(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                           Buttons buttons, Button defaultButton) = 0;
    // A message box whose detail (the server's own words, say) opens under it on request. This
    // base form shows the detail after the text.
    virtual void detailed(QWidget* parent, const QString& caption, const QString& text, const QString& detail,
                          Icon icon);
    // The application's standard error box for an error no handler caught.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // A file to open; empty when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    // A file to save to; empty when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    // The print dialog over the given printer; false when cancelled.
    virtual bool print(QWidget* parent, QPrinter* printer) = 0;
    // A wait the user can cancel: waits intervalMs, then asks done, and so on until done answers
    // true, limitMs have passed or the user presses "Cancelar" in the progress box that the real
    // service shows meanwhile. This base form waits without a box.
    virtual WaitResult wait(QWidget* parent, const QString& caption, const QString& text, int intervalMs,
                            int limitMs, const std::function<bool()>& done);
    // A run of maximum steps: the real service shows the busy cursor while it lasts and, once it
    // has lasted a second, a box with its progress and "Cancelar". This base form shows nothing
    // and is never cancelled.
    virtual std::unique_ptr<Progress> progress(QWidget* parent, const QString& caption, const QString& text,
                                               int maximum);
};

DialogService& dialogs();
// Installs a service (not owned); nullptr restores the real one.
void setDialogs(DialogService* service);

// The program's usual boxes.
void showWarning(QWidget* parent, const QString& text); // ".:: Advertência ::.", warning icon
void showError(QWidget* parent, const QString& text);   // ".:: Advertência ::.", error icon
void showNotice(QWidget* parent, const QString& text);  // ".:: Aviso ::.", information icon
Button ask(QWidget* parent, const QString& text, Buttons buttons = Yes | No, Button defaultButton = Yes);
// The application's standard error box.
void showException(QWidget* parent, const QString& message);

} // namespace ui
