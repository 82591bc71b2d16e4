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
    return Preferences::instance().getBool(QStringLiteral("adBlockerEnabled")).value_or(false);
}

} // namespace duvuzero
