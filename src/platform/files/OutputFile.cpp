#include "OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace files {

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

OutputFile::OutputFile(const QString& path) : m_path(path)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
        m_temporary = folder + "/." + QFile::encodeName(info.fileName()) + '.'
            + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
        m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        const int error = errno;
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
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        fail(errno);
    if (::rename(m_temporary.constData(), QFile::encodeName(m_path).constData()) != 0)
        fail(errno);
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
