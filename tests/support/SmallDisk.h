#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder that takes only a few kilobytes: a tmpfs of that size mounted on it (as root), or
// elsewhere a limit on the size of the files this process writes. Full: nothing more fits (the
// rest of the tmpfs is taken by a file outside path(), or the limit is nothing). Undone when the
// object goes.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes, bool full = false);
    ~SmallDisk();

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ready() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // An empty folder on that disk.
    QString path() const { return m_dir.filePath(QStringLiteral("saida")); }
    // What a write past the limit is told: "disco cheio", or the file-size limit's cause.
    QString cause() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_limited = false;
    QString m_error;
};
