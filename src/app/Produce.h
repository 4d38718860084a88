#pragma once

#include <QStringList>

// The operator reads the command's messages, not the libraries' notes (a missing
// XDG_RUNTIME_DIR under cron, a font not found): from now on only Qt's critical messages reach
// standard error. ZEKTA_DEBUG=1 keeps them all.
void quietLibraryNotes();

// The batch command `zekta-docs produce`: a model's documents to files, with no window.
// arguments: what follows "produce" on the command line. Returns the exit status: 0 when every
// document was produced, 1 for a failed or stopped run, 2 for a wrong command line.
int runProduce(const QStringList& arguments);
