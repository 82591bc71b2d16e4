#pragma once
// A point in time as the panel's records carry it: ISO-8601 text with or
// without a zone. Text with "Z" or a numeric offset is a UTC value; text
// without one is local wall time. Precision is whole microseconds, held as
// microseconds since the epoch: 64 bits of them cover every four-digit year,
// where nanoseconds (system_clock's own unit) stop at 1677 and 2262.
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace duvuzero {

struct IsoDateTime {
    using Micros = std::chrono::microseconds;
    using Time = std::chrono::sys_time<Micros>;

    Time time;
    bool isUtc = false;

    // Accepts a date ("2024-05-01" or "20240501"), optionally followed by "T",
    // "t" or a blank and a time ("10:00", "10:00:05", "10:00:05.123456" or the
    // same without colons; "." or "," before the fraction, digits beyond the
    // sixth dropped), optionally followed by "Z" or an offset ("+02", "+02:00",
    // "-0530"). None when the text is not such a date-time, names a day,
    // hour, minute or second that does not exist, or (with its offset) lies
    // outside the years 0000 to 9999, which the written form cannot hold.
    static std::optional<IsoDateTime> parse(QStringView text);

    // The point in time at `time` (truncated to microseconds).
    static IsoDateTime utc(std::chrono::system_clock::time_point time);
    static IsoDateTime local(std::chrono::system_clock::time_point time);

    // "2024-05-01T10:00:00.000", then three digits of microseconds when they
    // are not zero, then "Z" for a UTC value; a local value in local time.
    QString toIso8601() const;

    bool operator==(const IsoDateTime &other) const = default;
};

} // namespace duvuzero
