#pragma once
// The preferences store: typed values (text, flag, integer) by key, kept in a
// JSON file of the user's config folder and written through on every change.
// The entries "password", "token" and "app_account_token" are kept only
// sealed with a key from an owner-only file of the user's data folder, and
// read back in clear. No entry's value is ever logged.
#include "core/preferences_file.h"

#include <QString>

#include <memory>
#include <optional>

namespace duvuzero {

class SecretBox;

class Preferences {
public:
    // "preferences.json" in the client's config folder (core/app_folders.h).
    static QString defaultStoreFile();
    // "preferences.key" in the client's data folder: kept apart from the
    // store it opens, so a copied or shared config folder carries no key.
    static QString defaultKeyFile();

    static bool isSecretKey(const QString &key);

    Preferences(const QString &storeFile, const QString &keyFile);
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    // The process-wide store: the one installed by setInstance, else one on
    // the default files, opened on first use.
    static Preferences &instance();
    // Installs `preferences` as the process-wide store; nullptr goes back to
    // the default one. The caller keeps ownership.
    static void setInstance(Preferences *preferences);

    // None when absent or stored with another type (logged).
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;

    // Each answers whether the change reached the disk; the value is held
    // for this run either way (a secret that cannot be sealed is not held).
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);
    bool setInt(const QString &key, qint64 value);
    bool remove(const QString &key);
    bool clear();

    // Whether an entry is stored under `key` (a secret that can no longer be
    // opened still counts).
    bool contains(const QString &key) const;

    QString storeFile() const { return m_storeFile; }
    QString keyFile() const { return m_keyFile; }

private:
    bool setPlain(const QString &key, PreferenceValue value);
    bool save();
    // The box for secrets; with `create`, a missing or unusable key file is
    // replaced by a new key. Null when no usable key is at hand.
    const SecretBox *secretBox(bool create) const;

    QString m_storeFile;
    QString m_keyFile;
    StoreContents m_contents;
    mutable std::unique_ptr<SecretBox> m_box;
};

// Installs a store as the process-wide one for its lifetime (tests).
class ScopedPreferences {
public:
    explicit ScopedPreferences(Preferences &preferences);
    ~ScopedPreferences();
    ScopedPreferences(const ScopedPreferences &) = delete;
    ScopedPreferences &operator=(const ScopedPreferences &) = delete;

private:
    Preferences *m_previous;
};

} // namespace duvuzero
