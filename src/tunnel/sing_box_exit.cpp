// SingBoxWindowsService: the exit of the child process, its last output
// relayed, the permission complaint of an early exit passed on, and
// "disconnected" once the start has settled.
#include "tunnel/sing_box_windows_service.h"

namespace duvuzero {

namespace {

constexpr std::chrono::seconds earlyExitWindow{5};

} // namespace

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

void SingBoxWindowsService::handleExit(const std::shared_ptr<Child> &child, bool reportDisconnected)
{
    const bool early = Clock::instance().steadyNow() - child->startedAt < earlyExitWindow;
    if (early && child->complainedOfPermissions && permissionDeniedCallback)
        permissionDeniedCallback();
    // A late exit of a process already forgotten must not end a newer one.
    if (m_child && m_child != child)
        return;
    _cleanup();
    if (reportDisconnected)
        _notifyStatus(QStringLiteral("disconnected"), false);
}

} // namespace duvuzero
