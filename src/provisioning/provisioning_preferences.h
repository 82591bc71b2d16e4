#pragma once
// The preferences of protocol provisioning: the installation's client name,
// shared by every protocol and node, and the OpenVPN account password (both
// made on first use and stored under "name" and "password"), and the
// ad-blocking switch of the sing-box configurations.
#include <QString>

namespace duvuzero {

// The stored base name, or a new one ("user_" and eight hex digits), stored.
QString clientBaseName();
// A new base name, stored under "name".
QString generateClientBaseName();
// The base name followed by the platform suffix: what the panel knows.
QString clientNameWithPlatform();
QString withPlatformSuffix(const QString &baseName);

// The stored OpenVPN password, or a new one (a random UUID), stored.
QString openVpnPassword();
// A new OpenVPN password, stored under "password".
QString generateOpenVpnPassword();

// Ad blocking in generated configurations: the "adBlockerEnabled" preference
// when stored, otherwise the "dnsLeakProtection" switch (on when absent).
// Read at each connect, so a change applies at the next one.
bool adBlockerEnabled();

} // namespace duvuzero
