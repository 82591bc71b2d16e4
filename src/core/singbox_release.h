#pragma once
// A sing-box release number, as `sing-box version` prints it on its first
// line ("sing-box version 1.13.2"): major, minor and patch, with an optional
// pre-release or build suffix ("1.14.0-beta.3", "1.12.4+lx.2") that the
// comparisons ignore. The dialect a configuration is written in depends on
// major and minor alone.
#include <QString>

#include <compare>
#include <optional>

namespace duvuzero {

struct SingBoxRelease {
    int major = 0;
    int minor = 0;
    int patch = 0;
    QString suffix; // "-beta.3" or "+lx.2", empty for a release

    // "X.Y.Z" with an optional suffix that starts with '-' or '+'. Anything
    // else (missing parts, spaces, a leading 'v', a fourth number, numbers
    // past 9999) is not a release number.
    static std::optional<SingBoxRelease> parse(const QString &text);

    // "1.13.2", suffix included.
    QString toString() const;

    // Whether this release is at least major.minor.
    bool atLeast(int wantMajor, int wantMinor) const;

    friend std::strong_ordering operator<=>(const SingBoxRelease &a, const SingBoxRelease &b)
    {
        if (const auto order = a.major <=> b.major; order != 0)
            return order;
        if (const auto order = a.minor <=> b.minor; order != 0)
            return order;
        return a.patch <=> b.patch;
    }
    friend bool operator==(const SingBoxRelease &a, const SingBoxRelease &b) { return (a <=> b) == 0; }
};

} // namespace duvuzero
