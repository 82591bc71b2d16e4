#include "tunnel/sing_box_windows_service.h"

#include "core/debug_log.h"
#include "core/json.h"
#include "platform/assets.h"
#include "platform/documents.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>

#include <stdexcept>

namespace duvuzero {

namespace {

using namespace std::chrono_literals;

constexpr Millis settleTime{500};
constexpr Millis restartPause{1000};
constexpr Millis softStopLimit{1000};
constexpr Millis forcedKillLimit{1000};
constexpr Millis gonePollInterval{50};
constexpr std::chrono::seconds earlyExitWindow{5};
// A flood of output between two trims is cut here, so memory stays bounded.
constexpr int maxHeldLogLines = 5000;
// A "line" without a line feed is cut at this length.
constexpr qsizetype maxLineLength = 64 * 1024;

constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// sing-box itself needs these to accept the configuration our builder writes.
const char *const deprecatedFeatureVariables[] = {
    "ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS",
    "ENABLE_DEPRECATED_TUN_ADDRESS_X",
    "ENABLE_DEPRECATED_WIREGUARD_OUTBOUND",
};

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// The folder and its parent (both the client's own) are created owner-only:
// they hold keys and passwords.
void makeOwnerOnlyFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create folder " + path.toStdString());
    QFile::setPermissions(QFileInfo(path).absolutePath(), ownerOnlyFolder);
    if (!QFile::setPermissions(path, ownerOnlyFolder))
        throw std::runtime_error("cannot restrict folder " + path.toStdString());
}

QString documentsOrThrow()
{
    const QString documents = documentsDir();
    if (documents.isEmpty())
        throw std::runtime_error("the documents folder is unknown");
    return documents;
}

// What sing-box says when it may not create the tunnel device.
bool soundsLikeMissingPrivilege(const QString &line)
{
    const QString lower = line.toLower();
    return lower.contains(QLatin1String("operation not permitted"))
           || lower.contains(QLatin1String("permission denied"))
           || lower.contains(QLatin1String("cap_net_admin"));
}

} // namespace

SingBoxWindowsService::SingBoxWindowsService(QObject *parent) : QObject(parent) {}

SingBoxWindowsService::~SingBoxWindowsService()
{
    if (m_outlivesClient && process) {
        // Deleting the handle would kill sing-box; the tunnel stays up and
        // the next start of the client finds it in the process table.
        process->disconnect();
        process->setParent(nullptr);
    }
}

SingBoxWindowsService &SingBoxWindowsService::instance()
{
    static SingBoxWindowsService *service = [] {
        auto *created = new SingBoxWindowsService;
        created->m_outlivesClient = true;
        return created;
    }();
    return *service;
}

QString SingBoxWindowsService::executableFile()
{
    return documentsDir() + QStringLiteral("/DUVUZERO/SingBox/sing-box");
}

QString SingBoxWindowsService::configFolder()
{
    return documentsDir() + QStringLiteral("/VostuVPN/SingBox");
}

QCoro::Task<> SingBoxWindowsService::init()
{
    debugLog(QStringLiteral("Windows SingBox service initialized"));
    _checkIfAlreadyRunning();
    m_logTrimTimer = std::make_unique<Timer>(Clock::instance(), logTrimInterval, Timer::Kind::Periodic,
                                             [this] { _trimLogs(); });
    co_return;
}

void SingBoxWindowsService::_addLog(const QString &text)
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::instance().now().time_since_epoch());
    const QString time = QDateTime::fromMSecsSinceEpoch(millis.count()).toString(QStringLiteral("HH:mm:ss"));
    logs.append(QLatin1Char('[') + time + QStringLiteral("] ") + text);
    while (logs.size() > maxHeldLogLines)
        logs.removeFirst();
    debugLog(text);
}

void SingBoxWindowsService::_trimLogs()
{
    if (logs.size() > keptLogLines)
        logs.remove(0, logs.size() - keptLogLines);
}

void SingBoxWindowsService::_notifyStatus(const QString &status, bool connected)
{
    _addLog(QStringLiteral("Status changed: %1 (connected: %2)").arg(status, boolText(connected)));
    if (statusCallback)
        statusCallback(status, connected);
}

void SingBoxWindowsService::_cleanup()
{
    m_child.reset();
    process = nullptr;
    pid.reset();
    _isRunning = false;
}

