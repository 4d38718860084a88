/*
 * Writes files so that they never appear half-written under their final name. Data goes to a
 * hidden partial file beside the target, every write, sync and close is checked, and only then is
 * the file renamed into place. OutputFile owns the descriptor and the partial name from
 * construction until commit() or destruction. Any failure removes the partial file and raises a
 * WriteError whose text comes from writeFailureMessage. The free functions serve the same scheme:
 * placing finished files without overwriting, probing a folder, and clearing partial files left by
 * processes that ended.
 */
#include "OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

// Causes are in Portuguese for the user; an errno without a case falls back to the C library's own
// text for it.
QString writeFailureCause(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("disco cheio");
    case EFBIG:
        return QStringLiteral("arquivo maior do que o permitido");
    case EACCES:
    case EPERM:
        return QStringLiteral("sem permissão");
    case EROFS:
        return QStringLiteral("disco somente para leitura");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("a pasta não existe");
    case EIO:
        return QStringLiteral("erro de leitura ou gravação no disco");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString writeFailureMessage(const QString& path, int error)
{
    QString advice;
    // Advice is grouped by what the user can do; for example, ENOSPC on /tmp/a.pdf gives the cause
    // "disco cheio" followed by the free-space advice.
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        advice = QStringLiteral("Libere espaço no disco ou escolha outro lugar e tente de novo.");
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        advice = QStringLiteral("Escolha uma pasta onde você possa gravar.");
        break;
    case ENOENT:
    case ENOTDIR:
        advice = QStringLiteral("Crie a pasta ou escolha outra.");
        break;
    default:
        advice = QStringLiteral("Verifique a pasta e tente de novo.");
    }
    return QStringLiteral("Não foi possível gravar o arquivo %1: %2. %3")
        .arg(QDir::toNativeSeparators(path), writeFailureCause(error), advice);
}

QString partialNameFor(const QString& path)
{
    const QFileInfo info(path);
    // The process id and a random number in base 36 keep names from two processes, or from two
    // writes in one process, apart.
    return info.dir().filePath(QStringLiteral(".%1.%2-%3.part")
                                   .arg(info.fileName())
                                   .arg(::getpid())
                                   .arg(QRandomGenerator::global()->generate(), 0, 36));
}

namespace {

// The name after name: "carta (2).pdf" for "carta.pdf", then "carta (3).pdf".
QString numbered(const QString& path, int n)
{
    // The suffix is the text after the last dot, so "relatorio.tar.gz" with n = 2 gives
    // "relatorio.tar (2).gz", and a name without a dot gets the number at its end.
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString base = info.fileName();
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return info.dir().filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix.isEmpty() ? QString() : u'.' + suffix));
}

// Gives from the name to unless it is taken: 0, or the errno (EEXIST when taken).
int moveUnlessTaken(const QByteArray& from, const QByteArray& to)
{
    // RENAME_NOREPLACE makes the check and the move one step, so a file that appears at the target
    // between them is never overwritten.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the flag or the call is not supported here; every other error, EEXIST
    // included, goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without it: a second link fails on a taken name as well.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

bool processGone(qint64 pid)
{
    // True only when kill with signal 0 reports that no such process exists. EPERM (alive under
    // another user), this process itself or an id of 0 or less all count as not gone.
    return pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString moveIntoPlace(const QString& from, const QString& to, bool replace)
{
    const QByteArray source = QFile::encodeName(from);
    if (replace) {
        if (::rename(source.constData(), QFile::encodeName(to).constData()) != 0)
            throw WriteError(writeFailureMessage(to, errno).toStdString());
        return to;
    }
    // n = 1 tries the name itself, then "name (2)" up to "name (9999)"; if every name is taken,
    // the function raises an EEXIST failure.
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? to : numbered(to, n);
        const int error = moveUnlessTaken(source, QFile::encodeName(name));
        if (error == 0)
            return name;
        if (error != EEXIST)
            throw WriteError(writeFailureMessage(name, error).toStdString());
    }
    throw WriteError(writeFailureMessage(to, EEXIST).toStdString());
}

int syncFileData(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    // EINVAL from fdatasync (the file system cannot sync) is taken as done, not as a failure.
    const int error = ::fdatasync(fd) != 0 && errno != EINVAL ? errno : 0;
    ::close(fd);
    return error;
}

int folderWriteError(const QString& folder, qint64 bytes)
{
    const QByteArray probe = QFile::encodeName(partialNameFor(QDir(folder).filePath(QStringLiteral("zekta-espaco"))));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    const QByteArray block(64 * 1024, '\0');
    // At least one byte is written even when bytes is 0, so a write is always tried. For example,
    // 100000 bytes go as 65536 and then 34464, and a write of zero bytes counts as ENOSPC.
    for (qint64 done = 0; error == 0 && done < std::max<qint64>(bytes, 1);) {
        const ssize_t n = ::write(fd, block.constData(), size_t(std::min<qint64>(block.size(), std::max<qint64>(bytes, 1) - done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            done += n;
    }
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    ::unlink(probe.constData());
    return error;
}

void removeStaleFiles(const QString& folder, const QRegularExpression& pattern)
{
    const QDir dir(folder);
    // Hidden and system entries are listed as well, since partial names start with a dot.
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch() || !processGone(m.captured(1).toLongLong()))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        // lstat does not follow links, so a link is judged and removed as itself; entries owned by
        // another user are left alone.
        if (::lstat(path.constData(), &st) != 0 || st.st_uid != ::getuid())
            continue;
        if (S_ISDIR(st.st_mode))
            QDir(dir.filePath(name)).removeRecursively();
        else
            ::unlink(path.constData());
    }
}

OutputFile::OutputFile(const QString& path) : m_path(path)
{
    const QFileInfo info(path);
    // Up to 100 fresh names are tried; only EEXIST (the name is taken) leads to another try.
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
        m_temporary = QFile::encodeName(partialNameFor(info.absoluteFilePath()));
        m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        const int error = errno;
        // The name is cleared before fail so that discard does not unlink a file this object never
        // created.
        m_temporary.clear();
        fail(error);
    }
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::write(const char* data, qint64 size)
{
    if (m_fd < 0)
        throw std::logic_error("OutputFile: written after commit");
    // A write may take fewer bytes than asked; the loop resumes at done until all bytes are out
    // and retries on EINTR.
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
}

void OutputFile::commit()
{
    if (m_fd < 0)
        throw std::logic_error("OutputFile: committed twice");
    if (::fsync(m_fd) != 0 && errno != EINVAL)
        fail(errno);
    // m_fd is set to -1 before close so that a failing close is not repeated by discard, and so
    // that any later write or commit raises the logic error.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        fail(errno);
    if (::rename(m_temporary.constData(), QFile::encodeName(m_path).constData()) != 0)
        fail(errno);
    // Clearing the name stops discard, run from the destructor, from unlinking what is now the
    // final file.
    m_temporary.clear();
}

void OutputFile::fail(int error)
{
    discard();
    throw WriteError(writeFailureMessage(m_path, error).toStdString());
}

void OutputFile::discard()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temporary.isEmpty())
        ::unlink(std::exchange(m_temporary, QByteArray()).constData());
}

} // namespace files
