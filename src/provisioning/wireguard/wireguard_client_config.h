#pragma once
// A WireGuard client on one node, as the panel's "data" object gives it.
// `config` holds the client's private key: never written to the log.
#include "core/json.h"

#include <QString>

namespace duvuzero {

struct WireguardClientConfig {
    QString config; // INI text
    QString ip;     // the client's tunnel address
    QString name;   // the client name on the panel
    QString qrCode; // not used by this client

    static WireguardClientConfig fromJson(const Json &object);
    Json toJson() const;
};

} // namespace duvuzero
