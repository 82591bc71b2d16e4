/*
 * Reads typed values out of one JSON object and reports misfits as RecordError. The readers go
 * through find, which treats an absent key and null alike, then test the JSON type before taking
 * the value; nothing is converted from one type to another. An error starts with the innermost
 * key, and its path grows outward as enclosing records add their step through under.
 */
#include "panel/record_fields.h"

#include <cstdint>
#include <limits>

namespace duvuzero {

namespace {

std::string errorText(const std::string &path, const std::string &problem)
{
    return path.empty() ? problem : path + ": " + problem;
}

std::string mismatch(const char *expected, const Json &value)
{
    return std::string("expected ") + expected + ", got " + jsonKindName(value);
}

} // namespace

// The base class is initialized first, so errorText reads both strings before the members move
// them away.
RecordError::RecordError(std::string path, std::string problem)
    : std::runtime_error(errorText(path, problem))
    , m_path(std::move(path))
    , m_problem(std::move(problem))
{
}

RecordError RecordError::under(std::string_view step) const
{
    std::string path(step);
    // An empty path means the error is about the value itself and becomes the step alone.
    // Otherwise "id" under "servers[1]" gives "servers[1].id".
    if (!m_path.empty()) {
        path += '.';
        path += m_path;
    }
    return RecordError(std::move(path), m_problem);
}

const char *jsonKindName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "object";
    case Json::value_t::array:
        return "array";
    case Json::value_t::string:
        return "string";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
        return "integer";
    case Json::value_t::number_unsigned:
        // Gives 9223372036854775808 a name of its own; otherwise the error would read "expected
        // integer, got integer".
        return value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())
            ? "integer beyond the 64-bit range"
            : "integer";
    case Json::value_t::number_float:
        return "floating-point number";
    case Json::value_t::binary:
        return "binary";
    case Json::value_t::discarded:
        return "discarded value";
    }
    return "unknown value";
}

void RecordReader::wrongType(std::string_view key, const char *expected, const Json &value)
{
    throw RecordError(std::string(key), mismatch(expected, value));
}

namespace {

const Json::object_t &membersOf(const Json &object)
{
    if (!object.is_object())
        throw RecordError(std::string(), mismatch("object", object));
    return object.get_ref<const Json::object_t &>();
}

} // namespace

// Only a reference to the members is kept, so the JSON object must outlive the reader. The type
// check runs inside the initializer because the reference has to be bound there.
RecordReader::RecordReader(const Json &object)
    : m_members(membersOf(object))
{
}

const Json *RecordReader::find(std::string_view key) const
{
    for (const auto &member : m_members) {
        if (member.first == key)
            return member.second.is_null() ? nullptr : &member.second;
    }
    return nullptr;
}

qint64 RecordReader::integer(std::string_view key, qint64 fallback) const
{
    const Json *value = find(key);
    if (!value)
        return fallback;
    // This branch must come first: is_number_integer is also true for unsigned numbers, and
    // reading one above the signed maximum as int64 would give a wrong value.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            wrongType(key, "integer", *value);
        return qint64(number);
    }
    // Floating-point numbers fail here even when whole, so 5.0 is not taken as 5.
    if (!value->is_number_integer())
        wrongType(key, "integer", *value);
    return value->get<std::int64_t>();
}

QString RecordReader::text(std::string_view key) const
{
    const Json *value = find(key);
    if (!value)
        return QString();
    if (!value->is_string())
        wrongType(key, "string", *value);
    return toQString(value->get_ref<const std::string &>());
}

bool RecordReader::flag(std::string_view key) const
{
    const Json *value = find(key);
    if (!value)
        return false;
    if (!value->is_boolean())
        wrongType(key, "boolean", *value);
    return value->get<bool>();
}

// Keeps an absent or null member apart from an empty string, a difference that callers testing
// text() for emptiness do not see.
std::optional<QString> RecordReader::optionalText(std::string_view key) const
{
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "string", *value);
    return toQString(value->get_ref<const std::string &>());
}

} // namespace duvuzero
