#pragma once
// The server catalogue: country-level locations, their cities and the tunnel
// endpoints behind each city. Plain values, parsed eagerly and strictly from
// the panel's JSON (see record_fields.h) and replaced as a whole, never edited.
#include "core/json.h"
#include "panel/residential_ip.h"

#include <QString>

#include <optional>
#include <vector>

namespace duvuzero {

// Where a location is offered.
struct Platforms {
    bool android = false;
    bool ios = false;
    bool macos = false;
    bool windows = false;

    static Platforms fromJson(const Json &object);
    Json toJson() const;
};

// One tunnel endpoint. The endpoint whose role is "primary" is its group's main one.
struct VpsServer {
    qint64 id = 0;
    QString name;
    QString ipAddress;
    QString domain;
    qint64 port = 0;
    bool status = false;
    QString protocol;
    QString protocolName;
    qint64 healthScore = 0;
    QString role;
    std::optional<QString> createdAt;
    // Milliseconds; 999 when the panel reports none.
    qint64 latency = 999;

    static VpsServer fromJson(const Json &object);
    Json toJson() const;
};

// The named group of endpoints behind a city.
struct VpsGroup {
    qint64 id = 0;
    QString name;
    std::optional<std::vector<VpsServer>> servers;

    static VpsGroup fromJson(const Json &object);
    Json toJson() const;
};

// An alternative endpoint of a city.
struct FallbackServer {
    qint64 id = 0;
    QString name;
    QString ipAddress;
    QString domain;
    qint64 port = 0;
    bool status = false;
    QString protocol;
    QString protocolName;
    qint64 priority = 0;
    qint64 healthScore = 0;
    std::optional<QString> createdAt;

    static FallbackServer fromJson(const Json &object);
    Json toJson() const;
};

// A city or site under a location.
struct SubServer {
    qint64 id = 0;
    qint64 serverId = 0;
    QString name;
    bool status = false;
    std::optional<VpsGroup> vpsGroup;
    std::optional<std::vector<FallbackServer>> fallbackServers;
    std::optional<QString> createdAt;
    std::optional<ResidentialIp> residentialIp;

    static SubServer fromJson(const Json &object);
    Json toJson() const;
};

// A country-level location of the catalogue.
struct Server {
    qint64 id = 0;
    QString image;
    QString name;
    std::optional<Platforms> platforms;
    QString type;
    bool status = false;
    std::optional<QString> createdAt;
    std::optional<std::vector<SubServer>> subServers;

    static Server fromJson(const Json &object);
    Json toJson() const;
};

} // namespace duvuzero
