/*
 * Holds all entries in memory, loaded once by the constructor, and rewrites the whole store file
 * when they change. isSecretKey() decides the path: plain values go straight into one map, while
 * secrets are sealed, turned into base64 and kept in another. Reading a secret undoes those steps,
 * and a failure at any of them reads as absent. The key file is not touched until a secret is read
 * or written, and the opened box is then reused.
 */
#include "core/preferences.h"

#include "core/app_folders.h"
#include "core/debug_log.h"
#include "core/secret_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace duvuzero {

namespace {

// The cases follow the order of alternatives in PreferenceValue: 0 is QString, 1 is bool and 2 is
// qint64. Reordering the variant would make the log name the wrong type.
QString typeName(const PreferenceValue &value)
{
    switch (value.index()) {
    case 0:
        return QStringLiteral("text");
    case 1:
        return QStringLiteral("a flag");
    default:
        return QStringLiteral("an integer");
    }
}

// Nothing is converted between types: an entry holding the integer 1 reads as absent through
// getBool(). The log line names the two types but not the value.
template<typename T>
std::optional<T> typedValue(const StoreContents &contents, const QString &key, const QString &wanted)
{
    const auto found = contents.values.find(key);
    if (found == contents.values.end())
        return std::nullopt;
    if (const T *held = std::get_if<T>(&found->second))
        return *held;
    debugLog(QStringLiteral("Preferences: \"%1\" holds %2, not %3; reading it as absent")
                 .arg(key, typeName(found->second), wanted));
    return std::nullopt;
}

// Returns a reference to the pointer itself, so setInstance() can assign through it. Null means
// that no store is installed.
Preferences *&installedStore()
{
    static Preferences *installed = nullptr;
    return installed;
}

void logSecretUnreadable(const QString &key, const QString &reason)
{
    debugLog(QStringLiteral("Preferences: secret \"%1\" cannot be decrypted (%2); reading it as absent")
                 .arg(key, reason));
}

} // namespace

QString Preferences::defaultStoreFile()
{
    return QDir(appConfigDir()).filePath(QStringLiteral("preferences.json"));
}

QString Preferences::defaultKeyFile()
{
    return QDir(appDataDir()).filePath(QStringLiteral("preferences.key"));
}

// The constructor passes this same test to readStoreFile(), which rejects a whole file that holds
// one of these keys in clear. Adding a key here therefore makes existing stores with that key as a
// plain entry count as damaged.
bool Preferences::isSecretKey(const QString &key)
{
    return key == QLatin1String("password") || key == QLatin1String("token")
           || key == QLatin1String("app_account_token");
}

Preferences::Preferences(const QString &storeFile, const QString &keyFile)
    : m_storeFile(storeFile)
    , m_keyFile(keyFile)
    , m_contents(readStoreFile(storeFile, &Preferences::isSecretKey))
{
}

Preferences::~Preferences() = default;

Preferences &Preferences::instance()
{
    // An installed store is answered before the default one is built, so the default files stay
    // unread as long as one is installed.
    if (Preferences *installed = installedStore())
        return *installed;
    static std::unique_ptr<Preferences> standard;
    if (!standard)
        standard = std::make_unique<Preferences>(defaultStoreFile(), defaultKeyFile());
    return *standard;
}

void Preferences::setInstance(Preferences *preferences)
{
    installedStore() = preferences;
}

std::optional<QString> Preferences::getString(const QString &key) const
{
    if (!isSecretKey(key))
        return typedValue<QString>(m_contents, key, QStringLiteral("text"));
    const auto found = m_contents.secrets.find(key);
    if (found == m_contents.secrets.end())
        return std::nullopt;
    // Reading does not create a key, since a new one could not open what an older one sealed.
    const SecretBox *box = secretBox(false);
    if (!box) {
        logSecretUnreadable(key, QStringLiteral("no usable key"));
        return std::nullopt;
    }
    // Strict decoding reports a stray character as an error instead of skipping it and passing
    // altered bytes to the box.
    const auto decoded = QByteArray::fromBase64Encoding(found->second.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        logSecretUnreadable(key, QStringLiteral("not base64"));
        return std::nullopt;
    }
    const std::optional<QByteArray> plain = box->open(*decoded);
    if (!plain) {
        logSecretUnreadable(key, QStringLiteral("wrong key or damaged"));
        return std::nullopt;
    }
    return QString::fromUtf8(*plain);
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    return typedValue<bool>(m_contents, key, QStringLiteral("a flag"));
}

std::optional<qint64> Preferences::getInt(const QString &key) const
{
    return typedValue<qint64>(m_contents, key, QStringLiteral("an integer"));
}

