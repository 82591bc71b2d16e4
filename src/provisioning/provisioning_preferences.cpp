#include "provisioning/provisioning_preferences.h"

#include "core/preferences.h"
#include "core/settings.h"

#include <QUuid>

namespace duvuzero {

namespace {

const QString nameKey = QStringLiteral("name");
const QString passwordKey = QStringLiteral("password");

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString storedText(const QString &key)
{
    return Preferences::instance().getString(key).value_or(QString());
}

} // namespace

QString generateClientBaseName()
{
    const QString name = QStringLiteral("user_") + newUuidText().left(8);
    Preferences::instance().setString(nameKey, name);
    return name;
}

QString clientBaseName()
{
    const QString stored = storedText(nameKey);
    return stored.isEmpty() ? generateClientBaseName() : stored;
}

QString withPlatformSuffix(const QString &baseName)
{
    return baseName + QLatin1Char('_') + Settings::instance().platformName;
}

QString clientNameWithPlatform()
{
    return withPlatformSuffix(clientBaseName());
}

QString generateOpenVpnPassword()
{
    const QString password = newUuidText();
    Preferences::instance().setString(passwordKey, password);
    return password;
}

QString openVpnPassword()
{
    const QString stored = storedText(passwordKey);
    return stored.isEmpty() ? generateOpenVpnPassword() : stored;
}

bool adBlockerEnabled()
{
    // The settings screen's "DNS Protection" switch ("Block ads and malware")
    // drives ad blocking unless an explicit "adBlockerEnabled" is stored.
    const Preferences &preferences = Preferences::instance();
    if (const std::optional<bool> adBlocker = preferences.getBool(QStringLiteral("adBlockerEnabled")))
        return *adBlocker;
    return preferences.getBool(QStringLiteral("dnsLeakProtection")).value_or(true);
}

} // namespace duvuzero
