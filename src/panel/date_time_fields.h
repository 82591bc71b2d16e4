#pragma once
// Readers for the members that the catalogue's RecordReader has no form for:
// date-times, required members and lenient integers.
#include "panel/iso_date_time.h"
#include "panel/record_fields.h"

#include <optional>
#include <string_view>

namespace duvuzero {

// A required ISO-8601 text; absence, another type or unreadable text fail.
IsoDateTime requiredDateTime(const RecordReader &reader, std::string_view key);
// Empty when absent or when the text is not a date-time; another type fails.
std::optional<IsoDateTime> lenientDateTime(const RecordReader &reader, std::string_view key);
// A required signed 64-bit integer.
qint64 requiredInteger(const RecordReader &reader, std::string_view key);
// The integer, or empty for anything that is not a signed 64-bit JSON integer.
std::optional<qint64> integerOrEmpty(const RecordReader &reader, std::string_view key);

inline Json dateTimeJson(const IsoDateTime &value)
{
    return textJson(value.toIso8601());
}

inline Json optionalDateTimeJson(const std::optional<IsoDateTime> &value)
{
    return value ? dateTimeJson(*value) : Json(nullptr);
}

} // namespace duvuzero
