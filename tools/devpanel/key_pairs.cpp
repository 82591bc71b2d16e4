#include "key_pairs.h"

#include <sodium.h>

#include <stdexcept>

namespace duvuzero::devpanel {

namespace {

void ensureSodium()
{
    // Safe to call again and from any thread; fails only without a random source.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

QByteArray keyFromBase64(const QString &text, QByteArray::Base64Options options)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), options | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != x25519KeyBytes)
        return {};
    // Only the canonical text of the key: no other padding, no stray characters.
    return QString::fromLatin1(decoded.decoded.toBase64(options)) == text ? decoded.decoded : QByteArray();
}

constexpr auto realityOptions = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

}  // namespace

KeyPair newKeyPair()
{
    ensureSodium();
    KeyPair pair;
    pair.privateKey.resize(x25519KeyBytes);
    randombytes_buf(pair.privateKey.data(), x25519KeyBytes);
    // The clamping of RFC 7748, which X25519 applies anyway, kept in the key as wg genkey keeps it.
    pair.privateKey[0] = char(static_cast<unsigned char>(pair.privateKey[0]) & 248);
    pair.privateKey[31] = char((static_cast<unsigned char>(pair.privateKey[31]) & 127) | 64);
    pair.publicKey = publicKeyOf(pair.privateKey);
    return pair;
}

QByteArray publicKeyOf(const QByteArray &privateKey)
{
    if (privateKey.size() != x25519KeyBytes)
        return {};
    ensureSodium();
    QByteArray publicKey(x25519KeyBytes, Qt::Uninitialized);
    if (crypto_scalarmult_base(reinterpret_cast<unsigned char *>(publicKey.data()),
                               reinterpret_cast<const unsigned char *>(privateKey.constData()))
        != 0)
        return {};
    return publicKey;
}

QString wireguardKeyText(const QByteArray &key)
{
    return QString::fromLatin1(key.toBase64());
}

QString realityKeyText(const QByteArray &key)
{
    return QString::fromLatin1(key.toBase64(realityOptions));
}

QByteArray keyFromWireguardText(const QString &text)
{
    return keyFromBase64(text, QByteArray::Base64Encoding);
}

QByteArray keyFromRealityText(const QString &text)
{
    return keyFromBase64(text, realityOptions);
}

}  // namespace duvuzero::devpanel
