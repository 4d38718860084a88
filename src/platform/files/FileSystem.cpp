/*
 * Tells whether a path lies on a network file system by asking statfs for the type of the path, or
 * of its folder when the path does not exist yet. It matches that type against a fixed set of
 * values; a failed statfs or an unlisted type gives an empty string.
 */
#include "FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <sys/vfs.h>

namespace files {

QString networkFileSystem(const QString& path)
{
    QFileInfo info(path);
    // A file not made yet: its folder decides.
    const QString existing = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    struct statfs fs {};
    if (::statfs(QFile::encodeName(existing).constData(), &fs) != 0)
        return QString();
    // The value is cast to unsigned long so that one set of case labels works whatever integer
    // type f_type has.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:
        return QStringLiteral("NFS");
    case 0x517BUL:
    case 0xFF534D42UL:
    case 0xFE534D42UL:
        return QStringLiteral("SMB/CIFS");
    case 0x65735546UL:
        return QStringLiteral("FUSE (sshfs, GlusterFS...)");
    case 0x00C36400UL:
        return QStringLiteral("CephFS");
    case 0x01021997UL:
        return QStringLiteral("9P");
    case 0x0BD00BD0UL:
        return QStringLiteral("Lustre");
    case 0x47504653UL:
        return QStringLiteral("GPFS");
    case 0x5346414FUL:
        return QStringLiteral("AFS");
    case 0x564C:
        return QStringLiteral("NCP");
    default:
        return QString();
    }
}

} // namespace files
