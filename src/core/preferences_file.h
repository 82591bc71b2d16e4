#pragma once
// The files behind the preferences store: the store document (plain entries
// and sealed secrets kept apart) and the owner-only files and folders it
// lives in. Nothing here logs an entry's value.
#include <QByteArray>
#include <QString>

#include <map>
#include <variant>

namespace duvuzero {

using PreferenceValue = std::variant<QString, bool, qint64>;

struct StoreContents {
    std::map<QString, PreferenceValue> values;
    // Sealed secrets, base64 text as stored.
    std::map<QString, QString> secrets;
};

// Reads the store at `path`. A missing, empty, unreadable or damaged file
// gives an empty store and a log line; a damaged one is first moved aside.
StoreContents readStoreFile(const QString &path, bool (*isSecretKey)(const QString &));

// Writes the whole store atomically, readable by the owner only.
bool writeStoreFile(const QString &path, const StoreContents &contents);

// Writes `bytes` to `path` atomically with permissions 0600, creating the
// folder (0700) when missing.
bool writePrivateFile(const QString &path, const QByteArray &bytes);

// Creates `dir` (and its parents) when missing; each folder made here is 0700.
bool ensurePrivateDir(const QString &dir);

// Renames `path` to "<path>.damaged" (or "<path>.damaged.N" when taken);
// returns the new name, empty when it could not be moved.
QString setAsideDamaged(const QString &path);

} // namespace duvuzero
