// VpnProvider: start-up (init), the restore of a tunnel left running by an
// earlier run, and automatic connection.
#include "connection/vpn_provider.h"

#include "connection/connect_time.h"
#include "core/async.h"
#include "core/debug_log.h"
#include "core/preferences.h"

namespace duvuzero {

namespace {

using namespace std::chrono_literals;

// Counted from the end of init, not its beginning: the phase covers the whole of init plus these
// 10 seconds.
constexpr Millis initialSyncLength{10000};

// Status texts of the back-ends, lower-cased.
bool countsAsConnected(const QString &status)
{
    // Lower-casing lets the back-ends differ in letter case, so "Started" and "started" both
    // count.
    const QString text = status.toLower();
    return text == QLatin1String("started") || text == QLatin1String("connected")
        || text == QLatin1String("running") || text == QLatin1String("active");
}

// Not the opposite of countsAsConnected: a status such as "connecting" is in neither list, and
// checkAndRestoreTimer then leaves the stored time alone.
bool countsAsDisconnected(const QString &status)
{
    const QString text = status.toLower();
    return text == QLatin1String("stopped") || text == QLatin1String("disconnected")
        || text == QLatin1String("invalid");
}

} // namespace

QCoro::Task<> VpnProvider::init(ViewRef view)
{
    // Has to be set before checkAndRestoreTimer runs below, which would otherwise clear the stored
    // connection on an early "stopped".
    initialSyncPhase = true;
    debugLog(QStringLiteral("init: Starting initial sync phase"));
    _startSingbox();

    co_await m_lifetime.guard(lProtocolFromStorage());
    // checkAndRestoreTimer may replace the protocol with the stored one. Comparing with this copy
    // tells getServersPlease whether that happened.
    const Protocols loaded = protocol;
    co_await m_lifetime.guard(checkAndRestoreTimer());
    co_await m_lifetime.guard(getServersPlease(protocol != loaded));

    co_await m_lifetime.guard(loadThemeMode());
    co_await m_lifetime.guard(loadDnsLeakProtection());
    co_await m_lifetime.guard(syncKillSwitch());
    co_await m_lifetime.guard(loadSelectedServerIndex());
    // Comes after the restore and the server list: a restored tunnel already shows as connected,
    // which stops autoConnect, and an empty list would block it.
    co_await m_lifetime.guard(autoConnect(view));

    co_await m_lifetime.guard(getNotifications());

    co_await m_lifetime.guard(getTheGuestUser(view));
    if (m_account)
        co_await m_lifetime.guard(m_account->getUser());
    // A second attempt for a list that is still empty after the guest and account steps.
    if (servers.empty())
        co_await m_lifetime.guard(getServersPlease(true));
    if (m_account && m_account->isGuest())
        startGuestUserPolling(view);

    // The callback uses this, so the timer is owned by the provider and dispose() resets it.
    m_initialSyncTimer = std::make_unique<Timer>(Clock::instance(), initialSyncLength, Timer::Kind::OneShot, [this] {
        initialSyncPhase = false;
        debugLog(QStringLiteral("init: Initial sync phase ended"));
        notifyListeners();
    });
    // By now the restore has settled the protocol, which matters because
    // attachOpenVpnStatusListener does nothing unless it is openvpn.
    attachOpenVpnStatusListener();
    _registerSingboxStatusCallback();
}

QCoro::Task<QString> VpnProvider::_liveTunnelStatus(std::optional<QString> storedProtocol)
{
    // An empty storedProtocol compares unequal to the name, so a stored time without a protocol is
    // checked against sing-box.
    if (storedProtocol == name(Protocols::openvpn))
        co_return co_await m_lifetime.guard(_openVpnLiveStatus());
    _startSingbox();
    const QString status = co_await m_lifetime.guard(_singboxStatus());
    debugLog(QStringLiteral("checkAndRestoreTimer: Windows Singbox status = %1").arg(status));
    co_return status;
}

// Shows an earlier run's tunnel as connected only if a stored time exists, the back-end reports it
// as up and that time can be read. An exception is logged and ends here, so init goes on.
QCoro::Task<> VpnProvider::checkAndRestoreTimer()
{
    if (isDisconnecting) {
        debugLog(QStringLiteral("checkAndRestoreTimer: Skipping - disconnect in progress"));
        co_return;
    }
    // disconnectSingbox sets this flag and a new sing-box connect clears it, so a tunnel the user
    // has just stopped is not restored.
    if (_blockStartedEvents) {
        debugLog(QStringLiteral("checkAndRestoreTimer: Skipping - _blockStartedEvents is true"));
        co_return;
    }
    try {
        Preferences &preferences = Preferences::instance();
        const std::optional<QString> storedTime = preferences.getString(keys::connectTime);
        const std::optional<QString> storedProtocol = preferences.getString(keys::connectedProtocol);
        debugLog(QStringLiteral("checkAndRestoreTimer: storedTime = %1, storedProtocol = %2")
                     .arg(storedTime.value_or(QStringLiteral("null")), storedProtocol.value_or(QStringLiteral("null"))));
        if (!storedTime) {
            debugLog(QStringLiteral("checkAndRestoreTimer: No stored connection time found"));
            // A protocol without a time is half a record and cannot be restored, so it is dropped.
            if (storedProtocol) {
                preferences.remove(keys::connectedProtocol);
                debugLog(QStringLiteral("checkAndRestoreTimer: Cleared stale connectedProtocol"));
            }
            co_return;
        }

        co_await m_lifetime.guard(Clock::instance().sleep(500ms));
        const QString status = co_await m_lifetime.guard(_liveTunnelStatus(storedProtocol));
        debugLog(QStringLiteral("checkAndRestoreTimer: Final VPN status = %1").arg(status));
        if (!countsAsConnected(status)) {
            // Both conditions are needed to forget the connection. During init the phase is still
            // on, so even "stopped" keeps the record; the same answer after the phase has ended
            // removes both keys.
            if (countsAsDisconnected(status) && !initialSyncPhase) {
                debugLog(QStringLiteral("checkAndRestoreTimer: VPN not connected, clearing stored time"));
                preferences.remove(keys::connectTime);
                preferences.remove(keys::connectedProtocol);
            } else {
                debugLog(QStringLiteral("checkAndRestoreTimer: Status is %1; leaving stored time intact and "
                                        "waiting for status stream")
                             .arg(status));
            }
            co_return;
        }

        // Never connected on a time that cannot be read: a damaged, future
        // or impossible "connectTime" leaves the state as it was.
        const std::optional<std::chrono::seconds> elapsed = connectedFor(*storedTime, Clock::instance().now());
        // The elapsed time serves as a check and a log entry. The throw lands in this method's own
        // handler, before protocol or _vpnState has been touched.
        if (!elapsed)
            throw std::runtime_error("stored connection time is unreadable");
        debugLog(QStringLiteral("CheckAndRestoreTimer: Restoring timer with elapsed time: %1 seconds")
                     .arg(elapsed->count()));
        // A stored name that is not recognised becomes vmess, while a missing one leaves the
        // current protocol in place.
        if (storedProtocol) {
            protocol = protocolFromName(*storedProtocol).value_or(Protocols::vmess);
            debugLog(QStringLiteral("checkAndRestoreTimer: Restored protocol to %1").arg(name(protocol)));
        }
        _vpnState = DuvuzEroStates::connected;
        debugLog(QStringLiteral("checkAndRestoreTimer: Timer restored successfully"));
        notifyListeners();
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("checkAndRestoreTimer: Error - %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<> VpnProvider::autoConnect(ViewRef view)
{
    // Read ahead of the checks below, so autoConnectOn holds the stored choice even when
    // connecting is blocked.
    autoConnectOn = Preferences::instance().getBool(QStringLiteral("autoConnect")).value_or(false);
    debugLog(QStringLiteral("autoConnect: autoConnectOn=%1").arg(autoConnectOn ? "true" : "false"));
    if (_blockStartedEvents) {
        debugLog(QStringLiteral("autoConnect: Blocked - _blockStartedEvents is true"));
        co_return;
    }
    // disconnectSingbox sets this moment on the steady clock, so a change of the system time
    // neither shortens nor lengthens the wait.
    if (suppressUntil && Clock::instance().steadyNow() < *suppressUntil) {
        debugLog(QStringLiteral("autoConnect: Blocked - still in suppression period"));
        co_return;
    }
    if (servers.empty()) {
        debugLog(QStringLiteral("autoConnect: Blocked - no servers available"));
        co_return;
    }
    if (autoConnectOn && vpnState() == DuvuzEroStates::disconnected && !isConnecting && !isDisconnecting) {
        debugLog(QStringLiteral("Auto connecting VPN..."));
        connectRequested = true;
        // Detached, so init carries on with its remaining steps without waiting for the
        // connection.
        detach(toggleVpn(view), QStringLiteral("toggleVpn"));
        notifyListeners();
    }
}

} // namespace duvuzero
