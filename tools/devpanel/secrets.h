#pragma once

#include <QByteArray>
#include <QString>

namespace duvuzero::devpanel {

// Hex text of `bytes` random bytes from the system's CSPRNG.
QString randomHex(int bytes);
// Text of `length` characters drawn from letters and digits (CSPRNG).
QString randomPassword(int length);
// Standard base64 of `bytes` random bytes, the form of a WireGuard key at 32.
QString randomKey(int bytes = 32);

struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
};
// PBKDF2-HMAC-SHA256 with a fresh random salt.
PasswordHash hashPassword(const QString &password);
bool verifyPassword(const PasswordHash &stored, const QString &password);

}  // namespace duvuzero::devpanel
