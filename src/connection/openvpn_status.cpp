// VpnProvider: what the OpenVPN back-end reports — the status listener and
// the look at a tunnel left running by an earlier run.
#include "connection/vpn_provider.h"

#include "core/debug_log.h"

namespace duvuzero {

namespace {

using namespace std::chrono_literals;

// Gives the log the words true and false, because QString::arg would print a bool as 1 or 0.
QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void VpnProvider::attachOpenVpnStatusListener()
{
    // The flag is set only once a stream exists, so a call made under another protocol, or before
    // the engine has a stream, changes nothing and a later call can still attach. Once set, it
    // keeps a second call from connecting the signal twice.
    if (_openVpnStatusAttached || protocol != Protocols::openvpn)
        return;
    WindowsStatusStream *stream = ovpnEngine->windowsStatusStream();
    if (!stream)
        return;
    _openVpnStatusAttached = true;
    // Passing this as the context object makes Qt drop the connection when the provider is
    // destroyed, so the lambda cannot run on a dead pointer.
    QObject::connect(stream, &WindowsStatusStream::status, this,
                     [this](const WindowsVPNStatus &status) { _onOpenVpnStatus(status); });
}

// A running flow is never overruled: while one runs, only its own direction shows.
void VpnProvider::_onOpenVpnStatus(const WindowsVPNStatus &status)
{
    // While either flag is set the reported state is ignored and the flags stay as they are, so
    // the flow itself has to clear them. With both set, disconnecting wins.
    if (isConnecting || isDisconnecting) {
        _vpnState = isDisconnecting ? DuvuzEroStates::disconnecting : DuvuzEroStates::connecting;
    } else {
        switch (status.state) {
        case WindowsVPNState::disconnected:
            _vpnState = DuvuzEroStates::disconnected;
            isConnecting = false;
            isDisconnecting = false;
            break;
        case WindowsVPNState::connecting:
            _vpnState = DuvuzEroStates::connecting;
            break;
        case WindowsVPNState::connected:
            _vpnState = DuvuzEroStates::connected;
            isConnecting = false;
            isDisconnecting = false;
            break;
        case WindowsVPNState::disconnecting:
            _vpnState = DuvuzEroStates::disconnecting;
            break;
        }
    }
    notifyListeners();
}

// Answers only "started" or "stopped", words that checkAndRestoreTimer can sort. A missing status
// and an exception both come back as "stopped".
QCoro::Task<QString> VpnProvider::_openVpnLiveStatus()
{
    try {
        co_await m_lifetime.guard(Clock::instance().sleep(800ms));
        co_await m_lifetime.guard(ovpnEngine->initialize());
        co_await m_lifetime.guard(Clock::instance().sleep(300ms));
        const std::optional<WindowsVPNStatus> status = co_await m_lifetime.guard(ovpnEngine->getWindowsStatus());
        debugLog(QStringLiteral("checkAndRestoreTimer: Retrieved Windows OpenVPN status: %1")
                     .arg(status ? status->toString() : QStringLiteral("null")));
        if (!status) {
            debugLog(QStringLiteral("checkAndRestoreTimer: Windows OpenVPN status is null"));
            co_return QStringLiteral("stopped");
        }
        // One sign is enough: a state of disconnected with an adapterStatus of "Up" still gives
        // "started". A running process counts only together with a pid.
        const bool started = status->state == WindowsVPNState::connected || status->connected
            || (status->isProcessRunning() && status->pid.has_value())
            || status->adapterStatus.toLower() == QLatin1String("up");
        const QString result = started ? QStringLiteral("started") : QStringLiteral("stopped");
        debugLog(QStringLiteral("checkAndRestoreTimer: Windows OpenVPN status = %1 (state: %2, connected: %3, "
                                "processRunning: %4, pid: %5, adapterStatus: %6)")
                     .arg(result, name(status->state), flagText(status->connected),
                          toQString(status->processRunning.dump()),
                          status->pid ? toQString(status->pid->dump()) : QStringLiteral("null"),
                          status->adapterStatus));
        co_return result;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("checkAndRestoreTimer: Error checking OpenVPN status: %1")
                     .arg(QString::fromUtf8(error.what())));
        co_return QStringLiteral("stopped");
    }
}

} // namespace duvuzero
