#pragma once
// What the dialect tests share: the settings the documents are written
// against, the configurations the client writes, the releases played.
#include "core/settings.h"
#include "provisioning/singbox_config.h"
#include "provisioning/singbox_dialect.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace duvuzero::testing::dialect {

inline const std::pair<const char *, const char *> pinnedSettings[] = {
    {"DUVUZERO_PANEL_DOMAIN_SUFFIX", "panel.example"},
    {"DUVUZERO_PUBLIC_RESOLVER_URL", "https://192.0.2.1/dns-query"},
    {"DUVUZERO_ADBLOCK_RESOLVER_URL", "https://192.0.2.2/dns-query"},
    {"DUVUZERO_PRIVATE_RESOLVER_ADDRESS", "100.127.255.53"},
    {"DUVUZERO_GEOSITE_RULESET_URL", "https://raw.example/SagerNet/sing-geosite/rule-set/geosite-cn.srs"},
    {"DUVUZERO_GEOIP_RULESET_URL", "https://raw.example/SagerNet/sing-geoip/rule-set/geoip-cn.srs"},
};

inline const QStringList releases = {"1.11.15", "1.12.4", "1.13.2", "1.14.0", "1.15.1"};

// One configuration the client writes.
struct Configuration {
    QString name;
    QString protocol; // vless, vmess, wireguard
    bool dnsProtection = false;
    bool fullMask = false;
    QString addressLine = QStringLiteral("10.8.0.2/32");
    QString presharedKey;

    bool stream() const { return protocol != QLatin1String("wireguard"); }
    QString tunnelTag() const { return fullMask ? protocol + QStringLiteral("-outbound") : QStringLiteral("proxy"); }
};

inline const QList<Configuration> &configurations()
{
    static const QList<Configuration> all = {
        {"VLESS", "vless", false, false},
        {"VLESS, DNS Protection", "vless", true, false},
        {"VLESS, Full Mask", "vless", false, true},
        {"VLESS, Full Mask, DNS Protection", "vless", true, true},
        {"VMess", "vmess", false, false},
        {"VMess, Full Mask", "vmess", false, true},
        {"VMess, Full Mask, DNS Protection", "vmess", true, true},
        {"WireGuard", "wireguard", false, false},
        {"WireGuard, dual stack, preshared key, DNS Protection", "wireguard", true, false,
         "10.8.0.2/32, fd00:8::2/128", "c2hhcmVkLXNlY3JldC1ub3QtYS1wZWVyLWtleS0wMDM="},
    };
    return all;
}

inline Json document(const Configuration &c)
{
    std::optional<ResidentialIp> proxy;
    if (c.fullMask) {
        proxy.emplace();
        proxy->ip = QStringLiteral("198.51.100.7");
        proxy->port = QStringLiteral("8080");
        proxy->username = QStringLiteral("resi-user");
        proxy->password = QStringLiteral("resi-pass");
    }
    QString text;
    if (c.protocol == QLatin1String("vless"))
        text = SingboxConfig::getVlessConfig(c.dnsProtection, "Reality-Public-Key_0123", proxy, "203.0.113.10", 8443,
                                             "6ba85179e30d4fc2", "www.example.com",
                                             "b831381d-6324-4d53-ad4f-8cda48b30811");
    else if (c.protocol == QLatin1String("vmess"))
        text = SingboxConfig::getVmessConfig(c.dnsProtection, "/vm-ws", proxy, "node7.panel.example", 443,
                                             "0d2a8c1e-7f44-4b1a-9a53-2f3c1d6e8b90");
    else
        text = SingboxConfig::getWireguardConfig(c.addressLine, c.dnsProtection, "198.51.100.20", 51820,
                                                 "UGVlclB1YmxpY0tleUJhc2U2NA0KUGVlclB1Yj0=",
                                                 "cFJpdmF0ZUtleUJhc2U2NA0KcFJpdmF0ZUtleT0=", c.presharedKey);
    return Json::parse(toStdString(text));
}

inline SingBoxRelease release(const QString &text)
{
    const std::optional<SingBoxRelease> parsed = SingBoxRelease::parse(text);
    if (!parsed)
        qFatal("not a release number: %s", qPrintable(text));
    return *parsed;
}

// One rule of the original, read from a document; `unknown` names an item

// An edit of the builder's document.
using Change = std::function<void(Json &)>;

// A document as text, members in order: equal texts, equal documents.
inline QString compactText(const Json &document)
{
    return toQString(document.dump());
}

inline QStringList namesOf(const Json &object)
{
    QStringList names;
    for (const auto &entry : object.items())
        names << toQString(entry.key());
    return names;
}

inline void pinSettings()
{
    for (const auto &[variable, value] : pinnedSettings)
        qputenv(variable, value);
    Settings::reload();
}

inline void unpinSettings()
{
    for (const auto &[variable, value] : pinnedSettings)
        qunsetenv(variable);
    Settings::reload();
}

} // namespace duvuzero::testing::dialect

Q_DECLARE_METATYPE(duvuzero::testing::dialect::Configuration)
Q_DECLARE_METATYPE(duvuzero::testing::dialect::Change)
