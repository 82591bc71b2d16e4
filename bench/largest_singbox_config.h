#pragma once
// The heaviest configuration the builder writes: VLESS behind a residential
// proxy, with ad blocking (every section, both rule sets), for the
// benchmarks that build or translate it.
#include "provisioning/singbox_config.h"

#include <optional>

namespace duvuzero::bench {

inline ResidentialIp residentialProxy()
{
    ResidentialIp proxy;
    proxy.ip = QStringLiteral("198.51.100.7");
    proxy.port = QStringLiteral("8080");
    proxy.username = QStringLiteral("resi-user");
    proxy.password = QStringLiteral("resi-pass");
    return proxy;
}

inline QString vlessConfiguration(const std::optional<ResidentialIp> &proxy)
{
    return SingboxConfig::getVlessConfig(true, QStringLiteral("Reality-Public-Key_0123"), proxy,
                                         QStringLiteral("203.0.113.10"), 8443, QStringLiteral("6ba85179e30d4fc2"),
                                         QStringLiteral("www.example.com"),
                                         QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
}

} // namespace duvuzero::bench
