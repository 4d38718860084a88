#pragma once

#include <QStringList>

// The batch command `zekta-docs produce`: a model's documents to files, with no window.
// arguments: what follows "produce" on the command line. Returns the exit status: 0 when every
// document was produced, 1 for a failed or stopped run, 2 for a wrong command line.
int runProduce(const QStringList& arguments);
