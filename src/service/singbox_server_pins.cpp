// sing-box's servers given by name pinned to the addresses the rules let
// through, the name kept where TLS and the transport carry it.
#include "service/singbox_server_pins.h"

#include <QHostAddress>

#include <algorithm>
#include <cctype>

namespace duvuzero {

namespace {

// The address a server named by `member` of `object` is pinned to; empty
// when it is given as an address or the rules have none for it.
QString pinnedAddress(const Json &object, const char *member, const QHash<QString, QStringList> &addressesOfNames,
                      QString *name)
{
    const auto found = object.find(member);
    if (found == object.end() || !found->is_string())
        return {};
    *name = QString::fromStdString(found->get<std::string>());
    if (name->isEmpty() || !QHostAddress(*name).isNull())
        return {};
    // Every address of the name is let through: the first is the one
    // sing-box would most likely have picked itself.
    const QStringList addresses = addressesOfNames.value(*name);
    return addresses.isEmpty() ? QString() : addresses.first();
}

bool absentOrEmpty(const Json &object, const char *member)
{
    const auto found = object.find(member);
    if (found == object.end() || found->is_null())
        return true;
    // (nlohmann's empty() is false for every string.)
    if (found->is_string())
        return found->get<std::string>().empty();
    return found->is_array() && found->empty();
}

// A member of a header map named `name` in any case (HTTP header names
// are not case sensitive).
bool hasHeader(const Json &headers, const std::string &name)
{
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        const std::string &key = it.key();
        if (key.size() == name.size()
            && std::equal(key.begin(), key.end(), name.begin(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return true;
    }
    return false;
}

// What sing-box took from "server" besides the address it connects to:
// the TLS server name (certificate check, SNI, REALITY) and the HTTP host
// of the transports that send one.
void keepName(Json &outbound, const std::string &name)
{
    if (const auto tls = outbound.find("tls"); tls != outbound.end() && tls->is_object()) {
        if (absentOrEmpty(*tls, "server_name"))
            (*tls)["server_name"] = name;
    }
    const auto transport = outbound.find("transport");
    if (transport == outbound.end() || !transport->is_object())
        return;
    const auto type = transport->find("type");
    const std::string kind = type != transport->end() && type->is_string() ? type->get<std::string>() : std::string();
    if (kind == "ws") {
        Json &headers = (*transport)["headers"];
        if (headers.is_null())
            headers = Json::object();
        if (headers.is_object() && !hasHeader(headers, "host"))
            headers["Host"] = name;
    } else if (kind == "http" && absentOrEmpty(*transport, "host")) {
        (*transport)["host"] = Json::array({name});
    } else if (kind == "httpupgrade" && absentOrEmpty(*transport, "host")) {
        (*transport)["host"] = name;
    }
}

} // namespace

Json pinSingBoxServers(const Json &configuration, const QHash<QString, QStringList> &addressesOfNames)
{
    Json pinned = configuration;
    if (!pinned.is_object() || addressesOfNames.isEmpty())
        return pinned;
    for (const char *list : {"outbounds", "endpoints"}) {
        const auto entries = pinned.find(list);
        if (entries == pinned.end() || !entries->is_array())
            continue;
        for (Json &entry : *entries) {
            if (!entry.is_object())
                continue;
            QString name;
            if (const QString address = pinnedAddress(entry, "server", addressesOfNames, &name); !address.isEmpty()) {
                entry["server"] = address.toStdString();
                keepName(entry, name.toStdString());
            }
            // WireGuard's peers: "server" in the outbound, "address" in the
            // endpoint. Its handshake carries no name to keep.
            const auto peers = entry.find("peers");
            if (peers == entry.end() || !peers->is_array())
                continue;
            for (Json &peer : *peers) {
                if (!peer.is_object())
                    continue;
                for (const char *member : {"server", "address"}) {
                    if (const QString address = pinnedAddress(peer, member, addressesOfNames, &name);
                        !address.isEmpty())
                        peer[member] = address.toStdString();
                }
            }
        }
    }
    return pinned;
}

QByteArray pinSingBoxServersInText(const QByteArray &configuration,
                                   const QHash<QString, QStringList> &addressesOfNames)
{
    if (addressesOfNames.isEmpty())
        return configuration;
    const Json parsed = Json::parse(configuration.constData(), configuration.constData() + configuration.size(),
                                    nullptr, false);
    if (parsed.is_discarded())
        return configuration;
    const Json pinned = pinSingBoxServers(parsed, addressesOfNames);
    if (pinned == parsed)
        return configuration;
    return QByteArray::fromStdString(pinned.dump(2, ' ', false, Json::error_handler_t::replace));
}

} // namespace duvuzero
