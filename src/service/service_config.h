#pragma once
// The tunnel service's configuration file: "key = value" lines, "#" starts a
// comment. Keys: "singbox" and "openvpn" (the programs it runs), "tunnel_user"
// (the system user they run as) and "runtime_dir" (its private folder).
#include <QString>

#include <optional>

namespace duvuzero {

struct ServiceConfig {
    QString singbox;
    QString openvpn = QStringLiteral("/usr/sbin/openvpn");
    QString tunnelUser = QStringLiteral("duvuzero-tunnel");
    QString runtimeDir = QStringLiteral("/run/duvuzero");

    static QString defaultPath() { return QStringLiteral("/etc/duvuzero/service.conf"); }
};

// The file's settings over the defaults; none, with `error` set, when the
// file cannot be read or holds a line that is not a known "key = value".
std::optional<ServiceConfig> readServiceConfig(const QString &path, QString *error);

} // namespace duvuzero
