/*
 * Keeps the program's private files out of reach of other local users. Folder checks go through
 * FolderHandle, a descriptor opened without following links, so the folder that is tested is also
 * the one written into. privateTempFolder finds or makes a per-user folder with mode 0700.
 * writePrivateFile writes through an exclusively created hidden file and renames it relative to
 * that descriptor. The last two functions reduce a stored template name to a plain file name and
 * read a file of limited size.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString withoutTrailingSlash(QString path)
{
    // "a//" becomes "a" while "/" stays "/", so the name given to open is the folder entry itself.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// An open descriptor of a folder, closed on every path.
class FolderHandle {
public:
    // O_NOFOLLOW makes a link in the folder's place fail to open, and O_DIRECTORY refuses anything
    // but a folder. A failed open leaves m_fd at -1 with errno set for the caller.
    explicit FolderHandle(const QString& path)
        : m_fd(::open(QFile::encodeName(withoutTrailingSlash(path)).constData(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }
    ~FolderHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int fd() const { return m_fd; }
    bool isPrivate() const
    {
        struct stat st {};
        // Private means: opened, a folder, owned by the effective user, with no group or other
        // permission bits. For example, mode 0700 passes and 0750 does not.
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) == 0;
    }

private:
    int m_fd;
};

} // namespace

bool isPrivateFolder(const QString& path)
{
    return !path.isEmpty() && FolderHandle(path).isPrivate();
}

QString privateTempFolder(const QString& base)
{
    // Static, so the fallback folder made for a root is reused for the rest of the run instead of
    // a new one being made on each call.
    static QHash<QString, QString> fresh; // per base: the folder made when the usual one was unsafe
    QString root = base.isEmpty() ? QDir::tempPath() : base;
    if (!QFileInfo(root).isDir())
        root = QStringLiteral("/tmp");
    root = withoutTrailingSlash(root);
    const QString prefix = root + QStringLiteral("/zekta-docs-") + QString::number(::geteuid());

    const QByteArray own = QFile::encodeName(prefix);
    // EEXIST is accepted because whatever already holds the name is judged by isPrivateFolder
    // next.
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("Não foi possível criar a pasta temporária %1: %2").arg(prefix, errnoText(errno)));
    if (isPrivateFolder(prefix))
        return prefix + u'/';

    // An earlier fallback is reused only while it is still private; otherwise a new one is made.
    const QString made = fresh.value(root);
    if (isPrivateFolder(made))
        return made + u'/';
    QByteArray pattern = QFile::encodeName(prefix + QStringLiteral("-XXXXXX"));
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder with mode 0700.
    if (!::mkdtemp(pattern.data()))
        fail(QStringLiteral("Não foi possível criar uma pasta temporária particular em %1: %2").arg(root, errnoText(errno)));
    const QString folder = QFile::decodeName(pattern);
    fresh.insert(root, folder);
    return folder + u'/';
}

void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/a" splits into folder "/" and name "a"; a bare name uses the current folder ".".
    const QString folder = slash > 0 ? path.left(slash) : (slash == 0 ? QStringLiteral("/") : QStringLiteral("."));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        fail(QStringLiteral("Não foi possível gravar %1: nome de arquivo inválido.").arg(path));
    const FolderHandle dir(folder);
    if (dir.fd() < 0)
        fail(QStringLiteral("Não foi possível gravar %1: %2").arg(path, errnoText(errno)));
    if (!dir.isPrivate())
        fail(QStringLiteral("Não foi possível gravar %1: a pasta %2 não é particular do usuário.").arg(path, folder));

    const QByteArray target = QFile::encodeName(name);
    QByteArray temporary;
    int fd = -1;
    // Only EEXIST leads to another random name, at most 100 times; any other error stops at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = '.' + target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::openat(dir.fd(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        fail(QStringLiteral("Não foi possível gravar %1: %2").arg(path, errnoText(errno)));

    int error = 0;
    for (qsizetype done = 0; done < bytes.size() && !error;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += n;
    }
    if (::close(fd) != 0 && !error)
        error = errno;
    // renameat relative to the checked folder's descriptor keeps the file in that same folder even
    // if the path changes meanwhile.
    if (!error && ::renameat(dir.fd(), temporary.constData(), dir.fd(), target.constData()) != 0)
        error = errno;
    // On any failure the hidden file is removed before the error is raised.
    if (error) {
        ::unlinkat(dir.fd(), temporary.constData(), 0);
        fail(QStringLiteral("Não foi possível gravar %1: %2").arg(path, errnoText(error)));
    }
}

QString templateFileName(const QString& stored)
{
    QString name = stored;
    name.replace(u'\\', u'/');
    // Only the text after the last slash or backslash is kept, so C:\modelos\carta.odt gives
    // carta.odt.
    name = name.section(u'/', -1);
    if (name.trimmed().isEmpty() || name == u"." || name == u"..")
        throw std::runtime_error("O modelo não tem nome de arquivo.");
    return name;
}

QByteArray readWholeFile(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    // The size is checked before reading, and the message rounds it up to whole MB. For example,
    // 100 MB plus one byte reports 101 MB.
    if (file.size() > maxBytes)
        throw std::runtime_error(QStringLiteral("O arquivo %1 tem %2 MB; um modelo pode ter até %3 MB. Escolha um "
                                                "arquivo menor.")
                                     .arg(name)
                                     .arg((file.size() + 1024 * 1024 - 1) / (1024 * 1024))
                                     .arg(maxBytes / (1024 * 1024))
                                     .toStdString());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível ler o arquivo %1: %2. Verifique se ele existe e se "
                                                "você pode abri-lo.")
                                     .arg(path, file.errorString())
                                     .toStdString());
    const QByteArray bytes = file.readAll();
    // A short read counts as an error as well, for example when the file shrank after its size was
    // taken.
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size())
        throw std::runtime_error(QStringLiteral("Não foi possível ler o arquivo %1 inteiro: %2.")
                                     .arg(path, file.errorString())
                                     .toStdString());
    return bytes;
}

} // namespace files
