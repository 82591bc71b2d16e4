#pragma once
// Builds the complete sing-box configuration for the three protocols that run
// through sing-box: VLESS (REALITY + uTLS), VMess over WebSocket and
// WireGuard. Pure and stateless: the only outside reading is the build's
// settings (resolver and rule-set URLs, the panel domain suffix). Every value
// from outside is inserted as a JSON value, never pasted into JSON text.
#include "panel/residential_ip.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace duvuzero {

class SingboxConfig {
public:
    SingboxConfig() = delete;

    static QString getVlessConfig(bool adBlock, const QString &publicKey, const std::optional<ResidentialIp> &residential,
                                  const QString &serverAddress, qint64 port, const QString &shortId,
                                  const QString &serverName, const QString &uuid);
    static QString getVmessConfig(bool adBlock, const QString &wsPath, const std::optional<ResidentialIp> &residential,
                                  const QString &serverAddress, qint64 port, const QString &uuid);
    static QString getWireguardConfig(const QString &interfaceAddress, bool adBlock, const QString &peerHost,
                                      qint64 peerPort, const QString &peerPublicKey, const QString &privateKey,
                                      const QString &presharedKey = QString());

    // The "dns" member as text, name included and without a trailing comma:
    // "dns": {...}
    static QString _buildDns(bool adBlock, bool geositeRule, bool useLocalDns = false, bool blockIpv6 = false);
};

} // namespace duvuzero