void SingBoxWindowsService::_checkIfAlreadyRunning()
{
    try {
        const std::vector<qint64> running = processTable().list();
        if (running.empty()) {
            _isRunning = false;
            _addLog(QStringLiteral("✅ No existing sing-box process detected"));
            _notifyStatus(QStringLiteral("disconnected"), false);
            return;
        }
        _isRunning = true;
        _addLog(QStringLiteral("⚠️  Detected sing-box already running on startup"));
        _addLog(QStringLiteral("⚠️  No process handle available - will kill on disconnect"));
        _notifyStatus(QStringLiteral("connected"), true);
        pid = running.front();
        _addLog(QStringLiteral("📍 Found existing PID: %1").arg(*pid));
    } catch (const ProcessTableError &error) {
        _addLog(QStringLiteral("❌ Error checking for existing process: %1").arg(errorText(error)));
        debugLog(QStringLiteral("Error checking for existing sing-box process: %1").arg(errorText(error)));
        _isRunning = false;
        _notifyStatus(QStringLiteral("disconnected"), false);
    }
}

bool SingBoxWindowsService::checkIsActuallyRunning()
{
    try {
        const bool actual = !processTable().list().empty();
        if (actual != _isRunning) {
            _addLog(QStringLiteral("🔄 State sync: _isRunning=%1, actual=%2").arg(boolText(_isRunning), boolText(actual)));
            _isRunning = actual;
            if (!actual)
                _cleanup();
        }
        return actual;
    } catch (const ProcessTableError &error) {
        _addLog(QStringLiteral("❌ Error checking actual running status: %1").arg(errorText(error)));
        return _isRunning;
    }
}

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

