#pragma once

#include <QByteArray>

#include <zip.h>

#include <memory>

namespace office {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// A zip package held in memory, opened for reading; null when the bytes are not one. The bytes
// must outlive the handle.
inline ZipHandle openZipBuffer(const QByteArray& bytes, int flags = ZIP_RDONLY)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return nullptr;
    }
    ZipHandle zip(zip_open_from_source(source, flags, &error));
    zip_error_fini(&error);
    if (!zip)
        zip_source_free(source);
    return zip;
}

} // namespace office
