#pragma once
// The sing-box server configuration that serves the accounts the panel
// issued for one protocol, so that a real sing-box can stand where the
// catalogue's node is: a VLESS + REALITY inbound per node (the node's
// REALITY private key, every account's UUID and short id), a VMess
// inbound over a WebSocket per node (every account's UUID, the node's
// path, no TLS, as the client sends it), or the node's WireGuard endpoint
// (its private key, one peer per account with the account's public key,
// preshared key and address). Written in the form of sing-box 1.12 and
// later: typed DNS servers, the WireGuard endpoint, route rule defaults,
// and no field that 1.13 or 1.14 removed.

#include "panel_state.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace duvuzero::devpanel {

enum class ServedProtocol { Vless, Vmess, Wireguard };

// "vless", "vmess", "wireguard"; nothing for another name.
std::optional<ServedProtocol> servedProtocolNamed(const QString &name);

struct ServerConfig {
    Json document;      // null when `error` says why there is none
    QStringList notes;  // for the person who runs it: accounts left out, names to resolve; never a key
    QString error;
};

// The configuration for the accounts of every node, or of `node` alone
// when it is given. Accounts the node's kept secrets cannot serve (made
// with another key, of another WebSocket path) are left out with a note.
ServerConfig serverConfig(const PanelState &state, ServedProtocol protocol, const QString &node = {});

}  // namespace duvuzero::devpanel
