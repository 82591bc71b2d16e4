/*
 * Runs an OpenVPN tunnel by one of two routes: a helper program unpacked from the bundle and
 * started once for each command, or the tunnel service on the system bus. initialize() chooses the
 * route and starts the periodic status poll, so it comes first; with no route chosen, connect()
 * and disconnect() return false. A helper run is judged by its exit code and the JSON it prints.
 * Steps and polls report through _updateStatus(), which keeps currentStatus and the status stream
 * together, and connect() reads currentStatus to turn away a second start. Waits go through
 * m_lifetime because the object may be destroyed during them.
 */
#include "tunnel/windows_openvpn_service.h"

#include "core/app_folders.h"
#include "core/async.h"
#include "core/debug_log.h"
#include "platform/assets.h"
#include "platform/whole_file.h"
#include "tunnel/openvpn_helper_process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <stdexcept>

namespace duvuzero {

namespace {

using namespace std::chrono_literals;

constexpr Millis statusInterval = 5s;
// The pause in connect() between a driver installation and the first use of the drivers.
constexpr Millis afterInstall = 3s;
// How long each waited command may take before it counts as failed.
constexpr Millis quickCommandLimit = 15s;
// Twice the 60 seconds that installDrivers() announces to the user as the longer case.
constexpr Millis installLimit = 120s;
constexpr Millis disconnectLimit = 30s;
// The helper's connect answers within its own limits for openvpn's start-up
// (the management socket, the hold and the password prompt).
constexpr Millis connectLimit = 45s;

// Names both the asset under openvpn/ and the unpacked file, so _getQimOVPNPath() builds both
// paths from it.
const QString helperName = QStringLiteral("QimOVPN");

// The exceptions thrown in this code are built with toStdString(), which gives UTF-8, so decoding
// as UTF-8 keeps paths with non-ASCII letters intact.
QString what(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// For answers whose content is needed: malformed output throws and ends in the caller's catch
// block. successOf() and helperMessage() parse for themselves, since to them bad output is just a
// failed run.
Json parsedOutput(const HelperRun &run)
{
    const Json parsed = parseOutsideJson(run.output);
    if (parsed.is_discarded())
        throw std::runtime_error("the helper's output is not JSON");
    return parsed;
}

// GCC cannot keep a braced list alive across a co_await: the list is built here.
QStringList command(const QString &name)
{
    return QStringList() << name << QStringLiteral("--json");
}

bool successOf(const HelperRun &run)
{
    const Json parsed = parseOutsideJson(run.output);
    // Both signs must agree: exit code 0 and a "success" that is the boolean true. Exit code 0
    // with {"success": "yes"} or with no such key counts as failure. The object test comes first
    // because value() throws on other JSON types.
    return run.exitCode == 0 && parsed.is_object() && parsed.value("success", Json(false)) == true;
}

// What a failed run says: its "message", or why there is none.
QString helperMessage(const HelperRun &run)
{
    const Json parsed = parseOutsideJson(run.output);
    if (parsed.is_object()) {
        const auto message = parsed.find("message");
        // A missing, empty or non-text message falls through to the general sentence, so a run
        // with no output and exit code 2 reads "the helper gave no answer (exit code 2)".
        if (message != parsed.end() && message->is_string() && !message->get<std::string>().empty())
            return toQString(message->get<std::string>());
    }
    return QStringLiteral("the helper gave no answer (exit code %1)").arg(run.exitCode);
}

// The asset's bytes; throws when it cannot be read.
QByteArray assetBytes(const QString &asset)
{
    std::optional<QByteArray> bytes = readAsset(asset);
    if (!bytes)
        throw std::runtime_error("asset " + asset.toStdString() + " cannot be read");
    return *std::move(bytes);
}

// Whether the bundled asset differs from the unpacked file at `path`. A
// bundle without the asset has nothing to replace the file with.
bool bundledDiffers(const QString &asset, const QString &path)
{
    QByteArray bundled;
    try {
        bundled = assetBytes(asset);
    } catch (const std::exception &) {
        return false;
    }
    QFile unpacked(path);
    // The sizes are compared first, so the file is read only when they agree. An unpacked file
    // that cannot be opened counts as different and is written again.
    return unpacked.size() != bundled.size() || !unpacked.open(QIODevice::ReadOnly) || unpacked.readAll() != bundled;
}

void makeFolder(const QString &path)
{
    if (!makeOwnerOnlyPath(path))
        throw std::runtime_error("cannot create " + path.toStdString());
    // Applied to a folder that was already there as well as to a new one.
    QFile::setPermissions(path, ownerOnlyFolder);
}

} // namespace

WindowsOpenVPNService::WindowsOpenVPNService(QObject *parent) : QObject(parent) {}

WindowsOpenVPNService::~WindowsOpenVPNService() = default;

QString WindowsOpenVPNService::clientFolder()
{
    return appDataDir() + QStringLiteral("/QimVPN");
}

QString WindowsOpenVPNService::helperFolder()
{
    return clientFolder() + QStringLiteral("/OpenVPN");
}

void WindowsOpenVPNService::_addLog(const QString &text)
{
    // The time comes from the program's Clock, in milliseconds since the epoch, and is shown as
    // local time of day without a date: 3725000 ms reads 01:02:05 in UTC.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::instance().now().time_since_epoch());
    const QString time = QDateTime::fromMSecsSinceEpoch(ms.count()).toString(QStringLiteral("HH:mm:ss"));
    debugLog(QStringLiteral("[%1] %2").arg(time, text));
}

void WindowsOpenVPNService::_updateStatus(const WindowsVPNStatus &status)
{
    // Stored before the signal goes out, so a listener that reads currentStatus sees the new
    // value. Equal reports are not filtered: a poll that finds no change is published too.
    currentStatus = status;
    emit statusController.status(status);
}

QCoro::Task<bool> WindowsOpenVPNService::initialize()
{
    try {
        _addLog(QStringLiteral("🔧 Initializing Vostu VPN Service for Windows..."));
        // A client already given through useTunnelService() is kept, and the system bus is not
        // asked.
        if (!m_tunnelService) {
            if (auto client = TunnelServiceClient::forThisClient())
                useTunnelService(std::move(client));
        }
        // Through the tunnel service there is no helper to unpack.
        if (!m_tunnelService)
            helperPath = _getQimOVPNPath();
        // Having either route is enough. On failure the poll is not started.
        if (!helperPath && !m_tunnelService) {
            _addLog(QStringLiteral("❌ Failed to initialize OpenVPN"));
            co_return false;
        }
        _addLog(QStringLiteral("✅ Vostu VPN Service initialized"));
        // Started last, once there is a helper or a service for the poll to ask.
        _startStatusMonitoring();
        co_return true;
    } catch (const std::exception &error) {
        _addLog(QStringLiteral("❌ Initialization error: %1").arg(what(error)));
        co_return false;
    }
}

void WindowsOpenVPNService::_extractAsset(const QString &asset, const QString &path)
{
    // Owner-only executable, and no half-written helper after a failure.
    writeWholeFile(path, assetBytes(asset), ownerOnlyFolder);
}

std::optional<QString> WindowsOpenVPNService::_getQimOVPNPath()
{
    const QString folder = helperFolder();
    const QString helper = folder + QLatin1Char('/') + helperName;
    const QString asset = QStringLiteral("openvpn/") + helperName;
    // A helper unpacked by an earlier version of the client is replaced
    // once the bundle brings another (fixes reach users who ran the client
    // before). sing-box, whose unpacked copy may carry a capability granted
    // by hand, is never replaced.
    if (QFile::exists(helper)) {
        // Reached only when a helper is already unpacked. If it matches the bundle, or the bundle
        // has none, it is used as it stands and nothing is written.
        if (!bundledDiffers(asset, helper)) {
            _addLog(QStringLiteral("✅ Using existing OpenVPN installation"));
            return helper;
        }
        debugLog(QStringLiteral("Info: the bundled OpenVPN helper differs from the unpacked one; replacing it"));
    }
    try {
        _addLog(QStringLiteral("📦 Extracting OpenVPN files from assets..."));
        // The outer folder is made first and by its own call, so that both levels get the
        // owner-only permissions.
        makeFolder(clientFolder());
        makeFolder(folder);
        _extractAsset(asset, helper);
        _addLog(QStringLiteral("  ✓ %1 extracted").arg(helperName));
        // The debug symbols, the TAP driver installer and the OpenVPN build
        // of the Windows bundle have no use here: the helper runs Debian's
        // openvpn and makes sure the TUN device exists.
        debugLog(QStringLiteral("Info: Windows-only files are not unpacked on this platform "
                                "(QimOVPN.pdb, drivers/tap-windows.exe, openvpn/*)"));
        _addLog(QStringLiteral("✅ All files extracted successfully"));
        return helper;
    } catch (const std::exception &error) {
        // Also reached when replacing an existing helper fails: the result is then none, not the
        // path of the old copy, and initialize() returns false.
        _addLog(QStringLiteral("❌ Error extracting OpenVPN: %1").arg(what(error)));
        debugLog(QStringLiteral("Error extracting OpenVPN: %1").arg(what(error)));
        return std::nullopt;
    }
}

void WindowsOpenVPNService::_startStatusMonitoring()
{
    // Nobody awaits a poll; its result reaches listeners through _updateStatus(). The timer
    // belongs to this object, which the callback captures, and a repeated call replaces the
    // earlier timer.
    statusTimer = std::make_unique<Timer>(Clock::instance(), statusInterval, Timer::Kind::Periodic,
                                          [this] { detach(getStatus(), QStringLiteral("OpenVPN status poll")); });
}

QCoro::Task<WindowsVPNStatus> WindowsOpenVPNService::getStatus()
{
    // Tested before helperPath, so the service route wins if both are set.
    if (m_tunnelService) {
        debugLog(QStringLiteral("Getting status..."));
        co_return co_await m_lifetime.guard(statusThroughService());
    }
    if (!helperPath)
        co_return WindowsVPNStatus::down();
    debugLog(QStringLiteral("Getting status..."));
    try {
        const HelperRun run = co_await m_lifetime.guard(runHelper(*helperPath, command(QStringLiteral("status")),
                                                                  quickCommandLimit));
        // A failed run answers "down" to this caller only. Neither currentStatus nor the stream
        // changes, and the same holds for the catch block below.
        if (run.exitCode != 0)
            co_return WindowsVPNStatus::down();
        // Parsed only after exit code 0. Output that is not JSON throws here, before anything is
        // published.
        const WindowsVPNStatus status = WindowsVPNStatus::fromJson(parsedOutput(run));
        _updateStatus(status);
        co_return status;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Status error: %1").arg(what(error)));
        co_return WindowsVPNStatus::down();
    }
}

QCoro::Task<WindowsCheckResult> WindowsOpenVPNService::checkSystem()
{
    if (m_tunnelService) {
        // The service holds what the tunnel needs.
        _addLog(QStringLiteral("🔍 Checking system..."));
        _addLog(QStringLiteral("✅ System check completed"));
        co_return WindowsCheckResult{true};
    }
    if (!helperPath)
        co_return WindowsCheckResult{};
    try {
        _addLog(QStringLiteral("🔍 Checking system..."));
        const HelperRun run = co_await m_lifetime.guard(runHelper(*helperPath, command(QStringLiteral("check")),
                                                                  quickCommandLimit));
        // The exit code alone marks a failed check; the output is read only after a run that ended
        // with 0.
        if (run.exitCode != 0) {
            _addLog(QStringLiteral("⚠️ System check failed"));
            co_return WindowsCheckResult{};
        }
        const WindowsCheckResult result = WindowsCheckResult::fromJson(parsedOutput(run));
        _addLog(QStringLiteral("✅ System check completed"));
        co_return result;
    } catch (const std::exception &error) {
        _addLog(QStringLiteral("❌ Check error: %1").arg(what(error)));
        co_return WindowsCheckResult{};
    }
}

QCoro::Task<bool> WindowsOpenVPNService::installDrivers()
{
    // There is no branch for the tunnel service here: when initialize() chose that route,
    // helperPath is empty and the answer is false.
    if (!helperPath)
        co_return false;
    try {
        _addLog(QStringLiteral("📦 Installing VPN drivers..."));
        _addLog(QStringLiteral("⚠️ This may take 30-60 seconds"));
        _addLog(QStringLiteral("⚠️ Please click \"Yes\" on Windows prompts"));
        const HelperRun run = co_await m_lifetime.guard(runHelper(*helperPath, command(QStringLiteral("install")),
                                                                  installLimit));
        // Stricter than the status and check commands: the output must also say that the
        // installation succeeded.
        if (successOf(run)) {
            _addLog(QStringLiteral("✅ Drivers installed successfully!"));
            co_return true;
        }
        _addLog(QStringLiteral("❌ Driver installation failed"));
        co_return false;
    } catch (const std::exception &error) {
        _addLog(QStringLiteral("❌ Install error: %1").arg(what(error)));
        co_return false;
    }
}

QCoro::Task<bool> WindowsOpenVPNService::connect(QString profilePath, QString password, QString username)
{
    if (!helperPath && !m_tunnelService) {
        _addLog(QStringLiteral("❌ OpenVPN not initialized"));
        co_return false;
    }
    // Looks at the last published status and does not ask the helper. The "connecting" set further
    // down therefore turns away a second call while the first still waits for its answer.
    if (currentStatus.state == WindowsVPNState::connected || currentStatus.state == WindowsVPNState::connecting) {
        _addLog(QStringLiteral("⚠️ Already connected or connecting"));
        co_return false;
    }
    // Leaves before the driver check and the installation, which belong to the helper route.
    if (m_tunnelService)
        co_return co_await m_lifetime.guard(connectThroughService(profilePath, password, username));
    try {
        const WindowsCheckResult check = co_await m_lifetime.guard(checkSystem());
        // Installs only when the check reports the drivers missing. After a successful
        // installation and the 3-second pause the connection goes ahead without a second check.
        if (!check.driversInstalled) {
            _addLog(QStringLiteral("⚠️ Drivers not installed, installing now..."));
            if (!co_await m_lifetime.guard(installDrivers())) {
                _addLog(QStringLiteral("❌ Failed to install drivers"));
                co_return false;
            }
            co_await m_lifetime.guard(Clock::instance().sleep(afterInstall));
        }
        _addLog(QStringLiteral("🔄 Connecting to VPN..."));
        // Published before the helper starts, because its answer can take up to 45 seconds.
        _updateStatus(WindowsVPNStatus::connecting());
        QStringList arguments = command(QStringLiteral("connect"));
        arguments << QStringLiteral("-c") << profilePath;
        // For the user name "ann" the arguments are connect --json -c, the profile's path, then -u
        // ann. Without a name -u is left out, but the password line is still written to the
        // helper's input, as an empty line if there is no password.
        if (!username.isEmpty())
            arguments << QStringLiteral("-u") << username;
        // With -u and no -p the helper reads the password from its input.
        const QByteArray input = password.isEmpty() ? QByteArray("\n") : password.toUtf8() + '\n';
        // The helper answers once openvpn runs with the credentials handed
        // over, or with why it does not (openvpn's own reason included), so a
        // tunnel that cannot start is never taken for one that is starting.
        const HelperRun run = co_await m_lifetime.guard(runHelper(*helperPath, arguments, connectLimit, input));
        // Thrown so that a refusal takes the same way out as a failed run: one log line with the
        // reason, then "down".
        if (!successOf(run))
            throw std::runtime_error(helperMessage(run).toStdString());
        // True means that openvpn started. The status is still "connecting" here, and a later poll
        // publishes what the helper then reports.
        co_return true;
    } catch (const std::exception &error) {
        _addLog(QStringLiteral("❌ Connect error: %1").arg(what(error)));
        // Takes back the "connecting" set above, which would otherwise make the next connect()
        // return false.
        _updateStatus(WindowsVPNStatus::down());
        co_return false;
    }
}

QCoro::Task<bool> WindowsOpenVPNService::disconnect()
{
    // The service route is taken first, as in connect(), and does its own reporting.
    if (m_tunnelService)
        co_return co_await m_lifetime.guard(disconnectThroughService());
    if (!helperPath)
        co_return false;
    try {
        _addLog(QStringLiteral("🔄 Disconnecting..."));
        _updateStatus(WindowsVPNStatus::disconnecting());
        const HelperRun run =
            co_await m_lifetime.guard(runHelper(*helperPath, command(QStringLiteral("disconnect")), disconnectLimit));
        // The helper's verdict changes only the log line. Either way the status becomes "down" and
        // the answer is true; false is left for a missing helper or an exception.
        if (successOf(run))
            _addLog(QStringLiteral("✅ Disconnected successfully"));
        else
            _addLog(QStringLiteral("⚠️ Disconnect completed"));
        _updateStatus(WindowsVPNStatus::down());
        co_return true;
    } catch (const std::exception &error) {
        _addLog(QStringLiteral("❌ Disconnect error: %1").arg(what(error)));
        // Leaves "disconnecting" after an error too, so listeners are not left waiting on it.
        _updateStatus(WindowsVPNStatus::down());
        co_return false;
    }
}

std::optional<QString> WindowsOpenVPNService::saveConfigContent(const QString &text)
{
    try {
        makeFolder(clientFolder());
        // The name is fixed, so each save replaces the profile saved before.
        const QString path = clientFolder() + QStringLiteral("/config.ovpn");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write " + path.toStdString());
        // Owner-only before the first byte: the profile carries key material.
        file.setPermissions(ownerOnlyFile);
        const QByteArray bytes = text.toUtf8();
        // The count is compared in UTF-8 bytes, not characters: "é" is one character but two
        // bytes. QFile buffers its writes, so a full disk may show only at flush(), which is why
        // both results are tested.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw std::runtime_error("cannot write " + path.toStdString());
        // Set only once the whole profile is written; a failed save leaves configPath as it was
        // and returns none.
        configPath = path;
        _addLog(QStringLiteral("✅ Config file saved: %1").arg(path));
        return path;
    } catch (const std::exception &error) {
        _addLog(QStringLiteral("❌ Error saving config: %1").arg(what(error)));
        debugLog(QStringLiteral("Error saving config: %1").arg(what(error)));
        return std::nullopt;
    }
}

} // namespace duvuzero
