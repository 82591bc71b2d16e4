#include "provisioning/singbox_dialect.h"

#include "provisioning/singbox_dialect_steps.h"

namespace duvuzero {

namespace {

using namespace singbox::dialect;

// The oldest release we write for, and the first of each later dialect.
constexpr int oldestMinor = 11;
constexpr int actionsMinor = 13;
constexpr int newestMinor = 14;

TranslatedSingBoxConfig refused(const QString &error)
{
    TranslatedSingBoxConfig result;
    result.error = error;
    return result;
}

// Options every release takes on `sing-box run` (a global flag since long
// before 1.11): the log relayed line by line stays free of colour codes.
QStringList runOptions()
{
    return {QStringLiteral("--disable-color")};
}

} // namespace

QString TranslatedSingBoxConfig::text() const
{
    if (document.is_null())
        return QString();
    return toQString(document.dump(2, ' ', false, Json::error_handler_t::replace));
}

TranslatedSingBoxConfig translateSingBoxConfig(const Json &document, const SingBoxRelease &release)
{
    const QString name = QStringLiteral("sing-box ") + release.toString();
    if (!release.atLeast(1, oldestMinor))
        return refused(QStringLiteral("%1 is older than 1.11, the oldest release the configuration is written for")
                           .arg(name));
    if (!document.is_object())
        return refused(QStringLiteral("the configuration for %1 is not a JSON object").arg(name));

    TranslatedSingBoxConfig result;
    result.document = document;
    try {
        Json &translated = result.document;
        mergeTunAddressFields(translated);
        if (!release.atLeast(1, oldestMinor + 1)) {
            // 1.11: nothing of the document is due for removal in 1.12.
        } else if (!release.atLeast(1, actionsMinor)) {
            result.environment = deprecatedFeatureVariables(translated);
        } else {
            replaceSpecialOutbounds(translated);
            moveInboundFieldsToRules(translated);
            moveWireguardOutboundsToEndpoints(translated);
            writeTypedDnsServers(translated);
            moveOutboundDnsRules(translated);
            if (release.atLeast(1, newestMinor))
                replaceFieldsDeprecatedIn114(translated);
        }
    } catch (const Untranslatable &failure) {
        return refused(QStringLiteral("%1 cannot take %2: %3")
                           .arg(name, toQString(failure.path()), QString::fromUtf8(failure.what())));
    } catch (const Json::exception &failure) {
        // A member of an unexpected type met a typed read.
        return refused(QStringLiteral("the configuration for %1 has a member of an unexpected type: %2")
                           .arg(name, QString::fromUtf8(failure.what())));
    }
    result.options = runOptions();
    return result;
}

TranslatedSingBoxConfig translateSingBoxConfig(const QString &text, const SingBoxRelease &release)
{
    const Json document = parseOutsideJson(text);
    if (document.is_discarded() || !document.is_object())
        return refused(QStringLiteral("the configuration for sing-box %1 is not a JSON object").arg(release.toString()));
    return translateSingBoxConfig(document, release);
}

} // namespace duvuzero
