/*
 * Encrypts and decrypts small byte strings under one key held for the life of the object. Each
 * operation first asks whether libsodium is ready and the key has the right length. Sealing puts a
 * random nonce in front of the output, and opening reads it back from there, so a caller stores
 * one value and no separate nonce.
 */
#include "core/secret_box.h"

#include <sodium.h>

namespace duvuzero {

static_assert(SecretBox::keySize == crypto_secretbox_KEYBYTES);

bool SecretBox::available()
{
    // The static runs sodium_init once per process. It returns 1 when the library was already set
    // up, hence >= 0.
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

QByteArray SecretBox::newKey()
{
    if (!available())
        return {};
    QByteArray key(keySize, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));
    return key;
}

SecretBox::SecretBox(const QByteArray &key)
    : m_key(key)
{
    // QByteArray shares bytes until written. Without its own copy here, data() in the destructor
    // could detach and wipe just the fresh copy.
    m_key.detach();
}

SecretBox::~SecretBox()
{
    if (!m_key.isEmpty())
        sodium_memzero(m_key.data(), static_cast<size_t>(m_key.size()));
}

bool SecretBox::usable() const
{
    return available() && m_key.size() == keySize;
}

QByteArray SecretBox::seal(const QByteArray &plain) const
{
    if (!usable())
        return {};
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                      Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(m_key.constData()));
    return sealed;
}

std::optional<QByteArray> SecretBox::open(const QByteArray &sealed) const
{
    // 24 + 16 = 40 bytes: an empty plain text seals to exactly 40 and opens to an empty array,
    // distinct from nullopt.
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!usable() || sealed.size() < overhead)
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    const int result = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
        static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
        reinterpret_cast<const unsigned char *>(m_key.constData()));
    if (result != 0)
        return std::nullopt;
    return plain;
}

} // namespace duvuzero
