#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <stdexcept>

namespace files {

// What a failed write says to the user: "disco cheio", "sem permissão", ...
QString writeFailureCause(int error);

// "Não foi possível gravar o arquivo PATH: cause. What to do."
QString writeFailureMessage(const QString& path, int error);

// A write that failed; its message is writeFailureMessage's.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The hidden name beside path that this process writes a file under until it is whole:
// ".<name>.<pid>-<random>.part" (removeStaleFiles knows it by the process id).
QString partialNameFor(const QString& path);

// Moves the whole file from to its name to (on one file system). With replace, over whatever is
// there; without, never over another file, even one that arrived a moment ago: a taken name gives
// the next free "name (2).ext", "name (3).ext"... Answers the name taken; raises WriteError.
QString moveIntoPlace(const QString& from, const QString& to, bool replace);

// Puts a written file's data on the disk (fdatasync); 0 when done, else the errno.
int syncFileData(const QString& path);

// Why folder cannot take a file of bytes bytes now (ENOSPC, EACCES, EROFS...), found by writing
// one and removing it; 0 when it can.
int folderWriteError(const QString& folder, qint64 bytes);

// Removes from folder what runs of this program that have ended left there: entries whose name
// matches pattern (its first group is the writer's process id), owned by this user, whose
// process is gone. A folder goes with what it holds; a link is removed, never followed.
void removeStaleFiles(const QString& folder, const QRegularExpression& pattern);

// A file written under a hidden name beside its final one and put in place only when whole:
// every write, the flush to disk and the close are checked. One dropped before commit() removes
// what it wrote. Failures raise WriteError.
class OutputFile {
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const char* data, qint64 size);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    // Flushes to disk, closes and renames the file over its final name.
    void commit();

    const QString& path() const { return m_path; }

private:
    [[noreturn]] void fail(int error);
    void discard();

    QString m_path;
    QByteArray m_temporary;
    int m_fd = -1;
};

} // namespace files
