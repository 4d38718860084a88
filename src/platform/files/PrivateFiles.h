#pragma once

#include <QByteArray>
#include <QString>

// Files the program writes for the user alone: templates for the word processor and their copies.
namespace files {

// The user's own folder under the temporary folder, ending in "/": base + "/zekta-docs-<uid>",
// made with mode 0700 when missing. When that path is not a safe folder (a link, a file, another
// owner, open to group or others), a fresh private folder base + "/zekta-docs-<uid>-XXXXXX" is
// made instead and kept for the rest of the run; never the shared folder itself. base defaults to
// the temporary folder (TMPDIR, else /tmp). Raises std::runtime_error when no folder can be made.
QString privateTempFolder(const QString& base = QString());

// True when path (not followed if it is a link) is a folder of the current user that no one
// else may read, write or enter.
bool isPrivateFolder(const QString& path);

// Writes bytes to path, whose folder must be private: a new file is created beside it with
// no-follow and exclusive create (mode 0600), written, and renamed over path. A link planted under
// the name is replaced, never followed. Raises std::runtime_error with the reason.
void writePrivateFile(const QString& path, const QByteArray& bytes);

// The name a stored template file name gives inside the private folder: its last part (after a
// "/" or "\\"), never "." or "..". Raises std::runtime_error "O modelo não tem nome de arquivo."
// when nothing is left.
QString templateFileName(const QString& stored);

// Templates larger than this are refused.
inline constexpr qint64 MaxTemplateBytes = 100 * 1024 * 1024;

// The whole file, of at most maxBytes. Raises std::runtime_error with a message for the user
// (too large, cannot be opened or read to its end).
QByteArray readWholeFile(const QString& path, qint64 maxBytes = MaxTemplateBytes);

} // namespace files
