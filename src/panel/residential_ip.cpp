/*
 * Converts a proxy record between JSON and its fields, and merges a credentials answer into a
 * record already held. Absent members read as zero or empty text, while a wrong type throws, so
 * callers have to test for the fields they depend on.
 */
#include "panel/residential_ip.h"

#include "panel/record_fields.h"

namespace duvuzero {

namespace {

// The port arrives as text or as a JSON integer and is kept as text. A
// fraction, flag, object or list is no port and fails like any mismatch.
QString portText(const RecordReader &reader, std::string_view key)
{
    const Json *value = reader.find(key);
    if (!value)
        return QString();
    // Both 8080 and "8080" give "8080". Text is taken unchecked, with no test that it is a number
    // or within the port range.
    switch (value->type()) {
    case Json::value_t::string:
        return toQString(value->get_ref<const std::string &>());
    case Json::value_t::number_integer:
        return QString::number(value->get<qint64>());
    case Json::value_t::number_unsigned:
        return QString::number(value->get<quint64>());
    default:
        RecordReader::wrongType(key, "string or integer", *value);
    }
}

} // namespace

ResidentialIp ResidentialIp::fromJson(const Json &object)
{
    const RecordReader reader(object);
    ResidentialIp proxy;
    proxy.id = reader.integer("id");
    proxy.name = reader.text("name");
    proxy.ip = reader.text("ip");
    proxy.port = portText(reader, "port");
    proxy.username = reader.text("username");
    proxy.password = reader.text("password");
    return proxy;
}

Json ResidentialIp::toJson() const
{
    Json object = Json::object();
    object["id"] = id;
    object["name"] = textJson(name);
    object["ip"] = textJson(ip);
    // Written as text even if it was read as an integer, which fromJson accepts again.
    object["port"] = textJson(port);
    object["username"] = textJson(username);
    object["password"] = textJson(password);
    return object;
}

ResidentialIp ResidentialIp::withCredentials(const ResidentialIp &other) const
{
    ResidentialIp merged;
    merged.id = id;
    merged.name = name;
    // Only the address falls back to this record. Port, username and password come from the other
    // record even when empty, so an old login is never paired with a new port.
    merged.ip = other.ip.isEmpty() ? ip : other.ip;
    merged.port = other.port;
    merged.username = other.username;
    merged.password = other.password;
    return merged;
}

} // namespace duvuzero
