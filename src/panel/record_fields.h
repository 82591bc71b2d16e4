#pragma once
// Strict readers for the panel's JSON records. An absent key and JSON null
// give the field's default; any other JSON type than the one the field wants
// fails the whole record with a RecordError naming the key path. Values never
// appear in error texts, so a credential cannot reach the log through them.
#include "core/json.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace duvuzero {

// A record that could not be read. what() reads "servers[1].id: expected
// integer, got string": the path from the parsed root, then the problem.
class RecordError : public std::runtime_error {
public:
    RecordError(std::string path, std::string problem);

    const std::string &path() const { return m_path; }
    const std::string &problem() const { return m_problem; }
    // The same error as seen from the record that holds this one under `step`.
    RecordError under(std::string_view step) const;

private:
    std::string m_path;
    std::string m_problem;
};

// The JSON type of `value` as error texts name it ("string", "integer", ...).
const char *jsonKindName(const Json &value);

// Reads `value` (the member under `key`) as a JSON array of records, in order.
template <class Record>
std::vector<Record> readRecordList(const Json &value, std::string_view key);

// Reads the members of one JSON object. Construction fails unless `object`
// is a JSON object; each reader then takes one key.
class RecordReader {
public:
    explicit RecordReader(const Json &object);

    qint64 integer(std::string_view key, qint64 fallback = 0) const;
    QString text(std::string_view key) const;
    bool flag(std::string_view key) const;
    std::optional<QString> optionalText(std::string_view key) const;

    template <class Record>
    std::optional<Record> record(std::string_view key) const
    {
        const Json *value = find(key);
        if (!value)
            return std::nullopt;
        try {
            return Record::fromJson(*value);
        } catch (const RecordError &error) {
            throw error.under(key);
        }
    }

    template <class Record>
    std::optional<std::vector<Record>> list(std::string_view key) const
    {
        const Json *value = find(key);
        if (!value)
            return std::nullopt;
        return readRecordList<Record>(*value, key);
    }

    // The member under `key`, or nullptr when it is absent or null.
    const Json *find(std::string_view key) const;
    [[noreturn]] static void wrongType(std::string_view key, const char *expected, const Json &value);

private:
    const Json::object_t &m_members;
};

template <class Record>
std::vector<Record> readRecordList(const Json &value, std::string_view key)
{
    if (!value.is_array())
        RecordReader::wrongType(key, "array", value);
    const auto &elements = value.get_ref<const Json::array_t &>();
    std::vector<Record> records;
    records.reserve(elements.size());
    for (std::size_t index = 0; index < elements.size(); ++index) {
        try {
            records.push_back(Record::fromJson(elements[index]));
        } catch (const RecordError &error) {
            std::string step(key);
            step += '[';
            step += std::to_string(index);
            step += ']';
            throw error.under(step);
        }
    }
    return records;
}

// Writers for the shapes that toJson shares.
inline Json textJson(const QString &text)
{
    return toStdString(text);
}

inline Json optionalTextJson(const std::optional<QString> &text)
{
    return text ? textJson(*text) : Json(nullptr);
}

template <class Record>
Json optionalRecordJson(const std::optional<Record> &record)
{
    return record ? record->toJson() : Json(nullptr);
}

template <class Record>
Json optionalListJson(const std::optional<std::vector<Record>> &records)
{
    if (!records)
        return nullptr;
    Json array = Json::array();
    array.get_ref<Json::array_t &>().reserve(records->size());
    for (const Record &record : *records)
        array.push_back(record.toJson());
    return array;
}

} // namespace duvuzero
