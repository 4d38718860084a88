/*
 * Makes a folder where writes soon fail. As effective root it mounts a tmpfs of the given size
 * over the temporary folder; otherwise it ignores SIGXFSZ and lowers this process's file-size
 * limit (RLIMIT_FSIZE). The constructor records which of the two it did in m_mounted or m_limited,
 * the destructor undoes just that one, and cause() picks its message by the same flag.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The file-size limit in force before the constructor lowered it; the destructor puts it back.
rlimit savedLimit{};

} // namespace

SmallDisk::SmallDisk(int kilobytes, bool full)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // For example, 64 kilobytes gives "size=64k,mode=0700".
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    // A failed mount, like a non-root user, falls through to the file-size limit below.
    if (::geteuid() == 0
        && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0) {
        m_mounted = true;
        if (!QDir().mkpath(path()))
            m_error = QStringLiteral("cannot make the folder");
        if (full) {
            // The filler sits in m_dir, outside path(), so the output folder stays empty while the
            // tmpfs has no room left.
            QFile filler(m_dir.filePath(QStringLiteral("enche")));
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                m_error = QStringLiteral("cannot fill the disk");
            const QByteArray block(1024, 'x');
            // Unbuffered 1 KiB writes go on until one comes up short, which means the tmpfs is
            // full.
            while (filler.write(block) == block.size()) {
            }
        }
        return;
    }
    if (!QDir().mkpath(path()))
        m_error = QStringLiteral("cannot make the folder");
    // Not root: a write past the size fails with EFBIG instead of a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &savedLimit);
    rlimit small = savedLimit;
    // Only the soft limit changes. Full makes it 0, so any write fails; otherwise 64 kilobytes
    // gives 65536 bytes.
    small.rlim_cur = full ? 0 : rlim_t(kilobytes) * 1024;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    else
        m_limited = true;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH detaches the mount even while files on it are still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    if (m_limited)
        ::setrlimit(RLIMIT_FSIZE, &savedLimit);
}

QString SmallDisk::cause() const
{
    return m_mounted ? QStringLiteral("disco cheio") : QStringLiteral("arquivo maior do que o permitido");
}
