#pragma once

#include <QByteArray>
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
