#pragma once
// The tunnel service's configuration file: "key = value" lines, "#" starts a
// comment. Keys: "singbox" and "openvpn" (the programs it runs), "tunnel_user"
// (the system user they run as), "runtime_dir" (its private folder),
// "resolv_conf" (the resolver file it manages for OpenVPN's DNS when
// systemd-resolved is not there) and "dns_hook" (openvpn's --up/--down
// script; by default duvuzero-dns-hook beside the service's program) and
// "nft" (the nftables program that applies the kill switch's rules) and
// "cache_dir" (root's own folder where sing-box's cache file is kept between
// tunnels, one per tunnel owner).
#include <QString>

#include <optional>

namespace duvuzero {

struct ServiceConfig {
    QString singbox;
    QString openvpn = QStringLiteral("/usr/sbin/openvpn");
    QString tunnelUser = QStringLiteral("duvuzero-tunnel");
    QString runtimeDir = QStringLiteral("/run/duvuzero");
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
    // Empty: beside the service's program.
    QString dnsHook;
    QString nft = QStringLiteral("/usr/sbin/nft");
    QString cacheDir = QStringLiteral("/var/cache/duvuzero");

    static QString defaultPath() { return QStringLiteral("/etc/duvuzero/service.conf"); }
};

// The file's settings over the defaults; none, with `error` set, when the
// file cannot be read or holds a line that is not a known "key = value".
std::optional<ServiceConfig> readServiceConfig(const QString &path, QString *error);

} // namespace duvuzero
