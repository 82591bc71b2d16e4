/*
 * Holds one server document as JSON text and turns parse results into plain strings that tests can
 * compare. parse reads a literal, listOutcome passes the value to parseServerList, and success or
 * failure comes back in the same QString, so one table column can describe both. The text also
 * carries members that the parser is expected to skip, which the mutation test relies on.
 */
#pragma once
// Shared by the catalogue record tests: one fully populated location and
// small helpers to parse, print and read outcomes.
#include "panel/record_fields.h"
#include "panel/server_list.h"
#include "panel/server_model.h"

#include <QString>
#include <QStringList>

namespace duvuzero::testing {

// One location with every member of every record set to a distinct value.
inline const char *const fullServerText = R"({
  "id": 12, "image": "cdn.example.net/flags/de.png", "name": "Germany",
  "platforms": {"android": true, "ios": false, "macos": true, "windows": false},
  "type": "premium", "status": true, "created_at": "2024-03-01T10:00:00.000000Z",
  "sub_servers": [
    {"id": 120, "server_id": 12, "name": "Frankfurt", "status": true,
     "vps_group": {"id": 7, "name": "fra-group", "servers": [
       {"id": 1, "name": "fra-1", "ip_address": "203.0.113.10", "domain": "fra1.example.net",
        "port": 443, "status": true, "protocol": "vless", "protocol_name": "VLESS Reality",
        "health_score": 97, "role": "primary", "created_at": "2024-03-02T00:00:00Z", "latency": 31},
       {"id": 2, "name": "fra-2", "ip_address": "203.0.113.11", "domain": "fra2.example.net",
        "port": 8443, "status": false, "protocol": "vmess", "protocol_name": "VMess WS",
        "health_score": -3, "role": "secondary", "updated_at": "ignored"}]},
     "fallback_servers": [
       {"id": 5, "name": "fra-fb", "ip_address": "198.51.100.5", "domain": "fb.example.net",
        "port": 51820, "status": true, "protocol": "wireguard", "protocol_name": "WireGuard",
        "priority": 2, "health_score": 80, "created_at": "2024-03-03T00:00:00Z"}],
     "created_at": "2024-03-04T00:00:00Z",
     "residential_ip": {"id": 9, "name": "resi-fra", "ip": "192.0.2.9", "port": 8080,
                        "username": "u-fra", "password": "p-fra"}},
    {"id": 121, "server_id": 12, "name": "Berlin", "sub_extra": {"x": [1, 2]}}
  ]
})";


inline Json parse(const QString &text)
{
    // Malformed text throws the JSON library's own parse error here. In listOutcome(parse(body))
    // that happens outside the try block of listOutcome, so a typo in a literal does not pass for
    // an outcome.
    return Json::parse(text.toStdString());
}

inline QString dumped(const Json &json)
{
    return toQString(json.dump());
}

inline QString errorOutcome(const RecordError &error)
{
    // The prefix keeps an error apart from an id list, which holds just numbers and commas.
    return QStringLiteral("error: ") + QString::fromUtf8(error.what());
}

// The ids of the locations of a servers response, or its error.
inline QString listOutcome(const Json &body)
{
    try {
        QStringList ids;
        for (const Server &server : parseServerList(body))
            ids.append(QString::number(server.id));
        // Ids keep the parser's order, as in "4,2", and an empty list gives an empty string.
        return ids.join(',');
    } catch (const RecordError &error) {
        return errorOutcome(error);
    }
}

} // namespace duvuzero::testing
