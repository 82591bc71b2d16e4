// SingBoxWindowsService: where the program and the configuration files are
// placed, the program unpacked once from the asset folder, the
// configuration checked and written owner-only.
#include "tunnel/sing_box_windows_service.h"

#include "core/app_folders.h"
#include "core/debug_log.h"
#include "core/json.h"
#include "platform/assets.h"
#include "platform/whole_file.h"
#include "tunnel/sing_box_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace duvuzero {

using singBoxText::errorText;

namespace {

// The folder and its parent (both the client's own) are created owner-only:
// they hold keys and passwords.
void makeOwnerOnlyFolder(const QString &path)
{
    if (!makeOwnerOnlyPath(path))
        throw std::runtime_error("cannot create folder " + path.toStdString());
    QFile::setPermissions(QFileInfo(path).absolutePath(), ownerOnlyFolder);
    if (!QFile::setPermissions(path, ownerOnlyFolder))
        throw std::runtime_error("cannot restrict folder " + path.toStdString());
}

// The path builders below only append to the data folder, so an empty one would give a path at the
// root of the file system. Both callers run this first inside their try block, which turns the
// throw into a log line and an empty result.
void dataFolderOrThrow()
{
    if (appDataDir().isEmpty())
        throw std::runtime_error("the data folder is unknown");
}

} // namespace

// processTable() looks for sing-box by this same path, so moving the program also changes which
// running processes count as ours.
QString SingBoxWindowsService::executableFile()
{
    return appDataDir() + QStringLiteral("/DUVUZERO/SingBox/sing-box");
}

QString SingBoxWindowsService::configFolder()
{
    return appDataDir() + QStringLiteral("/VostuVPN/SingBox");
}

// Checks the outer shape only: one JSON object holding both members, whatever their types or
// contents. {"inbounds":[],"outbounds":[]} passes, [] fails at the root check, and {"inbounds":[]}
// is refused with a line naming outbounds. The first fault ends the check, so one call logs one
// reason.
bool SingBoxWindowsService::validateConfig(const QString &text)
{
    const Json parsed = parseOutsideJson(text);
    if (parsed.is_discarded()) {
        _addLog(QStringLiteral("❌ Invalid JSON: the text is not a JSON document"));
        return false;
    }
    if (!parsed.is_object()) {
        _addLog(QStringLiteral("❌ Invalid JSON: Root must be an object"));
        return false;
    }
    for (const char *member : {"inbounds", "outbounds"}) {
        if (!parsed.contains(member)) {
            _addLog(QStringLiteral("❌ Missing required field: %1").arg(QLatin1String(member)));
            return false;
        }
    }
    _addLog(QStringLiteral("✅ Configuration validated successfully"));
    return true;
}

// Gives the path of the written file, or nothing after logging why; a std::exception raised on the
// way does not reach the caller.
std::optional<QString> SingBoxWindowsService::_saveConfigToFile(const QString &text)
{
    try {
        dataFolderOrThrow();
        const QString folder = configFolder();
        makeOwnerOnlyFolder(folder);
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::instance().now().time_since_epoch());
        // The name carries the wall clock in milliseconds since the epoch: a save at 1700000000123
        // goes to config_1700000000123.json. Two saves within one millisecond share a name, and
        // the later text replaces the earlier.
        const QString path = folder + QStringLiteral("/config_%1.json").arg(millis.count());
        QFile file(path);
        // Passing the permissions to open() makes a new file owner-only from its creation, with no
        // moment in which others could read the keys in it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnlyFile))
            throw std::runtime_error(file.errorString().toStdString());
        file.setPermissions(ownerOnlyFile); // also when a file of that name was there
        const QByteArray bytes = text.toUtf8();
        // QFile buffers what it is given, so write() can report the full size before the system
        // has taken the bytes. The flush brings out an error such as a full disk while it can
        // still be reported.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw std::runtime_error(file.errorString().toStdString());
        return path;
    } catch (const std::exception &error) {
        _addLog(QStringLiteral("❌ Error saving config: %1").arg(errorText(error)));
        debugLog(QStringLiteral("Error saving config: %1").arg(errorText(error)));
        return std::nullopt;
    }
}

std::optional<QString> SingBoxWindowsService::_getSingBoxPath()
{
    try {
        dataFolderOrThrow();
        const QString file = executableFile();
        if (QFileInfo::exists(file))
            return file; // never replaced: a capability granted on it stays
        _addLog(QStringLiteral("📦 Extracting sing-box from assets..."));
        // The inner try gives a failed unpacking its own log line; the outer one is left with
        // failures before it, such as an unknown data folder. Both end in an empty result.
        try {
            makeOwnerOnlyFolder(QFileInfo(file).absolutePath());
            const std::optional<QByteArray> asset = readAsset(executableAsset());
            if (!asset)
                throw std::runtime_error("asset " + executableAsset().toStdString() + " not found");
            // Written whole or not at all: a half-written program would never be replaced.
            writeWholeFile(file, *asset, ownerOnlyFolder);
        } catch (const std::exception &error) {
            _addLog(QStringLiteral("❌ Failed to extract from assets: %1").arg(errorText(error)));
            debugLog(QStringLiteral("Failed to extract sing-box from assets: %1").arg(errorText(error)));
            return std::nullopt;
        }
        _addLog(QStringLiteral("✅ sing-box extracted successfully"));
        return file;
    } catch (const std::exception &error) {
        _addLog(QStringLiteral("❌ Error locating sing-box: %1").arg(errorText(error)));
        debugLog(QStringLiteral("Error locating sing-box: %1").arg(errorText(error)));
        return std::nullopt;
    }
}

} // namespace duvuzero
