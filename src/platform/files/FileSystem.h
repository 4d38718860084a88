#pragma once

#include <QString>

namespace files {

// The kind of network file system path lives on ("NFS", "SMB/CIFS", ...), or empty for a local
// one (or one that cannot be read: the caller then meets the path's own error).
QString networkFileSystem(const QString& path);

} // namespace files
