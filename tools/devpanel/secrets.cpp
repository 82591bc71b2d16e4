/*
 * Makes random text and password hashes for the panel. The random helpers draw on the system
 * generator, and hashing and verification share derive(), so both use the same parameters.
 */
#include "secrets.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace duvuzero::devpanel {

namespace {

// PasswordHash stores neither the iteration count nor the length, so changing either makes
// existing hashes fail verification.
constexpr int pbkdf2Iterations = 10000;
constexpr int saltBytes = 16;
constexpr int hashBytes = 32;

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator *generator = QRandomGenerator::system();
    // bounded(256) yields 0 to 255, so each byte value can occur.
    for (int i = 0; i < count; ++i)
        bytes[i] = char(generator->bounded(256));
    return bytes;
}

QByteArray derive(const QString &password, const QByteArray &salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              pbkdf2Iterations, hashBytes);
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all positions; it stays 0 only if every byte matches.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

QString randomHex(int bytes)
{
    return QString::fromLatin1(randomBytes(bytes).toHex());
}

QString randomPassword(int length)
{
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size()))));
    return text;
}

QString randomKey(int bytes)
{
    return QString::fromLatin1(randomBytes(bytes).toBase64());
}

PasswordHash hashPassword(const QString &password)
{
    PasswordHash stored;
    stored.salt = randomBytes(saltBytes);
    stored.hash = derive(password, stored.salt);
    return stored;
}

bool verifyPassword(const PasswordHash &stored, const QString &password)
{
    // Derives again with the stored salt, as a fresh one would give another hash for the same
    // password.
    return sameBytes(derive(password, stored.salt), stored.hash);
}

}  // namespace duvuzero::devpanel