bool Preferences::setString(const QString &key, const QString &value)
{
    if (!isSecretKey(key))
        return setPlain(key, value);
    const SecretBox *box = secretBox(true);
    if (!box) {
        // An older secret would now be out of date: drop it rather than answer it.
        m_contents.secrets.erase(key);
        // The result of the save is not needed, because the answer is false either way.
        save();
        debugLog(QStringLiteral("Preferences: no key to encrypt \"%1\"; not stored").arg(key));
        return false;
    }
    // The sealed bytes are arbitrary binary, so base64 turns them into plain ASCII that a JSON
    // string can carry.
    m_contents.secrets[key] = QString::fromLatin1(box->seal(value.toUtf8()).toBase64());
    return save();
}

bool Preferences::setBool(const QString &key, bool value)
{
    return setPlain(key, value);
}

bool Preferences::setInt(const QString &key, qint64 value)
{
    return setPlain(key, value);
}

bool Preferences::setPlain(const QString &key, PreferenceValue value)
{
    // Stops setBool() and setInt() from putting a secret key among the plain values, which would
    // make the next load reject the file. setString() has already sent secrets another way.
    if (isSecretKey(key)) {
        debugLog(QStringLiteral("Preferences: secret \"%1\" takes text only; not stored").arg(key));
        return false;
    }
    m_contents.values[key] = std::move(value);
    return save();
}

bool Preferences::remove(const QString &key)
{
    // Both erase calls run and their counts are added. An unknown key removes nothing, so it
    // answers true without writing the file.
    const bool removed = m_contents.values.erase(key) + m_contents.secrets.erase(key) > 0;
    return removed ? save() : true;
}

bool Preferences::clear()
{
    // The key file and the cached box stay, so later secrets are sealed with the same key.
    m_contents = {};
    return save();
}

bool Preferences::contains(const QString &key) const
{
    return m_contents.values.count(key) > 0 || m_contents.secrets.count(key) > 0;
}

bool Preferences::save()
{
    return writeStoreFile(m_storeFile, m_contents);
}

const SecretBox *Preferences::secretBox(bool create) const
{
    // The box stays owned by this object; callers only borrow the pointer.
    if (m_box)
        return m_box.get();
    QFile file(m_keyFile);
    if (file.exists()) {
        QByteArray key;
        if (file.open(QIODevice::ReadOnly))
            key = file.readAll();
        file.close();
        if (key.size() == SecretBox::keySize) {
            const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
            // Qt can report the current user's access as separate User bits beside the Owner bits,
            // so both are masked out. Mode 0600 leaves nothing, while 0644 leaves the group and
            // other read bits and is reset to owner-only.
            if ((file.permissions() & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0) {
                file.setPermissions(ownerOnly);
                debugLog(QStringLiteral("Preferences: key file %1 was open to others; made owner-only")
                             .arg(m_keyFile));
            }
            m_box = std::make_unique<SecretBox>(key);
            if (m_box->usable())
                return m_box.get();
            // Without this reset, the check at the top would hand out the unusable box on the next
            // call.
            m_box.reset();
            return nullptr;
        }
        if (!create) {
            debugLog(QStringLiteral("Preferences: key file %1 is unusable").arg(m_keyFile));
            return nullptr;
        }
        const QString aside = setAsideDamaged(m_keyFile);
        debugLog(QStringLiteral("Preferences: key file %1 is unusable; kept as %2; making a new key")
                     .arg(m_keyFile, aside.isEmpty() ? m_keyFile : aside));
    } else if (!create) {
        return nullptr;
    }
    const QByteArray key = SecretBox::newKey();
    // The key must be on disk before anything is sealed with it; otherwise those secrets could not
    // be opened in the next run.
    if (key.isEmpty() || !writePrivateFile(m_keyFile, key)) {
        debugLog(QStringLiteral("Preferences: cannot create key file %1").arg(m_keyFile));
        return nullptr;
    }
    debugLog(QStringLiteral("Preferences: created key file %1").arg(m_keyFile));
    m_box = std::make_unique<SecretBox>(key);
    return m_box.get();
}

// Saves the raw pointer instead of calling instance(), so a null is restored as null and no
// default store is built. Nested scopes must end in reverse order to restore the right one.
ScopedPreferences::ScopedPreferences(Preferences &preferences)
    : m_previous(installedStore())
{
    Preferences::setInstance(&preferences);
}

ScopedPreferences::~ScopedPreferences()
{
    Preferences::setInstance(m_previous);
}

} // namespace duvuzero
