#pragma once
// The values the sing-box WireGuard outbound needs, taken from the INI text
// the panel delivers. `privateKey` is a credential: never written to the log.
#include <QString>

namespace duvuzero {

struct ParsedWireguardConfig {
    QString privateKey;
    QString address;
    QString publicKey;   // the peer's key
    QString presharedKey; // empty when the panel gives none; a credential, like privateKey
    QString peerAddress; // the endpoint host
    qint64 port = 443;   // the endpoint port

    // Reads the "PrivateKey", "Address", "PublicKey", "PresharedKey" and
    // "Endpoint" lines.
    // A line that starts with one of the known keys but holds no "=" fails
    // with a ProvisioningError.
    static ParsedWireguardConfig parse(const QString &text);
};

} // namespace duvuzero
