#include "OfficeProfile.h"

#include "platform/files/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace office {

namespace {

// More offices than this at once run on profiles of their own.
constexpr int MaxProfiles = 128;

// Written once the office answered on the profile.
const QString WarmMark = QStringLiteral("zekta-pronto");

// Below this much free space where the profiles live, an office runs on a profile of its own in
// the temporary folder: a profile the office cannot finish writing would not start.
constexpr unsigned long long MinFreeBytes = 64ull * 1024 * 1024;

bool roomFor(const QString& path)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return false;
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= MinFreeBytes;
}

} // namespace

QString OfficeProfile::folder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return QString();
    QString path = cache;
    for (const char* part : {"zekta-docs", "office"}) {
        path += u'/' + QLatin1String(part);
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return QString();
        if (!files::isPrivateFolder(path))
            return QString();
    }
    return path;
}

OfficeProfile OfficeProfile::acquire()
{
    OfficeProfile profile;
    const QString base = folder();
    if (base.isEmpty() || !roomFor(base))
        return profile;
    for (int n = 0; n < MaxProfiles; ++n) {
        const QString name = QStringLiteral("%1/perfil-%2").arg(base).arg(n);
        const int fd = ::open(QFile::encodeName(name + QStringLiteral(".lock")).constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        profile.m_path = name;
        profile.m_lock = fd;
        // A first start cut short leaves a profile the office may not take again.
        if (!profile.warm())
            profile.reset();
        return profile;
    }
    return profile;
}

OfficeProfile::OfficeProfile(OfficeProfile&& other) noexcept
    : m_path(std::move(other.m_path)), m_lock(std::exchange(other.m_lock, -1))
{
}

OfficeProfile& OfficeProfile::operator=(OfficeProfile&& other) noexcept
{
    if (this != &other) {
        if (m_lock >= 0)
            ::close(m_lock);
        m_path = std::move(other.m_path);
        m_lock = std::exchange(other.m_lock, -1);
    }
    return *this;
}

OfficeProfile::~OfficeProfile()
{
    if (m_lock >= 0)
        ::close(m_lock); // releases the lock
}

bool OfficeProfile::warm() const
{
    return isValid() && QFileInfo::exists(m_path + u'/' + WarmMark);
}

void OfficeProfile::markWarm()
{
    if (!isValid())
        return;
    QFile mark(m_path + u'/' + WarmMark);
    if (mark.open(QIODevice::WriteOnly))
        mark.close();
}

void OfficeProfile::reset()
{
    if (isValid())
        QDir(m_path).removeRecursively();
}

} // namespace office
