/*
 * Converts the catalogue records between the panel's JSON and plain structs. Reading goes top
 * down: a location reads its cities, a city its endpoint group, fallback endpoints and proxy, and
 * a group its endpoints. An error in a nested record passes through the enclosing fromJson calls,
 * so no partly filled location is returned. Writing walks the same tree with the same key names,
 * so a key added to one direction must be added to the other or it is lost on a round trip.
 */
#include "panel/server_model.h"

#include "panel/record_fields.h"

namespace duvuzero {

// Each fromJson reads its keys in field order, so of several bad members the
// first field's is the one reported.

Platforms Platforms::fromJson(const Json &object)
{
    const RecordReader reader(object);
    Platforms platforms;
    platforms.android = reader.flag("android");
    platforms.ios = reader.flag("ios");
    platforms.macos = reader.flag("macos");
    platforms.windows = reader.flag("windows");
    return platforms;
}

// Writes all four flags, the false ones too, so each key fromJson asks for is there.
Json Platforms::toJson() const
{
    Json object = Json::object();
    object["android"] = android;
    object["ios"] = ios;
    object["macos"] = macos;
    object["windows"] = windows;
    return object;
}

VpsServer VpsServer::fromJson(const Json &object)
{
    const RecordReader reader(object);
    VpsServer endpoint;
    endpoint.id = reader.integer("id");
    endpoint.name = reader.text("name");
    endpoint.ipAddress = reader.text("ip_address");
    endpoint.domain = reader.text("domain");
    endpoint.port = reader.integer("port");
    endpoint.status = reader.flag("status");
    endpoint.protocol = reader.text("protocol");
    endpoint.protocolName = reader.text("protocol_name");
    endpoint.healthScore = reader.integer("health_score");
    endpoint.role = reader.text("role");
    // Kept as the panel's text. UserModel parses its dates, but here the format of the date cannot
    // make the record fail.
    endpoint.createdAt = reader.optionalText("created_at");
    // The fallback must stay equal to the member's default. A latency of 40 is stored as 40, and a
    // record without the key gets 999, which toJson then writes out like a measured value.
    endpoint.latency = reader.integer("latency", 999);
    return endpoint;
}

Json VpsServer::toJson() const
{
    // The JSON form has "latency" before "created_at".
    Json object = Json::object();
    object["id"] = id;
    object["name"] = textJson(name);
    object["ip_address"] = textJson(ipAddress);
    object["domain"] = textJson(domain);
    object["port"] = port;
    object["status"] = status;
    object["protocol"] = textJson(protocol);
    object["protocol_name"] = textJson(protocolName);
    object["health_score"] = healthScore;
    object["role"] = textJson(role);
    object["latency"] = latency;
    object["created_at"] = optionalTextJson(createdAt);
    return object;
}

VpsGroup VpsGroup::fromJson(const Json &object)
{
    const RecordReader reader(object);
    VpsGroup group;
    group.id = reader.integer("id");
    group.name = reader.text("name");
    // The member is an optional list, so a group that has no list and a group whose list is empty
    // are different values. Code that uses it must test for the first case before it looks at the
    // endpoints.
    group.servers = reader.list<VpsServer>("servers");
    return group;
}

Json VpsGroup::toJson() const
{
    Json object = Json::object();
    object["id"] = id;
    object["name"] = textJson(name);
    object["servers"] = optionalListJson(servers);
    return object;
}

// Shares most of its keys with VpsServer but has a priority where that one has a role and a
// latency. A change to a shared key has to be made in both types.
FallbackServer FallbackServer::fromJson(const Json &object)
{
    const RecordReader reader(object);
    FallbackServer fallback;
    fallback.id = reader.integer("id");
    fallback.name = reader.text("name");
    fallback.ipAddress = reader.text("ip_address");
    fallback.domain = reader.text("domain");
    fallback.port = reader.integer("port");
    fallback.status = reader.flag("status");
    fallback.protocol = reader.text("protocol");
    fallback.protocolName = reader.text("protocol_name");
    fallback.priority = reader.integer("priority");
    fallback.healthScore = reader.integer("health_score");
    fallback.createdAt = reader.optionalText("created_at");
    return fallback;
}

Json FallbackServer::toJson() const
{
    Json object = Json::object();
    object["id"] = id;
    object["name"] = textJson(name);
    object["ip_address"] = textJson(ipAddress);
    object["domain"] = textJson(domain);
    object["port"] = port;
    object["status"] = status;
    object["protocol"] = textJson(protocol);
    object["protocol_name"] = textJson(protocolName);
    object["priority"] = priority;
    object["health_score"] = healthScore;
    object["created_at"] = optionalTextJson(createdAt);
    return object;
}

SubServer SubServer::fromJson(const Json &object)
{
    const RecordReader reader(object);
    SubServer city;
    city.id = reader.integer("id");
    // Stored as sent; nothing here compares it with the id of the location that holds this city.
    city.serverId = reader.integer("server_id");
    city.name = reader.text("name");
    city.status = reader.flag("status");
    // The group, the fallback list and the proxy are optional independently of one another, so a
    // city may have fallbacks and no group, or a proxy and neither.
    city.vpsGroup = reader.record<VpsGroup>("vps_group");
    city.fallbackServers = reader.list<FallbackServer>("fallback_servers");
    city.createdAt = reader.optionalText("created_at");
    city.residentialIp = reader.record<ResidentialIp>("residential_ip");
    return city;
}

Json SubServer::toJson() const
{
    Json object = Json::object();
    object["id"] = id;
    object["server_id"] = serverId;
    object["name"] = textJson(name);
    object["status"] = status;
    object["vps_group"] = optionalRecordJson(vpsGroup);
    object["fallback_servers"] = optionalListJson(fallbackServers);
    object["created_at"] = optionalTextJson(createdAt);
    object["residential_ip"] = optionalRecordJson(residentialIp);
    return object;
}

Server Server::fromJson(const Json &object)
{
    const RecordReader reader(object);
    Server location;
    location.id = reader.integer("id");
    location.image = reader.text("image");
    location.name = reader.text("name");
    // Being optional, a missing record can be told apart from one with all four flags false: the
    // first says nothing about platforms, the second offers the location on none.
    location.platforms = reader.record<Platforms>("platforms");
    location.type = reader.text("type");
    location.status = reader.flag("status");
    location.createdAt = reader.optionalText("created_at");
    // This one call reads the whole tree below the location. Since it comes last, a bad member of
    // the location itself is reported before any fault in a city.
    location.subServers = reader.list<SubServer>("sub_servers");
    return location;
}

Json Server::toJson() const
{
    Json object = Json::object();
    object["id"] = id;
    object["image"] = textJson(image);
    object["name"] = textJson(name);
    object["platforms"] = optionalRecordJson(platforms);
    object["type"] = textJson(type);
    object["status"] = status;
    object["created_at"] = optionalTextJson(createdAt);
    object["sub_servers"] = optionalListJson(subServers);
    return object;
}

} // namespace duvuzero
