// The tunnel service's configuration file.
#include "service/service_config.h"

#include <QFile>

namespace duvuzero {

std::optional<ServiceConfig> readServiceConfig(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    ServiceConfig config;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        QString line = QString::fromUtf8(file.readLine());
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        QString *field = key == QLatin1String("singbox")       ? &config.singbox
                         : key == QLatin1String("openvpn")     ? &config.openvpn
                         : key == QLatin1String("tunnel_user") ? &config.tunnelUser
                         : key == QLatin1String("runtime_dir") ? &config.runtimeDir
                         : key == QLatin1String("resolv_conf") ? &config.resolvConf
                         : key == QLatin1String("dns_hook")    ? &config.dnsHook
                         : key == QLatin1String("nft")         ? &config.nft
                         : key == QLatin1String("cache_dir")   ? &config.cacheDir
                                                               : nullptr;
        if (equals < 0 || !field || value.isEmpty()) {
            *error = QStringLiteral("%1:%2: not a known \"key = value\" line").arg(path).arg(number);
            return std::nullopt;
        }
        *field = value;
    }
    return config;
}

} // namespace duvuzero
