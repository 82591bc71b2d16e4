#pragma once
// Checks of the panel's key texts made without the panel's own key code:
// the text forms by pattern and Qt's base64, the public half recomputed
// with libsodium's X25519 directly.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <sodium.h>

namespace duvuzero::devpanel::key_checks {

// WireGuard's form (wg(8)): 32 bytes as standard base64 with its one "=".
inline bool isWireguardKeyText(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=$"));
    return form.match(text).hasMatch();
}

// sing-box's REALITY form: 32 bytes as URL-safe base64 without padding.
inline bool isRealityKeyText(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]$"));
    return form.match(text).hasMatch();
}

inline QByteArray wireguardKeyBytes(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1());
}

inline QByteArray realityKeyBytes(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
}

// X25519(privateKey, 9); empty unless the key is 32 bytes.
inline QByteArray x25519Public(const QByteArray &privateKey)
{
    if (privateKey.size() != crypto_scalarmult_BYTES || sodium_init() < 0)
        return {};
    QByteArray publicKey(crypto_scalarmult_BYTES, '\0');
    crypto_scalarmult_base(reinterpret_cast<unsigned char *>(publicKey.data()),
                           reinterpret_cast<const unsigned char *>(privateKey.constData()));
    return publicKey;
}

// The value of `name = value` in a WireGuard text (the value keeps its "=").
inline QString wireguardValue(const QString &text, const QString &name)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == name)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

}  // namespace duvuzero::devpanel::key_checks
