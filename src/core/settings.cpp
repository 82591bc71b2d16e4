/*
 * Builds the settings from one table that ties each field to its environment variable and build
 * default. Loading walks the table, then normalises the panel address. The process-wide copy sits
 * in a function-local optional, filled at first use and replaced on reload.
 */
#include "core/settings.h"

#include "core/debug_log.h"

#include <optional>

namespace duvuzero {

namespace {

struct Entry {
    // Pointer to member, so one loop can assign any field of a Settings object.
    QString Settings::*field;
    const char *name;
    const char *variable;
    const char *fallback;
};

// Derives all four values from two names: (appKey, APP_KEY) gives &Settings::appKey, "appKey",
// "DUVUZERO_APP_KEY" and DUVUZERO_DEFAULT_APP_KEY. A default must therefore be defined for each
// row.
#define DUVUZERO_SETTING(field, NAME) \
    Entry{&Settings::field, #field, "DUVUZERO_" #NAME, DUVUZERO_DEFAULT_##NAME}

const Entry entries[] = {
    DUVUZERO_SETTING(panelApiUrl, PANEL_API_URL),
    DUVUZERO_SETTING(appKey, APP_KEY),
    DUVUZERO_SETTING(apiToken, API_TOKEN),
    DUVUZERO_SETTING(guestEmailDomain, GUEST_EMAIL_DOMAIN),
    DUVUZERO_SETTING(panelDomainSuffix, PANEL_DOMAIN_SUFFIX),
    DUVUZERO_SETTING(publicResolverUrl, PUBLIC_RESOLVER_URL),
    DUVUZERO_SETTING(adblockResolverUrl, ADBLOCK_RESOLVER_URL),
    DUVUZERO_SETTING(privateResolverAddress, PRIVATE_RESOLVER_ADDRESS),
    DUVUZERO_SETTING(geositeRulesetUrl, GEOSITE_RULESET_URL),
    DUVUZERO_SETTING(geoipRulesetUrl, GEOIP_RULESET_URL),
    DUVUZERO_SETTING(websiteUrl, WEBSITE_URL),
    DUVUZERO_SETTING(privacyUrl, PRIVACY_URL),
    DUVUZERO_SETTING(esimApiUrl, ESIM_API_URL),
    DUVUZERO_SETTING(esimCheckoutUrl, ESIM_CHECKOUT_URL),
    DUVUZERO_SETTING(flagImageUrl, FLAG_IMAGE_URL),
    DUVUZERO_SETTING(platformName, PLATFORM_NAME),
};

#undef DUVUZERO_SETTING

std::optional<Settings> &loaded()
{
    static std::optional<Settings> settings;
    return settings;
}

} // namespace

Settings Settings::load()
{
    Settings settings;
    for (const Entry &entry : entries) {
        // An empty variable counts as unset: no setting may be blank by accident.
        const QString overridden = qEnvironmentVariable(entry.variable);
        if (overridden.isEmpty()) {
            settings.*entry.field = QString::fromUtf8(entry.fallback);
        } else {
            settings.*entry.field = overridden;
            // Names only: the app key and the API token are credentials.
            debugLog(QStringLiteral("Settings: %1 taken from %2")
                         .arg(QLatin1String(entry.name), QLatin1String(entry.variable)));
        }
    }
    // Runs after the loop so that it covers defaults and overrides alike: a value ending in "/v1"
    // becomes "/v1/".
    if (!settings.panelApiUrl.endsWith(QLatin1Char('/'))) {
        settings.panelApiUrl += QLatin1Char('/');
        debugLog(QStringLiteral("Settings: panelApiUrl did not end in \"/\"; added one"));
    }
    return settings;
}

const Settings &Settings::instance()
{
    if (!loaded())
        loaded() = load();
    return *loaded();
}

void Settings::reload()
{
    // Assigns into the same optional, so references obtained from instance() stay valid but show
    // the new values. QString data pointers taken earlier may not.
    loaded() = load();
}

} // namespace duvuzero
