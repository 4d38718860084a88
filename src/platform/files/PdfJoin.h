#pragma once

#include <QString>
#include <QStringList>

namespace files {

// Writes one PDF holding the pages of the input PDFs, in their order. The file appears under
// its name only when complete (written beside it, then renamed). std::runtime_error, with a
// message for the user, when an input cannot be read or the output cannot be written.
void joinPdfFiles(const QStringList& inputs, const QString& output);

// joinPdfFiles for any number of inputs: group at a time into files of workDir, then those, so
// that the files held open stay few. The inputs are removed as they are joined when
// removeInputs is set.
void joinPdfFilesInGroups(QStringList inputs, const QString& output, const QString& workDir, int group,
                          bool removeInputs);

} // namespace files
