#pragma once

#include <QString>

namespace office {

// A LibreOffice user profile kept between runs in the user's cache folder
// (XDG_CACHE_HOME or ~/.cache, then zekta-docs/office/perfil-N, owner-only), one per office that
// runs at once: an office pays its first start, a restart of its own, only once per profile.
// The lease holds the profile's lock while the office uses it.
class OfficeProfile {
public:
    // The first profile no other office holds. Invalid when the cache folder cannot be made, is
    // not the user's alone, has less than 64 MB free, or every profile is taken: the office then
    // runs on a profile of its own.
    static OfficeProfile acquire();

    OfficeProfile() = default;
    OfficeProfile(OfficeProfile&& other) noexcept;
    OfficeProfile& operator=(OfficeProfile&& other) noexcept;
    OfficeProfile(const OfficeProfile&) = delete;
    OfficeProfile& operator=(const OfficeProfile&) = delete;
    ~OfficeProfile();

    bool isValid() const { return m_lock >= 0; }
    // The folder the office is started on.
    QString path() const { return m_path; }
    // True when an office has answered on this profile before.
    bool warm() const;
    // Records that the office answered: the next start on it is a warm one.
    void markWarm();
    // Removes the profile (a start on it failed, or an earlier first start was cut short); the
    // next start makes it anew.
    void reset();

    // The folder the profiles live in, made owner-only when missing; empty when it cannot be made
    // or is not a folder of the user's alone.
    static QString folder();

private:
    QString m_path;
    int m_lock = -1;
};

} // namespace office
