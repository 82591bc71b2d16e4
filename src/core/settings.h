#pragma once
// Values fixed for a build: service addresses, keys and names. Each comes
// from the build's default and can be overridden at run time by the
// environment variable DUVUZERO_<NAME> (DUVUZERO_PANEL_API_URL, ...).
#include <QString>

namespace duvuzero {

struct Settings {
    QString panelApiUrl; // always ends in "/"
    QString appKey;
    QString apiToken;
    QString guestEmailDomain;
    QString panelDomainSuffix;
    QString publicResolverUrl;
    QString adblockResolverUrl;
    QString privateResolverAddress;
    QString geositeRulesetUrl;
    QString geoipRulesetUrl;
    QString websiteUrl;
    QString privacyUrl;
    QString esimApiUrl;
    QString esimCheckoutUrl;
    QString flagImageUrl;
    QString platformName;

    // Build defaults with the environment's overrides applied.
    static Settings load();

    // The process-wide settings, loaded on first use.
    static const Settings &instance();
    // Loads the process-wide settings again from the environment (tests).
    static void reload();
};

} // namespace duvuzero
