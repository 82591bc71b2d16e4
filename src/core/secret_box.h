#pragma once
// Authenticated symmetric encryption of small secrets (libsodium secretbox).
// A sealed value is a fresh random nonce followed by the ciphertext.
#include <QByteArray>

#include <optional>

namespace duvuzero {

class SecretBox {
public:
    static constexpr int keySize = 32;

    // False when libsodium could not be initialised; nothing can be sealed then.
    static bool available();
    // A new random key of keySize bytes (empty when unavailable).
    static QByteArray newKey();

    // `key` must hold keySize bytes; otherwise the box is not usable.
    explicit SecretBox(const QByteArray &key);
    ~SecretBox();
    SecretBox(const SecretBox &) = delete;
    SecretBox &operator=(const SecretBox &) = delete;

    bool usable() const;
    // nonce + ciphertext; empty when the box is not usable.
    QByteArray seal(const QByteArray &plain) const;
    // The plain bytes, or none when `sealed` was not sealed under this key or is damaged.
    std::optional<QByteArray> open(const QByteArray &sealed) const;

private:
    QByteArray m_key;
};

} // namespace duvuzero
