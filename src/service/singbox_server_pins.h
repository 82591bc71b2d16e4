#pragma once
// sing-box's servers pinned to the addresses the kill switch lets through.
// With the switch on, DNS leaves only through the tunnel, so sing-box's own
// look-up of a server's name would be dropped before the tunnel is up. The
// service has resolved the names for its rules already; each server given
// by a name gets the first of those addresses instead:
//   - outbounds' "server" (VLESS, VMess, Trojan, Hysteria 2, ..., the
//     WireGuard outbound up to 1.12), the WireGuard outbound's
//     "peers[].server", and the WireGuard endpoint's "peers[].address"
//     (1.11 on; the only form from 1.13), so every release's form is met;
//   - the name stays where the connection carries it: TLS's "server_name"
//     (what the certificate is checked against and what REALITY sends) is
//     set to the name when it is absent, as sing-box would have taken it
//     from "server"; a WebSocket transport's "Host" header, an HTTP
//     transport's "host" list and an HTTPUpgrade transport's "host" alike.
// Servers given as addresses, and names the rules have no address for,
// stay as they are.
#include "core/json.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace duvuzero {

Json pinSingBoxServers(const Json &configuration, const QHash<QString, QStringList> &addressesOfNames);

// The same over the configuration file's text (as SingBoxConfigCheck::text()
// writes it); the text unchanged when it is not JSON or nothing is pinned.
QByteArray pinSingBoxServersInText(const QByteArray &configuration,
                                   const QHash<QString, QStringList> &addressesOfNames);

} // namespace duvuzero
