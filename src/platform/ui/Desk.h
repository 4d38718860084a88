#pragma once

#include <QIcon>
#include <QLocale>

namespace ui {

// The locale of the program's numbers, dates and times: Portuguese (Brazil).
QLocale deskLocale();

// Makes pt_BR the default locale of every QLocale(), control and report, whatever the
// machine's own (plain numbers without thousands separators), and installs Qt's packaged Portuguese translations for its standard dialogs
// and buttons, and the busy cursor. Call once the application object exists; later calls change nothing.
// Returns false when the translations are not installed (the dialogs then stay in English).
bool setUpDesk();

// Shows the busy cursor over every window while a statement, a connect or a report run lasts
// (platform::BusyScope). Part of setUpDesk; later calls change nothing.
void installBusyCursor();

// The picture of the print buttons: a printer.
QIcon printerIcon();

} // namespace ui
