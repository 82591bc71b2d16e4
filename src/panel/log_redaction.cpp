/*
 * Builds log text from headers and bodies by two tests: what a member or header is called, and
 * what a text looks like. A body that parses is walked and altered in place by redactMembers, then
 * serialized again, so its spacing may differ from what arrived. A body that does not parse goes
 * through tests on the raw text, which decide between the full text and its length alone.
 */
#include "panel/log_redaction.h"

#include <QRegularExpression>

namespace duvuzero {

namespace {

const QString redactedText = QStringLiteral("<redacted>");

bool stringHoldsKeyMaterial(const Json &value)
{
    return value.is_string() && holdsKeyMaterial(toQString(value.get_ref<const std::string &>()));
}

// Recursion is bounded: parsed documents nest at most maxJsonDepth deep.
void redactMembers(Json &value)
{
    if (value.is_object()) {
        for (auto &[key, member] : value.items()) {
            // A credential name hides the whole member whatever its type: {"config":{"port":1}}
            // becomes {"config":"<redacted>"} with no descent. Null stays null, so the log still
            // shows that no value was there.
            if ((isCredentialMember(key) && !member.is_null()) || stringHoldsKeyMaterial(member))
                member = redactedText.toStdString();
            else
                redactMembers(member);
        }
    } else if (value.is_array()) {
        for (Json &element : value) {
            if (stringHoldsKeyMaterial(element))
                element = redactedText.toStdString();
            else
                redactMembers(element);
        }
    } else if (stringHoldsKeyMaterial(value)) {
        // Reached only when the document itself is a single string; strings inside objects and
        // arrays are replaced before the recursion gets to them.
        value = redactedText.toStdString();
    }
}

bool opensLikeJson(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return c == u'{' || c == u'[';
    }
    return false;
}

} // namespace

bool isCredentialMember(const std::string &key)
{
    // Some words count anywhere in the name, others only as the full name: "accessToken" matches
    // through "token", while "config_id" does not match "config" and stays readable.
    const QString lower = toQString(key).toLower();
    return lower.contains(QLatin1String("password")) || lower.contains(QLatin1String("token"))
        || lower == QLatin1String("username") || lower.contains(QLatin1String("private_key"))
        || lower.contains(QLatin1String("privatekey")) || lower.contains(QLatin1String("secret"))
        || lower == QLatin1String("uuid") || lower == QLatin1String("config") || lower == QLatin1String("profile")
        || lower == QLatin1String("qr_code") || lower == QLatin1String("vless_url")
        || lower == QLatin1String("vmess_url");
}

bool holdsKeyMaterial(const QString &text)
{
    // Matched case-insensitively: profiles and configurations are written by hand.
    static const QRegularExpression keyMaterial(
        QStringLiteral(R"(PRIVATE KEY-----|OpenVPN Static key|<(key|tls-auth|tls-crypt|tls-crypt-v2|secret|pkcs12|auth-user-pass)>)"
                       R"(|\b(PrivateKey|PresharedKey)\s*=|\b(vless|vmess)://)"),
        QRegularExpression::CaseInsensitiveOption);
    return keyMaterial.match(text).hasMatch();
}

QString headersForLog(const HeaderList &headers)
{
    QStringList parts;
    for (const auto &[name, value] : headers)
        parts.append(QStringLiteral("%1: %2").arg(QString::fromLatin1(name),
                                                  isCredentialHeader(name) ? redactedText : QString::fromUtf8(value)));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString bodyForLog(const QString &body)
{
    Json parsed = parseOutsideJson(body);
    if (parsed.is_discarded()) {
        if (holdsKeyMaterial(body))
            return QStringLiteral("<text with key material, %1 characters>").arg(body.size());
        // Needed besides the test above: a body cut off at {"password":"ab matches no key pattern,
        // and only its opening brace keeps it out of the log.
        if (opensLikeJson(body))
            return QStringLiteral("<unreadable JSON, %1 characters>").arg(body.size());
        return body;
    }
    redactMembers(parsed);
    return toQString(parsed.dump());
}

QString withoutSecrets(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        // An empty search text would match at every position and scatter the marker through the
        // whole text.
        if (!secret.isEmpty())
            text.replace(secret, redactedText);
    }
    return text;
}

} // namespace duvuzero
