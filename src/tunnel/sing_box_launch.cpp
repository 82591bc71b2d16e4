// SingBoxWindowsService: starting sing-box with a configuration (after
// stopping one already running), the child process and its environment,
// and its output relayed line by line to the log.
#include "tunnel/sing_box_windows_service.h"

#include "core/debug_log.h"
#include "tunnel/sing_box_refusal.h"
#include "tunnel/sing_box_text.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <stdexcept>

namespace duvuzero {

using singBoxText::errorText;
using singBoxText::soundsLikeMissingPrivilege;

namespace {

// How long a started program is watched before "connected" is reported, and the pause after ending
// an earlier sing-box before the start goes on.
constexpr Millis settleTime{500};
constexpr Millis restartPause{1000};
// A "line" without a line feed is cut at this length.
constexpr qsizetype maxLineLength = 64 * 1024;

} // namespace

QCoro::Task<bool> SingBoxWindowsService::startWithJson(QString config)
{
    QString failure;
    lastRefusal.clear();
    lastRefusalPermission = false;
    try {
        _notifyStatus(QStringLiteral("connecting"), false);
        _addLog(QStringLiteral("🚀 Starting sing-box on Linux..."));
        if (_isRunning || process) {
            _addLog(QStringLiteral("⚠️  sing-box is already running, stopping it first..."));
            co_await m_lifetime.guard(stop());
            co_await m_lifetime.guard(Clock::instance().sleep(restartPause));
        }

        // Reading the table is the start's first wait, as running a list
        // program would be: the caller's own next steps come before any
        // outcome of this start.
        co_await m_lifetime.guard(Clock::instance().sleep(Millis(0)));
        _addLog(QStringLiteral("🔍 Checking for existing sing-box processes..."));
        try {
            // Ours: the one the service runs for this user, or in the table.
            bool found = false;
            if (m_tunnelService)
                found = co_await m_lifetime.guard(serviceProgramRunning());
            else
                found = !processTable().list().empty();
            if (found) {
                _addLog(QStringLiteral("⚠️  Found existing sing-box process, terminating..."));
                if (m_tunnelService)
                    co_await m_lifetime.guard(m_tunnelService->stop());
                else
                    processTable().killAll();
                co_await m_lifetime.guard(Clock::instance().sleep(restartPause));
                _addLog(QStringLiteral("✅ Existing processes terminated"));
            } else {
                _addLog(QStringLiteral("✅ No existing processes found"));
            }
        } catch (const std::runtime_error &error) {
            _addLog(QStringLiteral("⚠️  Error checking for existing processes: %1").arg(errorText(error)));
        }

        if (!validateConfig(config)) {
            _notifyStatus(QStringLiteral("error"), false);
            co_return false;
        }
        // Through the tunnel service, sing-box is the service's own.
        const std::optional<QString> executable
            = m_tunnelService ? std::optional<QString>(QStringLiteral("the tunnel service's sing-box")) : _getSingBoxPath();
        if (!executable) {
            _addLog(QStringLiteral("❌ sing-box not found"));
            _notifyStatus(QStringLiteral("error"), false);
            co_return false;
        }
        // The release that will run decides the dialect written.
        const ReleaseStart start = co_await m_lifetime.guard(prepareForRelease(config, *executable));
        const std::optional<QString> configPath = _saveConfigToFile(start.text);
        if (!configPath) {
            _addLog(QStringLiteral("❌ Failed to save configuration file"));
            _notifyStatus(QStringLiteral("error"), false);
            co_return false;
        }
        _addLog(QStringLiteral("📁 Config: %1").arg(*configPath));
        _addLog(QStringLiteral("📦 Executable: %1").arg(*executable));

        auto child = std::make_shared<Child>();
        if (m_tunnelService) {
            co_await m_lifetime.guard(launchThroughService(child, start.text));
        } else {
            launch(child, *executable, *configPath, start);
            m_child = child;
            process = child->process;
            pid = child->process->processId();
        }
        _isRunning = true;
        _addLog(QStringLiteral("✅ sing-box started successfully (PID: %1)").arg(pid.value_or(0)));

        co_await m_lifetime.guard(Clock::instance().sleep(settleTime));
        // "connected" means started and half a second passed without an
        // exit. One in that half second is a failed start: the reason is
        // sing-box's own first error line.
        child->settling = false;
        if (child->deferredExit) {
            const QString refusal = earlyExitRefusal(*child, *child->deferredExit);
            lastRefusalPermission = child->complainedOfPermissions;
            handleExit(child, false);
            refuseStart(refusal);
        }
        _notifyStatus(QStringLiteral("connected"), true);
        co_return true;
    } catch (const SingBoxStartRefused &) {
        _notifyStatus(QStringLiteral("error"), false);
        co_return false;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    _addLog(QStringLiteral("❌ Failed to start sing-box: %1").arg(failure));
    debugLog(QStringLiteral("Error starting sing-box: %1").arg(failure));
    _notifyStatus(QStringLiteral("error"), false);
    co_return false;
}

void SingBoxWindowsService::launch(const std::shared_ptr<Child> &child, const QString &executable,
                                   const QString &configPath, const ReleaseStart &start)
{
    auto *started = new QProcess(this);
    started->setProgram(executable);
    started->setArguments(QStringList{QStringLiteral("run")} + start.options + QStringList{QStringLiteral("-c"), configPath});
    started->setWorkingDirectory(QFileInfo(configPath).absolutePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the variables this release needs for this document, none left
    // over from the client's own environment.
    for (const QString &name : environment.keys())
        if (name.startsWith(QStringLiteral("ENABLE_DEPRECATED_")))
            environment.remove(name);
    for (const QString &name : start.environment)
        environment.insert(name, QStringLiteral("true"));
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

// Reads what one stream has ready, decodes it, adds it to that stream's unfinished line and passes
// on the complete lines. Each stream has its own decoder because a character can be split between
// reads: for "é", a read ending in byte C3 yields nothing for it yet, and the next one, starting
// with A9, completes it.
void SingBoxWindowsService::relay(Child &child, bool standardError)
{
    if (!child.process)
        return;
    const QByteArray bytes = standardError ? child.process->readAllStandardError()
                                           : child.process->readAllStandardOutput();
    QStringDecoder &decoder = standardError ? child.stderrDecoder : child.stdoutDecoder;
    QString &partial = standardError ? child.stderrPartial : child.stdoutPartial;
    partial += decoder.decode(bytes);
    // The error mark stays on the decoder until it is reset; without the reset, later sound output
    // would be logged as invalid too.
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
            noteErrorLine(child, line);
        } else {
            _addLog(QStringLiteral("📤 ") + line);
        }
    }
}

} // namespace duvuzero
