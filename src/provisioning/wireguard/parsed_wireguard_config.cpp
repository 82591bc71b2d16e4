#include "provisioning/wireguard/parsed_wireguard_config.h"

#include "provisioning/provisioning_error.h"

#include <QStringList>

#include <algorithm>

namespace duvuzero {

namespace {

constexpr qint64 defaultEndpointPort = 51820;

// The text between the first and the second "=", trimmed. The line itself
// never reaches the error text: it may hold key material.
QString valueOf(const QString &line, const QString &key)
{
    const QStringList parts = line.split(QLatin1Char('='));
    if (parts.size() < 2)
        throw ProvisioningError(QStringLiteral("WireGuard configuration: the %1 line has no value").arg(key));
    return parts.at(1).trimmed();
}

} // namespace

ParsedWireguardConfig ParsedWireguardConfig::parse(const QString &text)
{
    static const QStringList keys = {QStringLiteral("PrivateKey"), QStringLiteral("Address"), QStringLiteral("DNS"),
                                     QStringLiteral("PublicKey"),  QStringLiteral("PresharedKey"),
                                     QStringLiteral("Endpoint")};
    ParsedWireguardConfig parsed;
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&line](const QString &candidate) { return line.startsWith(candidate); });
        if (key == keys.end())
            continue;
        const QString value = valueOf(line, *key);
        if (*key == QLatin1String("PrivateKey")) {
            parsed.privateKey = value;
        } else if (*key == QLatin1String("Address")) {
            parsed.address = value;
        } else if (*key == QLatin1String("PublicKey")) {
            parsed.publicKey = value;
        } else if (*key == QLatin1String("PresharedKey")) {
            // All after the first "=": the key keeps its own padding.
            parsed.presharedKey = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
        } else if (*key == QLatin1String("Endpoint")) {
            const QStringList hostAndPort = value.split(QLatin1Char(':'));
            if (hostAndPort.size() < 2)
                continue;
            parsed.peerAddress = hostAndPort.at(0).trimmed();
            bool isNumber = false;
            const qint64 port = hostAndPort.at(1).trimmed().toLongLong(&isNumber, 10);
            parsed.port = isNumber ? port : defaultEndpointPort;
        }
    }
    // Splitting at "=" took off the padding "=" that ends every WireGuard key.
    parsed.privateKey += QLatin1Char('=');
    parsed.publicKey += QLatin1Char('=');
    return parsed;
}

} // namespace duvuzero
