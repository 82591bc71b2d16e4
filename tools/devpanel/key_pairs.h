#pragma once
// X25519 key pairs for the nodes' REALITY and WireGuard keys and for the
// WireGuard accounts, and the two text forms their keys take: WireGuard's
// (standard base64 with padding, as wg(8) prints it) and REALITY's
// (URL-safe base64 without padding, as sing-box's reality.public_key and
// private_key take it). Both are 32 bytes underneath.

#include <QByteArray>
#include <QString>

namespace duvuzero::devpanel {

constexpr int x25519KeyBytes = 32;

struct KeyPair {
    QByteArray privateKey;  // 32 bytes, clamped as wg genkey makes them
    QByteArray publicKey;   // 32 bytes: X25519(privateKey, 9)
};

// A fresh pair from the system's CSPRNG (libsodium).
KeyPair newKeyPair();
// The public half of a 32-byte private key; empty for any other length.
QByteArray publicKeyOf(const QByteArray &privateKey);

QString wireguardKeyText(const QByteArray &key);
QString realityKeyText(const QByteArray &key);
// Either text form back to its bytes; empty unless it is 32 bytes of
// base64 of that form.
QByteArray keyFromWireguardText(const QString &text);
QByteArray keyFromRealityText(const QString &text);

}  // namespace duvuzero::devpanel
