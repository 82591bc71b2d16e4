#pragma once
// How the service runs openvpn for a caller's profile: the profile passes
// the OpenVPN helper's allow-list (qimovpn::checkProfile) and only its
// checked copy is written; openvpn gets the service's device, its DNS hook
// as --up/--down script, and a management socket in the tunnel's folder,
// through which the service hands over the credentials (openvpn_management.h).
// Options after --config override the profile's.
#include "service/service_config.h"
#include "service/tunnel_devices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace duvuzero {

namespace openvpnfiles {
// In the tunnel's private folder, which is also openvpn's working folder.
inline const QString profile = QStringLiteral("profile.ovpn");
inline const QString managementSocket = QStringLiteral("management.sock");
inline const QString dnsRecord = QStringLiteral("dns.json");
} // namespace openvpnfiles

struct OpenVpnLaunch {
    // Why the caller's input is refused: names a refused directive, never
    // its value, and never repeats a credential.
    QString invalid;
    QStringList arguments;
    QByteArray checkedProfile;
    // Kept only when the profile asks for them (auth-user-pass).
    QString username;
    QString password;
};

// The launch for `profile` with the DNS hook `hook`. The files it names are
// relative to openvpn's working folder, the tunnel's (whose name is new for
// each start).
OpenVpnLaunch planOpenVpn(const QString &profile, const QString &username, const QString &password,
                          const QString &hook);

// The DNS hook the service gives openvpn: "dns_hook" of the configuration,
// else duvuzero-dns-hook beside the service's own program.
QString dnsHookPath(const ServiceConfig &config);

// Empty when openvpn may run `hook` as its script: a program no user but
// root can change, whose path openvpn's script line cannot split.
QString dnsHookRefusal(const QString &hook);

} // namespace duvuzero