std::optional<QString> SingBoxWindowsService::_saveConfigToFile(const QString &text)
{
    try {
        documentsOrThrow();
        const QString folder = configFolder();
        makeOwnerOnlyFolder(folder);
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::instance().now().time_since_epoch());
        const QString path = folder + QStringLiteral("/config_%1.json").arg(millis.count());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnlyFile))
            throw std::runtime_error(file.errorString().toStdString());
        file.setPermissions(ownerOnlyFile); // also when a file of that name was there
        const QByteArray bytes = text.toUtf8();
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
        documentsOrThrow();
        const QString file = executableFile();
        if (QFileInfo::exists(file))
            return file; // never replaced: a capability granted on it stays
        _addLog(QStringLiteral("📦 Extracting sing-box from assets..."));
        try {
            makeOwnerOnlyFolder(QFileInfo(file).absolutePath());
            const QString assetFile = assetPath(executableAsset());
            QFile asset(assetFile);
            if (assetFile.isEmpty() || !asset.open(QIODevice::ReadOnly))
                throw std::runtime_error("asset " + executableAsset().toStdString() + " not found");
            // Written whole or not at all: a half-written program would never be replaced.
            QSaveFile target(file);
            if (!target.open(QIODevice::WriteOnly) || target.write(asset.readAll()) < 0 || !target.commit())
                throw std::runtime_error(target.errorString().toStdString());
            QFile::setPermissions(file, ownerOnlyFolder);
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

QCoro::Task<bool> SingBoxWindowsService::startWithJson(QString config)
{
    QString failure;
    try {
        _notifyStatus(QStringLiteral("connecting"), false);
        _addLog(QStringLiteral("🚀 Starting sing-box on Linux..."));
        if (_isRunning || process) {
            _addLog(QStringLiteral("⚠️  sing-box is already running, stopping it first..."));
            co_await stop();
            co_await Clock::instance().sleep(restartPause);
        }

        // Reading the table is the start's first wait, as running a list
        // program would be: the caller's own next steps come before any
        // outcome of this start.
        co_await Clock::instance().sleep(Millis(0));
        _addLog(QStringLiteral("🔍 Checking for existing sing-box processes..."));
        try {
            const ProcessTable table = processTable();
            if (!table.list().empty()) {
                _addLog(QStringLiteral("⚠️  Found existing sing-box process, terminating..."));
                table.killAll();
                co_await Clock::instance().sleep(restartPause);
                _addLog(QStringLiteral("✅ Existing processes terminated"));
            } else {
                _addLog(QStringLiteral("✅ No existing processes found"));
            }
        } catch (const ProcessTableError &error) {
            _addLog(QStringLiteral("⚠️  Error checking for existing processes: %1").arg(errorText(error)));
        }

        if (!validateConfig(config)) {
            _notifyStatus(QStringLiteral("error"), false);
            co_return false;
        }
        const std::optional<QString> configPath = _saveConfigToFile(config);
        if (!configPath) {
            _addLog(QStringLiteral("❌ Failed to save configuration file"));
            _notifyStatus(QStringLiteral("error"), false);
            co_return false;
        }
        const std::optional<QString> executable = _getSingBoxPath();
        if (!executable) {
            _addLog(QStringLiteral("❌ sing-box not found"));
            _notifyStatus(QStringLiteral("error"), false);
            co_return false;
        }
        _addLog(QStringLiteral("📁 Config: %1").arg(*configPath));
        _addLog(QStringLiteral("📦 Executable: %1").arg(*executable));

        auto child = std::make_shared<Child>();
        launch(child, *executable, *configPath);
        m_child = child;
        process = child->process;
        pid = child->process->processId();
        _isRunning = true;
        _addLog(QStringLiteral("✅ sing-box started successfully (PID: %1)").arg(*pid));

        co_await Clock::instance().sleep(settleTime);
        // "connected" means started and half a second passed; an exit seen in
        // that half second is reported after it, so the last word is "disconnected".
        child->settling = false;
        _notifyStatus(QStringLiteral("connected"), true);
        if (child->deferredExit)
            handleExit(child);
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    _addLog(QStringLiteral("❌ Failed to start sing-box: %1").arg(failure));
    debugLog(QStringLiteral("Error starting sing-box: %1").arg(failure));
    _notifyStatus(QStringLiteral("error"), false);
    co_return false;
}

void SingBoxWindowsService::launch(const std::shared_ptr<Child> &child, const QString &executable,
                                   const QString &configPath)
{
    auto *started = new QProcess(this);
    started->setProgram(executable);
    started->setArguments({QStringLiteral("run"), QStringLiteral("-c"), configPath});
    started->setWorkingDirectory(QFileInfo(configPath).absolutePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : deprecatedFeatureVariables)
        environment.insert(QString::fromLatin1(name), QStringLiteral("true"));
    started->setProcessEnvironment(environment);

    std::weak_ptr<Child> weak = child;
    connect(started, &QProcess::readyReadStandardOutput, this, [this, weak] {
        if (auto alive = weak.lock())
            relay(*alive, false);
    });
    connect(started, &QProcess::readyReadStandardError, this, [this, weak] {
        if (auto alive = weak.lock())
            relay(*alive, true);
    });
    // The lambda keeps the record alive until the exit is handled.
    connect(started, &QProcess::finished, this, [this, child](int code, QProcess::ExitStatus status) {
        onExit(child, status == QProcess::NormalExit ? code : -1);
    });
    child->process = started;
    child->startedAt = Clock::instance().steadyNow();
    started->start();
    // The fork and exec take milliseconds; a program that cannot run fails here.
    if (!started->waitForStarted(5000)) {
        const QString reason = started->errorString();
        started->disconnect(this);
        started->deleteLater();
        throw std::runtime_error(reason.toStdString());
    }
}

void SingBoxWindowsService::relay(Child &child, bool standardError)
{
    if (!child.process)
        return;
    const QByteArray bytes = standardError ? child.process->readAllStandardError()
                                           : child.process->readAllStandardOutput();
    QStringDecoder &decoder = standardError ? child.stderrDecoder : child.stdoutDecoder;
    QString &partial = standardError ? child.stderrPartial : child.stdoutPartial;
    partial += decoder.decode(bytes);
    if (decoder.hasError()) {
        _addLog(standardError ? QStringLiteral("❌ stderr error: output is not valid UTF-8")
                              : QStringLiteral("❌ stdout error: output is not valid UTF-8"));
        decoder.resetState();
    }
    relayLines(child, standardError, false);
}

void SingBoxWindowsService::relayLines(Child &child, bool standardError, bool flush)
{
    QString &partial = standardError ? child.stderrPartial : child.stdoutPartial;
    QStringList lines = partial.split(QLatin1Char('\n'));
    partial = lines.takeLast();
    if (flush || partial.size() > maxLineLength)
        lines.append(std::exchange(partial, QString()));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (standardError) {
            child.complainedOfPermissions = child.complainedOfPermissions || soundsLikeMissingPrivilege(line);
            _addLog(QStringLiteral("⚠️  ") + line);
        } else {
            _addLog(QStringLiteral("📤 ") + line);
        }
    }
}

void SingBoxWindowsService::onExit(const std::shared_ptr<Child> &child, int code)
{
    if (child->process) {
        relay(*child, false);
        relay(*child, true);
        child->process->deleteLater();
    }
    relayLines(*child, false, true);
    relayLines(*child, true, true);
    _addLog(QStringLiteral("🛑 sing-box exited with code: %1").arg(code));
    child->deferredExit = code;
    if (!child->settling)
        handleExit(child);
    child->exitCode->set(code);
}

void SingBoxWindowsService::handleExit(const std::shared_ptr<Child> &child)
{
    const bool early = Clock::instance().steadyNow() - child->startedAt < earlyExitWindow;
    if (early && child->complainedOfPermissions && permissionDeniedCallback)
        permissionDeniedCallback();
    // A late exit of a process already forgotten must not end a newer one.
    if (m_child && m_child != child)
        return;
    _cleanup();
    _notifyStatus(QStringLiteral("disconnected"), false);
}

QCoro::Task<bool> SingBoxWindowsService::stop()
{
    QString failure;
    try {
        _notifyStatus(QStringLiteral("disconnecting"), false);
        _addLog(QStringLiteral("🛑 Stopping sing-box..."));
        bool done = false;
        if (process)
            done = co_await stopThroughHandle();
        if (!done)
            done = co_await stopThroughTable();

        bool result = done;
        try {
            if (!processTable().list().empty()) {
                _addLog(QStringLiteral("⚠️  Warning: sing-box still appears to be running!"));
                result = false;
            } else {
                _addLog(QStringLiteral("✅ Verified: sing-box is not running"));
                result = true;
            }
        } catch (const ProcessTableError &error) {
            _addLog(QStringLiteral("⚠️  Could not verify process status: %1").arg(errorText(error)));
        }
        _cleanup();
        _notifyStatus(QStringLiteral("disconnected"), false);
        co_return result;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    _addLog(QStringLiteral("❌ Error stopping sing-box: %1").arg(failure));
    debugLog(QStringLiteral("Error stopping sing-box: %1").arg(failure));
    _cleanup();
    _notifyStatus(QStringLiteral("disconnected"), false);
    co_return false;
}

QCoro::Task<bool> SingBoxWindowsService::stopThroughHandle()
{
    const std::shared_ptr<Child> child = m_child;
    QPointer<QProcess> handle = process;
    _addLog(QStringLiteral("🔪 Killing process via handle (PID: %1)...").arg(pid.value_or(0)));
    if (!child || !handle)
        co_return false;
    handle->terminate();
    std::optional<int> code = co_await child->exitCode->waitFor(softStopLimit);
    if (!code) {
        _addLog(QStringLiteral("⚠️  Timeout waiting for graceful shutdown, force killing..."));
        if (handle)
            handle->kill();
        const std::optional<int> killed = co_await child->exitCode->waitFor(forcedKillLimit);
        if (!killed) {
            _addLog(QStringLiteral("⚠️  Error waiting for process exit: no exit after a forced kill"));
            co_return false;
        }
        code = -1;
    }
    _addLog(QStringLiteral("✅ Process terminated via handle (exit code: %1)").arg(*code));
    co_return true;
}

QCoro::Task<bool> SingBoxWindowsService::stopThroughTable()
{
    _addLog(QStringLiteral("🔄 Attempting to kill via the process table..."));
    try {
        const ProcessTable table = processTable();
        if (table.list().empty()) {
            _addLog(QStringLiteral("✅ sing-box not found in process list (already stopped)"));
            co_return true;
        }
        _addLog(QStringLiteral("📍 Found sing-box process, terminating..."));
        const ProcessTable::KillResult killed = table.killAll();
        if (killed.code != 0) {
            _addLog(QStringLiteral("⚠️  kill returned code: %1").arg(killed.code));
            _addLog(QStringLiteral("⚠️  Output: %1").arg(killed.output));
            co_return false;
        }
        co_await waitUntilGone();
        _addLog(QStringLiteral("✅ Successfully killed sing-box via the process table"));
        co_return true;
    } catch (const ProcessTableError &error) {
        _addLog(QStringLiteral("❌ Error using the process table: %1").arg(errorText(error)));
        co_return false;
    }
}

QCoro::Task<> SingBoxWindowsService::waitUntilGone()
{
    // A killed process leaves the table once the kernel has ended it: at
    // once in practice, but not before kill() returns.
    for (Millis waited{0}; waited < forcedKillLimit; waited += gonePollInterval) {
        if (processTable().list().empty())
            co_return;
        co_await Clock::instance().sleep(gonePollInterval);
    }
}

} // namespace duvuzero
