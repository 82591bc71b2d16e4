/*
 * Translates the store between memory and a JSON document with one object for plain values and one
 * for secrets, and does the file work beneath it. Reading accepts a document whole or not at all:
 * one bad entry rejects it, and the file is moved aside so that a later save does not overwrite
 * it. Writing builds the full document each time and goes through writePrivateFile(), which
 * replaces the target only once all bytes are written.
 */
#include "core/preferences_file.h"

#include "core/app_folders.h"
#include "core/debug_log.h"
#include "core/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

namespace duvuzero {

namespace {

constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Reader and writer share these names. Changing one would make existing files fail as having an
// unknown member.
const char *const valuesMember = "values";
const char *const secretsMember = "secrets";

// Why a document is not a store we wrote; empty when it is one.
QString parseDocument(const QByteArray &bytes, bool (*isSecretKey)(const QString &),
                      StoreContents &out)
{
    const Json document = parseOutsideJson(bytes);
    if (document.is_discarded())
        return QStringLiteral("not JSON");
    if (!document.is_object())
        return QStringLiteral("not a JSON object");
    // Saving writes just the two known members, so accepting an unknown one would lose it at the
    // next save. Either member may be missing, but one that is present must be an object, which
    // the loops below rely on.
    for (const auto &[member, body] : document.items()) {
        if (member != valuesMember && member != secretsMember)
            return QStringLiteral("unknown member \"%1\"").arg(toQString(member));
        if (!body.is_object())
            return QStringLiteral("member \"%1\" is not an object").arg(toQString(member));
    }
    if (const auto values = document.find(valuesMember); values != document.end()) {
        for (const auto &[name, value] : values->items()) {
            const QString key = toQString(name);
            if (isSecretKey(key))
                return QStringLiteral("secret \"%1\" stored in clear").arg(key);
            // The parser stores 5 as unsigned and -5 as signed, and is_number_integer() is true
            // for both, hence the separate branches. 9223372036854775807 still fits qint64; one
            // more is rejected, as are fractions, null, arrays and nested objects.
            if (value.is_string())
                out.values[key] = toQString(value.get<std::string>());
            else if (value.is_boolean())
                out.values[key] = value.get<bool>();
            else if (value.is_number_integer() && !value.is_number_unsigned())
                out.values[key] = static_cast<qint64>(value.get<std::int64_t>());
            else if (value.is_number_unsigned()
                     && value.get<std::uint64_t>()
                            <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                out.values[key] = static_cast<qint64>(value.get<std::uint64_t>());
            else
                return QStringLiteral("\"%1\" has an unsupported type").arg(key);
        }
    }
    if (const auto secrets = document.find(secretsMember); secrets != document.end()) {
        for (const auto &[name, value] : secrets->items()) {
            const QString key = toQString(name);
            if (!isSecretKey(key))
                return QStringLiteral("\"%1\" is not a secret").arg(key);
            // Only the JSON type is checked here. Whether the text is valid base64 and can be
            // opened shows when the secret is read.
            if (!value.is_string())
                return QStringLiteral("secret \"%1\" is not text").arg(key);
            out.secrets[key] = toQString(value.get<std::string>());
        }
    }
    return {};
}

} // namespace

StoreContents readStoreFile(const QString &path, bool (*isSecretKey)(const QString &))
{
    QFile file(path);
    if (!file.exists()) {
        debugLog(QStringLiteral("Preferences: no store at %1; starting empty").arg(path));
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        const QString aside = setAsideDamaged(path);
        debugLog(QStringLiteral("Preferences: cannot read %1 (%2); kept as %3; starting empty")
                     .arg(path, file.errorString(), aside.isEmpty() ? path : aside));
        return {};
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // A file of nothing but whitespace has no content to keep, so it stays in place and is not
    // treated as damaged.
    if (bytes.trimmed().isEmpty()) {
        debugLog(QStringLiteral("Preferences: store %1 is empty; starting empty").arg(path));
        return {};
    }
    // Parsing may fail after filling some entries. The partial result is then dropped, and the
    // caller gets a fresh empty store.
    StoreContents contents;
    const QString fault = parseDocument(bytes, isSecretKey, contents);
    if (fault.isEmpty())
        return contents;
    const QString aside = setAsideDamaged(path);
    debugLog(QStringLiteral("Preferences: store %1 is damaged (%2); kept as %3; starting empty")
                 .arg(path, fault, aside.isEmpty() ? path : aside));
    return {};
}

bool writeStoreFile(const QString &path, const StoreContents &contents)
{
    Json values = Json::object();
    for (const auto &[key, value] : contents.values) {
        const std::string name = toStdString(key);
        // Flags and integers are assigned as they are, so each keeps its JSON type and is read
        // back as the same variant alternative. Only QString needs converting.
        std::visit([&values, &name](const auto &held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, QString>)
                values[name] = toStdString(held);
            else
                values[name] = held;
        }, value);
    }
    Json secrets = Json::object();
    for (const auto &[key, sealed] : contents.secrets)
        secrets[toStdString(key)] = toStdString(sealed);
    Json document = Json::object();
    document[valuesMember] = std::move(values);
    document[secretsMember] = std::move(secrets);
    // The replace handler substitutes invalid UTF-8 with a replacement character; the default
    // handler would throw and abort the save.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    return writePrivateFile(path, QByteArray::fromStdString(text));
}

bool writePrivateFile(const QString &path, const QByteArray &bytes)
{
    // The folder must exist first, because QSaveFile puts its temporary file beside the target.
    if (!ensurePrivateDir(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    // Owner-only before any byte is written, whatever the umask.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly)) {
        debugLog(QStringLiteral("Preferences: cannot write %1 (%2)").arg(path, file.errorString()));
        return false;
    }
    // A short write counts as failure. Leaving without a commit discards the temporary file, so
    // the earlier file at this path survives.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        debugLog(QStringLiteral("Preferences: cannot write %1 (%2)").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool ensurePrivateDir(const QString &dir)
{
    const QFileInfo info(dir);
    // An existing folder keeps the permissions it has.
    if (info.isDir())
        return true;
    if (!makeOwnerOnlyPath(dir)) {
        debugLog(QStringLiteral("Preferences: cannot create folder %1").arg(dir));
        return false;
    }
    return true;
}

QString setAsideDamaged(const QString &path)
{
    QString aside = path + QStringLiteral(".damaged");
    // Tries names until one is free: if ".damaged" and ".damaged.1" both exist, the result ends in
    // ".damaged.2". Earlier copies are not overwritten.
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged.%1").arg(n);
    return QFile::rename(path, aside) ? aside : QString();
}

} // namespace duvuzero
