/*
 * Adds stricter and more lenient readers on top of RecordReader. The required forms throw
 * RecordError naming the key, while the lenient ones return empty where the value cannot be used.
 */
#include "panel/date_time_fields.h"

#include <cstdint>
#include <limits>
#include <string>

namespace duvuzero {

namespace {

[[noreturn]] void missing(std::string_view key)
{
    throw RecordError(std::string(key), "required value is missing");
}

} // namespace

IsoDateTime requiredDateTime(const RecordReader &reader, std::string_view key)
{
    // Checked first so that an absent member gets its own message, apart from unreadable text.
    if (!reader.find(key))
        missing(key);
    const std::optional<IsoDateTime> value = IsoDateTime::parse(reader.text(key));
    if (!value)
        throw RecordError(std::string(key), "not an ISO-8601 date-time");
    return *value;
}

std::optional<IsoDateTime> lenientDateTime(const RecordReader &reader, std::string_view key)
{
    const std::optional<QString> text = reader.optionalText(key);
    return text ? IsoDateTime::parse(*text) : std::nullopt;
}

qint64 requiredInteger(const RecordReader &reader, std::string_view key)
{
    if (!reader.find(key))
        missing(key);
    return reader.integer(key);
}

std::optional<qint64> integerOrEmpty(const RecordReader &reader, std::string_view key)
{
    const Json *value = reader.find(key);
    if (!value)
        return std::nullopt;
    // The JSON library counts unsigned numbers as integers too, so they are excluded here and
    // range-checked below.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // 9223372036854775807 still fits; one more would turn negative in the cast and gives empty
        // instead. A number such as 5.0 is a float and also ends as empty.
        if (number <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(number);
    }
    return std::nullopt;
}

} // namespace duvuzero
