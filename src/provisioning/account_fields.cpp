/*
 * Reads the fields that account records share, taking the port as number or text and keeping an
 * absent flag distinct from false, so that writing adds no keys.
 */
#include "provisioning/account_fields.h"

namespace duvuzero {

namespace {

constexpr qint64 defaultPort = 443;

} // namespace

QString accountUsername(const RecordReader &reader)
{
    // Whether "username" is found decides, not its content: an empty one does not fall back to
    // "name".
    return reader.find("username") ? reader.text("username") : reader.text("name");
}

QString accountPortText(const RecordReader &reader)
{
    const Json *value = reader.find("port");
    if (!value)
        return QString::number(defaultPort);
    if (value->is_string())
        return reader.text("port");
    if (value->is_number_integer())
        return QString::number(reader.integer("port"));
    // Other types, such as 443.5 or true, end here; wrongType must not return, as no result
    // follows.
    RecordReader::wrongType("port", "integer or string", *value);
}

qint64 accountPortNumber(const QString &portText)
{
    bool isNumber = false;
    const qint64 port = portText.toLongLong(&isNumber, 10);
    // "8443" gives 8443, while "abc" or an empty text gives 443.
    return isNumber ? port : defaultPort;
}

std::optional<bool> optionalFlag(const RecordReader &reader, std::string_view key)
{
    if (!reader.find(key))
        return std::nullopt;
    return reader.flag(key);
}

void writeMessageAndSuccess(Json &object, const std::optional<QString> &message, const std::optional<bool> &success)
{
    if (message)
        object["message"] = textJson(*message);
    if (success)
        object["success"] = *success;
}

} // namespace duvuzero
