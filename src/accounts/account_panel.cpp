/*
 * Holds what account requests to the panel share: header values, request building, checked reading
 * of JSON answers and the removal of secrets from text. The readers rest on member(), so a value
 * that is not an object reads as one without the key. textAt() and isTrue() let a missing or
 * mistyped field pass as empty or false, while the require functions throw AnswerError for it.
 */
#include "accounts/account_panel.h"

#include "core/preferences.h"
#include "core/settings.h"
#include "panel/api_services.h"

namespace duvuzero::accountPanel {

QByteArray acceptJson()
{
    return QByteArrayLiteral("application/json");
}

QByteArray appKey()
{
    return Settings::instance().appKey.toUtf8();
}

QByteArray bearer(const QString &token)
{
    // An empty token still yields a header value, so deleteAccountNow() checks for one before it
    // calls this.
    return "Bearer " + token.toUtf8();
}

OneShotRequest panelRequest(const QByteArray &method, const QString &path, HeaderList headers,
                            decltype(OneShotRequest::body) body)
{
    return OneShotRequest{method, ApiServices::panelUrl(path), std::move(headers), std::move(body)};
}

// The pointer leads into `value`, so it must not outlive it.
const Json *member(const Json &value, std::string_view key)
{
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(std::string(key));
    return found == value.end() ? nullptr : &*found;
}

bool isTrue(const Json &value, std::string_view key)
{
    const Json *found = member(value, key);
    return found && found->is_boolean() && found->get<bool>();
}

std::optional<QString> textAt(const Json &value, std::string_view key)
{
    const Json *found = member(value, key);
    if (!found || !found->is_string())
        return std::nullopt;
    return toQString(found->get_ref<const std::string &>());
}

QString requireText(const Json &value, std::string_view key, const char *where)
{
    std::optional<QString> text = textAt(value, key);
    if (!text)
        throw AnswerError(std::string(where) + " is not text");
    return *text;
}

const Json &requireObject(const Json &value, std::string_view key, const char *where)
{
    const Json *found = member(value, key);
    if (!found || !found->is_object())
        throw AnswerError(std::string(where) + " is not an object");
    return *found;
}

QString storableUser(const Json &user)
{
    Json kept = Json::object();
    // Anything but an object has no keys to filter and comes back as its whole JSON text.
    if (!user.is_object())
        return toQString(user.dump());
    for (const auto &[key, value] : user.get_ref<const Json::object_t &>()) {
        if (!Preferences::isSecretKey(toQString(key)))
            kept[key] = value;
    }
    return toQString(kept.dump());
}

QString redacted(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        // Replacing an empty string would put the marker between all characters of the text.
        if (secret.isEmpty())
            continue;
        text.replace(secret, QStringLiteral("<redacted>"));
        // The plain replacement above has already covered a secret that encoding leaves unchanged.
        const QString encoded = ApiServices::encoded(secret);
        if (encoded != secret)
            text.replace(encoded, QStringLiteral("<redacted>"), Qt::CaseInsensitive);
    }
    return text;
}

} // namespace duvuzero::accountPanel
