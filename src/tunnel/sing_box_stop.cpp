// SingBoxWindowsService: stopping sing-box, softly then forcibly through
// the process handle, else through the process table, and checking that
// it is gone.
#include "tunnel/sing_box_windows_service.h"

#include "core/debug_log.h"
#include "tunnel/sing_box_text.h"

namespace duvuzero {

using singBoxText::errorText;

namespace {

// Together these bound the stop through the handle to about two seconds: one for the soft request,
// one after the forced kill.
constexpr Millis softStopLimit{1000};
constexpr Millis forcedKillLimit{1000};
constexpr Millis gonePollInterval{50};

} // namespace

// Tries to end sing-box, then looks whether it is gone, and lets that look decide the answer. On
// success and failure alike it clears the state and reports "disconnected", so the observer is not
// left at "disconnecting".
QCoro::Task<bool> SingBoxWindowsService::stop()
{
    QString failure;
    try {
        _notifyStatus(QStringLiteral("disconnecting"), false);
        _addLog(QStringLiteral("🛑 Stopping sing-box..."));
        bool done = false;
        if (m_tunnelService)
            done = co_await m_lifetime.guard(stopThroughService());
        else if (process)
            done = co_await m_lifetime.guard(stopThroughHandle());
        // Reached without a handle, as for a sing-box found at start-up, or when the handle did
        // not bring an exit. The tunnel service has no such second way.
        if (!done && !m_tunnelService)
            done = co_await m_lifetime.guard(stopThroughTable());

        // The attempt's own answer is only a fallback for when the check below cannot tell. A
        // failed attempt with nothing left running still gives true, and a successful one with a
        // process still listed gives false.
        bool result = done;
        try {
            bool stillRunning = false;
            if (m_tunnelService)
                stillRunning = co_await m_lifetime.guard(serviceProgramRunning());
            else
                stillRunning = !processTable().list().empty();
            if (stillRunning) {
                _addLog(QStringLiteral("⚠️  Warning: sing-box still appears to be running!"));
                result = false;
            } else {
                _addLog(QStringLiteral("✅ Verified: sing-box is not running"));
                result = true;
            }
        } catch (const std::runtime_error &error) {
            _addLog(QStringLiteral("⚠️  Could not verify process status: %1").arg(errorText(error)));
        }
        // Comes before the report, so a status callback that reads pid or _isRunning already sees
        // the stopped state.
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

// Asks softly, waits, then kills and waits again. False means that there was no handle or no exit
// in time, and stop() then turns to the process table.
QCoro::Task<bool> SingBoxWindowsService::stopThroughHandle()
{
    // Local copies, because handling the exit clears the members while this coroutine waits. The
    // shared pointer keeps exitCode alive across the waits, and the QPointer turns null if the
    // process object is deleted.
    const std::shared_ptr<Child> child = m_child;
    QPointer<QProcess> handle = process;
    _addLog(QStringLiteral("🔪 Killing process via handle (PID: %1)...").arg(pid.value_or(0)));
    if (!child || !handle)
        co_return false;
    handle->terminate();
    std::optional<int> code = co_await m_lifetime.guard(child->exitCode->waitFor(softStopLimit));
    if (!code) {
        _addLog(QStringLiteral("⚠️  Timeout waiting for graceful shutdown, force killing..."));
        // Looked at again because the process object may have gone during the wait above.
        if (handle)
            handle->kill();
        const std::optional<int> killed = co_await m_lifetime.guard(child->exitCode->waitFor(forcedKillLimit));
        if (!killed) {
            _addLog(QStringLiteral("⚠️  Error waiting for process exit: no exit after a forced kill"));
            co_return false;
        }
        // A forced end is logged as -1, the same value launch() passes on for a program that did
        // not exit normally.
        code = -1;
    }
    _addLog(QStringLiteral("✅ Process terminated via handle (exit code: %1)").arg(*code));
    co_return true;
}

// Works without a handle, so it also ends a sing-box started by an earlier run of the client. An
// empty table counts as success, since there is nothing left to stop.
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
        co_await m_lifetime.guard(waitUntilGone());
        _addLog(QStringLiteral("✅ Successfully killed sing-box via the process table"));
        co_return true;
    } catch (const ProcessTableError &error) {
        _addLog(QStringLiteral("❌ Error using the process table: %1").arg(errorText(error)));
        co_return false;
    }
}

// Looks at most 20 times, 1000 ms in steps of 50, and returns early once the table is empty.
// Running out of time raises nothing; the check in stop() then finds what is left.
QCoro::Task<> SingBoxWindowsService::waitUntilGone()
{
    // A killed process leaves the table once the kernel has ended it: at
    // once in practice, but not before kill() returns.
    for (Millis waited{0}; waited < forcedKillLimit; waited += gonePollInterval) {
        if (processTable().list().empty())
            co_return;
        co_await m_lifetime.guard(Clock::instance().sleep(gonePollInterval));
    }
}

} // namespace duvuzero
