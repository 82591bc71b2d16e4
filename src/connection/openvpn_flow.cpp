// VpnProvider: the OpenVPN connect and disconnect flows. One endpoint is
// tried (the selected city's primary); the helper's status is polled once a
// second; a tunnel that never comes up gets one retry with a fresh account.
#include "connection/vpn_provider.h"

#include "connection/connect_time.h"
#include "connection/singbox_messages.h"
#include "core/async.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "provisioning/openvpn/openvpn_service.h"
#include "tunnel/permission_error.h"

#include <algorithm>
#include <stdexcept>

namespace duvuzero {

namespace {

using namespace std::chrono_literals;

constexpr Millis initialDelay = 3s;
constexpr Millis pollInterval = 1s;
// With pollInterval this gives a tunnel about 25 s to come up: 25 checks, each failed one followed
// by a 1 s sleep, plus the time the helper takes to answer.
constexpr int pollCount = 25;
// Shorter than the polling, so the fallback can fire while the checks are still going on, at about
// the ninth of them.
constexpr Millis fallbackDelay = 8s;
// Holds for each of the two account calls of the retry separately, so with afterDelete up to about
// 12.5 s (6 + 0.5 + 6) can pass before the second start.
constexpr Millis accountLimit = 6s;
constexpr Millis afterDelete = 500ms;
constexpr Millis afterStop = 1s;
constexpr Millis disconnectSettle = 1500ms;
constexpr std::chrono::seconds suppressionPeriod{10};

QString what(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// No status counts as not up. A running openvpn process is enough even when the status does not
// say connected, so up here does not prove that traffic flows.
bool tunnelUp(const std::optional<WindowsVPNStatus> &status)
{
    return status && (status->connected || status->isProcessRunning());
}

// Every endpoint whose role is "primary" in any letter case first, the rest
// in the panel's order.
std::vector<VpsServer> primaryFirst(std::vector<VpsServer> endpoints)
{
    // The stable partition keeps the order inside both groups: backup A, Primary B, primary C
    // becomes B, C, A. With no primary at all the order is unchanged, and the caller's front() is
    // the panel's first endpoint.
    std::stable_partition(endpoints.begin(), endpoints.end(), [](const VpsServer &endpoint) {
        return endpoint.role.compare(QLatin1String("primary"), Qt::CaseInsensitive) == 0;
    });
    return endpoints;
}

QString nowText()
{
    return storedTimeText(Clock::instance().now());
}

// Stores "connectTime" (now) and then "connectedProtocol"; answers the time stored.
QString storeConnectTime()
{
    // Runs once when the start was answered and again when the tunnel is declared connected. The
    // second call overwrites the first, so the time kept for a successful connect is that of the
    // declaration.
    const QString time = nowText();
    Preferences::instance().setString(keys::connectTime, time);
    Preferences::instance().setString(keys::connectedProtocol, name(Protocols::openvpn));
    return time;
}

// The connect can take well over half a minute, in which the user may have left the screen; then
// no bar is shown.
void showConnectionFailed(const ViewRef &view)
{
    if (view.isOnScreen())
        customSnackbar().showCustomSnackBar(view, barIcons::error, QStringLiteral("Connection Failed"),
                                            QStringLiteral("An unexpected error occurred while connecting."),
                                            barColors::accentRed);
}

} // namespace

// Answers false when the connect was refused or failed. True does not mean that a tunnel is up: a
// connect the user broke off by disconnecting also answers true, so that it is not taken for a
// failure.
QCoro::Task<bool> VpnProvider::connectOpenVpn(ViewRef view)
{
    // A disconnect opens a suppression period of 10 s. A connect 4 s later still finds it running
    // and ends it here, since the user's request outranks it.
    if (suppressUntil && *suppressUntil > Clock::instance().steadyNow()) {
        debugLog(QStringLiteral("connectOpenVpn: Clearing suppression period - user explicitly requested connection"));
        suppressUntil.reset();
        _blockStartedEvents = false;
    }
    // isDisconnecting is left alone here: the disconnect that set it is still running and clears
    // it at its end.
    if (isDisconnecting) {
        debugLog(QStringLiteral("connectOpenVpn blocked: disconnection in progress"));
        _vpnState = DuvuzEroStates::disconnected;
        isConnecting = false;
        isLoading = false;
        notifyListeners();
        co_return false;
    }
    _blockStartedEvents = false;
    suppressUntil.reset();
    // Together with acceptingStatusEvents this is what lets the fallback act; disconnectOpenVpn
    // clears both. Status events stay off until the helper has answered the start.
    connectRequested = true;
    acceptingStatusEvents = false;
    isLoading = true;
    _vpnState = DuvuzEroStates::connecting;
    isConnecting = true;
    notifyListeners();

    // A handler stores its error here and the bars and flags are dealt with below, in one place
    // for both kinds of exception.
    std::optional<QString> failure;
    bool permissionDenied = false;
    OpenVpnAttemptEnd end = OpenVpnAttemptEnd::failed;
    try {
        co_await m_lifetime.guard(Clock::instance().sleep(initialDelay));
        std::vector<VpsServer> endpoints;
        // The selection is read after the initial delay, so a city chosen during those 3 s is the
        // one used. An empty level anywhere (no servers, no cities, no group) leaves endpoints
        // empty and ends in the throw below.
        if (!servers.empty()) {
            const Server &location = servers[static_cast<size_t>(selectedServer())];
            if (location.subServers && !location.subServers->empty()) {
                const SubServer &city = (*location.subServers)[static_cast<size_t>(selectedSubServer())];
                if (city.vpsGroup && city.vpsGroup->servers)
                    endpoints = primaryFirst(*city.vpsGroup->servers);
            }
        }
        // Caught by the std::exception handler of this same function, so an empty selection ends
        // with the Connection Failed bar.
        if (endpoints.empty())
            throw std::runtime_error("No servers available");
        debugLog(QStringLiteral("Found %1 OpenVPN server(s) available (using first one only, no auto-retry)")
                     .arg(endpoints.size()));
        const VpsServer endpoint = endpoints.front();
        debugLog(QStringLiteral("Attempting OpenVPN connection with server: %1 (%2)")
                     .arg(endpoint.ipAddress, endpoint.role));
        end = co_await m_lifetime.guard(_attemptOpenVpn(endpoint));
    } catch (const PlatformPermissionError &error) {
        // The tunnel service refused this user.
        failure = what(error);
        // This handler has to stay ahead of the std::exception one, which would match the same
        // error and lead to the general bar.
        permissionDenied = true;
    } catch (const std::exception &error) {
        failure = what(error);
    }

    if (failure) {
        debugLog(QStringLiteral("Error connecting OpenVPN: %1").arg(*failure));
        if (permissionDenied)
            showPermissionDenied(view);
        else
            showConnectionFailed(view);
        isConnecting = false;
        isLoading = false;
        _vpnState = DuvuzEroStates::disconnected;
        notifyListeners();
        co_return false;
    }
    // The first two ends need nothing more: the attempt has already set the flags and told the
    // listeners. userDisconnected comes back with them untouched, so they are cleared here.
    // _vpnState is left alone there, as the disconnect sets it itself.
    switch (end) {
    case OpenVpnAttemptEnd::connected:
    case OpenVpnAttemptEnd::stoppedPolling:
        co_return true;
    case OpenVpnAttemptEnd::userDisconnected:
        isLoading = false;
        isConnecting = false;
        acceptingStatusEvents = false;
        _cancelOpenVpnFallback();
        notifyListeners();
        co_return true;
    case OpenVpnAttemptEnd::failed:
        break;
    }
    debugLog(QStringLiteral("All OpenVPN servers failed to establish working connection"));
    // A failed connect is told, and no fallback left running may later show
    // it as connected. A disconnect that started meanwhile speaks for itself.
    _cancelOpenVpnFallback();
    if (!_disconnectStarted())
        showConnectionFailed(view);
    isLoading = false;
    isConnecting = false;
    _vpnState = DuvuzEroStates::disconnected;
    notifyListeners();
    co_return false;
}

// Fetches an account, starts openvpn and polls until the tunnel is up. Only a tunnel that does not
// come up, or is gone at the confirmation, leads to _retryOpenVpn; an empty config, a refused
// start or an exception ends as failed at once. The endpoint is taken by value because the
// coroutine outlives many suspensions.
QCoro::Task<VpnProvider::OpenVpnAttemptEnd> VpnProvider::_attemptOpenVpn(VpsServer endpoint)
{
    const QString ip = endpoint.ipAddress;
    // The clean-up after an error has to await the helper, and C++ allows no co_await inside a
    // catch handler, so the error is carried out of it.
    std::optional<QString> failure;
    try {
        if (_disconnectStarted()) {
            debugLog(QStringLiteral("Connection aborted before config fetch: user requested disconnect"));
            co_return OpenVpnAttemptEnd::userDisconnected;
        }
        const OpenVpnUserConfig account = co_await m_lifetime.guard(OpenVpnService::getUserConfig(ip));
        if (account.config.isEmpty()) {
            debugLog(QStringLiteral("Empty config for %1, trying next server...").arg(ip));
            acceptingStatusEvents = false;
            _cancelOpenVpnFallback();
            co_return OpenVpnAttemptEnd::failed;
        }
        // Asked again because the user may have disconnected while the account was fetched;
        // without it openvpn would be started after that disconnect.
        if (_disconnectStarted()) {
            debugLog(QStringLiteral("Connection aborted after config fetch: user requested disconnect"));
            co_return OpenVpnAttemptEnd::userDisconnected;
        }
        debugLog(QStringLiteral("Username %1").arg(account.username));

        // The answer says only whether the start was accepted. Whether the tunnel came up is found
        // by the polling below.
        const bool accepted = co_await m_lifetime.guard(ovpnEngine->connectopenvpn(account.config, account.password, account.username));
        acceptingStatusEvents = true;
        debugLog(QStringLiteral("OpenVPN connect initiated at %1, now accepting status events").arg(nowText()));
        _cancelOpenVpnFallback();
        openVpnFallbackTimer = std::make_unique<Timer>(Clock::instance(), fallbackDelay, Timer::Kind::OneShot,
                                                       [this] { _scheduleOpenVpnFallbackToConnected(); });
        storeConnectTime();
        if (!accepted) {
            debugLog(QStringLiteral("Windows OpenVPN connection initiation failed for %1").arg(ip));
            acceptingStatusEvents = false;
            _cancelOpenVpnFallback();
            co_return OpenVpnAttemptEnd::failed;
        }

        // The first check comes at once and a successful one ends the loop without a sleep.
        bool up = false;
        for (int poll = 0; poll < pollCount && !up; ++poll) {
            if (_disconnectStarted()) {
                debugLog(QStringLiteral("Connection monitoring aborted: user requested disconnect"));
                // Cleared here because connectOpenVpn does nothing more for stoppedPolling.
                isLoading = false;
                isConnecting = false;
                notifyListeners();
                co_return OpenVpnAttemptEnd::stoppedPolling;
            }
            const std::optional<WindowsVPNStatus> status = co_await m_lifetime.guard(ovpnEngine->getWindowsStatus());
            debugLog(QStringLiteral("Windows OpenVPN Status check #%1 for %2: %3")
                         .arg(QString::number(poll), ip, status ? name(status->state) : QStringLiteral("null")));
            up = tunnelUp(status);
            if (up)
                debugLog(QStringLiteral("✓ Windows OpenVPN connected to %1").arg(ip));
            else
                co_await m_lifetime.guard(Clock::instance().sleep(pollInterval));
        }

        // A second look, so that an openvpn that ended right after a good check is not declared
        // connected. Up at check 4 but gone here leads to the retry; no status at all throws and
        // ends as failed without one.
        const std::optional<WindowsVPNStatus> confirmation = co_await m_lifetime.guard(ovpnEngine->getWindowsStatus());
        if (!confirmation)
            throw std::runtime_error("no OpenVPN status");
        if (up && tunnelUp(confirmation)) {
            debugLog(QStringLiteral("Skipping internet connectivity check for OpenVPN as requested by user"));
            // The status calls suspend, so a disconnect may have begun since the last check. Going
            // on would overwrite its state with connected.
            if (_disconnectStarted()) {
                debugLog(QStringLiteral("Connection flow aborted: user requested disconnect"));
                isLoading = false;
                isConnecting = false;
                notifyListeners();
                co_return OpenVpnAttemptEnd::stoppedPolling;
            }
            debugLog(QStringLiteral("✓ OpenVPN connection successful with working internet: %1 (%2)")
                         .arg(ip, endpoint.role));
            co_await m_lifetime.guard(_declareOpenVpnConnected());
            debugLog(QStringLiteral("OpenVPN Connected successfully!"));
            co_return OpenVpnAttemptEnd::connected;
        }
    } catch (const PlatformPermissionError &) {
        // Not this endpoint's failure: the connect ends with its bar.
        throw;
    } catch (const std::exception &error) {
        failure = what(error);
    }

    if (failure) {
        debugLog(QStringLiteral("Error with OpenVPN server %1: %2").arg(ip, *failure));
        // Stops whatever the failed attempt may have left running. An error in the clean-up is
        // logged and changes nothing in the answer.
        try {
            co_await m_lifetime.guard(ovpnEngine->disconnectOpenVpn());
            co_await m_lifetime.guard(Clock::instance().sleep(afterStop));
        } catch (const std::exception &error) {
            debugLog(QStringLiteral("Error disconnecting after exception: %1").arg(what(error)));
        }
        co_return OpenVpnAttemptEnd::failed;
    }
    // The fallback timer keeps running through the retry.
    co_return co_await m_lifetime.guard(_retryOpenVpn(endpoint));
}

// Has the account deleted, fetches a new one and polls a second start in the same way as the
// first. Success is declared here; the other ways out pass through _cleanUpFailedOpenVpnRetry,
// which answers failed.
QCoro::Task<VpnProvider::OpenVpnAttemptEnd> VpnProvider::_retryOpenVpn(VpsServer endpoint)
{
    const QString ip = endpoint.ipAddress;
    debugLog(QStringLiteral("✗ OpenVPN failed to connect to %1 within expected time").arg(ip));
    debugLog(QStringLiteral("Deleting user and retrying on %1...").arg(ip));
    try {
        // The deletion's answer does not matter, only that it had its chance.
        // (Each task is named before it is awaited: GCC 12 mishandles
        // temporaries inside a co_await expression.)
        const QString managementBase = OpenVpnService::managementBaseUrl(ip);
        QCoro::Task<bool> deletion = OpenVpnService::deleteUser(managementBase);
        co_await m_lifetime.guard(withTimeout(std::move(deletion), accountLimit));
        co_await m_lifetime.guard(Clock::instance().sleep(afterDelete));
        QCoro::Task<OpenVpnUserConfig> fetch = OpenVpnService::getUserConfig(ip);
        const std::optional<OpenVpnUserConfig> account = co_await m_lifetime.guard(withTimeout(std::move(fetch), accountLimit));
        if (!account)
            debugLog(QStringLiteral("Timeout fetching OpenVPN config for %1").arg(ip));
        // A timeout (no value) and an answer with an empty config are treated alike: there is
        // nothing to start openvpn with.
        if (!account || account->config.isEmpty())
            co_return co_await m_lifetime.guard(_cleanUpFailedOpenVpnRetry());

        // The answer is not used here; the polls decide whether the retry worked.
        co_await m_lifetime.guard(ovpnEngine->connectopenvpn(account->config, account->password, account->username));
        bool up = false;
        for (int poll = 0; poll < pollCount && !up; ++poll) {
            up = tunnelUp(co_await m_lifetime.guard(ovpnEngine->getWindowsStatus()));
            if (!up)
                co_await m_lifetime.guard(Clock::instance().sleep(pollInterval));
        }
        if (!up) {
            debugLog(QStringLiteral("✗ Retry failed for %1, trying next server").arg(ip));
            co_return co_await m_lifetime.guard(_cleanUpFailedOpenVpnRetry());
        }
        debugLog(QStringLiteral("Skipping retry internet check for OpenVPN as requested by user"));
        debugLog(QStringLiteral("✓ OpenVPN retry successful with %1 after user deletion").arg(ip));
        co_await m_lifetime.guard(_declareOpenVpnConnected());
        co_return OpenVpnAttemptEnd::connected;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Error during retry attempt: %1").arg(what(error)));
    }
    // Reached after an exception, outside the handler because the clean-up has to be awaited.
    co_return co_await m_lifetime.guard(_cleanUpFailedOpenVpnRetry());
}

// Asks the status first and disconnects only when something still runs. It answers failed even
// when the clean-up itself throws, so callers can return its result directly.
QCoro::Task<VpnProvider::OpenVpnAttemptEnd> VpnProvider::_cleanUpFailedOpenVpnRetry()
{
    try {
        if (tunnelUp(co_await m_lifetime.guard(ovpnEngine->getWindowsStatus()))) {
            co_await m_lifetime.guard(ovpnEngine->disconnectOpenVpn());
            co_await m_lifetime.guard(Clock::instance().sleep(afterStop));
        }
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Error disconnecting after failed attempt: %1").arg(what(error)));
    }
    co_return OpenVpnAttemptEnd::failed;
}

// Awaits nothing; the closing co_return is what makes it a coroutine. The time is stored before
// the listeners are told, so one that reads the preferences finds it.
QCoro::Task<> VpnProvider::_declareOpenVpnConnected()
{
    const QString time = storeConnectTime();
    debugLog(QStringLiteral("Saved connectTime: %1, connectedProtocol: %2").arg(time, name(Protocols::openvpn)));
    _vpnState = DuvuzEroStates::connected;
    isLoading = false;
    isConnecting = false;
    notifyListeners();
    co_return;
}

// A timer callback cannot await, so the status question runs as a detached task. After a
// disconnect both flags are false and nothing is asked.
void VpnProvider::_scheduleOpenVpnFallbackToConnected()
{
    if (protocol != Protocols::openvpn || !(connectRequested || acceptingStatusEvents))
        return;
    detach(_confirmOpenVpnFallback(), QStringLiteral("OpenVPN fallback"));
}

// The fallback counts the tunnel as up only while the helper's openvpn still
// runs: an openvpn that has ended is a failed connect, never a connected one.
QCoro::Task<> VpnProvider::_confirmOpenVpnFallback()
{
    // Kept only to compare and never dereferenced: the timer may be destroyed while the helper
    // answers. A differing pointer afterwards means that this firing no longer counts.
    const Timer *firing = openVpnFallbackTimer.get();
    const std::optional<WindowsVPNStatus> status = co_await m_lifetime.guard(ovpnEngine->getWindowsStatus());
    // Cancelled or replaced by another connect while the helper answered.
    if (!firing || openVpnFallbackTimer.get() != firing || protocol != Protocols::openvpn
        || !(connectRequested || acceptingStatusEvents))
        co_return;
    if (!status || !status->isProcessRunning()) {
        debugLog(QStringLiteral("OpenVPN fallback: openvpn is not running, the tunnel is not counted as up"));
        co_return;
    }
    debugLog(QStringLiteral("OpenVPN fallback: no status event received within timeout, optimistically setting connected"));
    // isLoading is left to the connect flow, which may still be polling and clears it when it
    // ends.
    _vpnState = DuvuzEroStates::connected;
    isConnecting = false;
    notifyListeners();
}

void VpnProvider::_cancelOpenVpnFallback()
{
    // Does nothing when no timer is set. It also voids a confirmation already waiting for the
    // helper, which then finds another pointer than the one it kept.
    openVpnFallbackTimer.reset();
}

QCoro::Task<> VpnProvider::disconnectOpenVpn()
{
    debugLog(QStringLiteral("Disconnecting OpenVPN"));
    // These changes all come before the first co_await, so a fallback confirmation that resumes
    // during the disconnect finds its timer gone and both its flags false.
    _blockStartedEvents = true;
    connectRequested = false;
    acceptingStatusEvents = false;
    _cancelOpenVpnFallback();
    isDisconnecting = true;
    isConnecting = false;
    suppressUntil = Clock::instance().steadyNow() + suppressionPeriod;
    _vpnState = DuvuzEroStates::disconnecting;
    notifyListeners();

    std::optional<QString> failure;
    try {
        // Removed before the helper is asked, so no connect time stays stored even when the helper
        // fails.
        Preferences::instance().remove(keys::connectTime);
        Preferences::instance().remove(keys::connectedProtocol);
        co_await m_lifetime.guard(ovpnEngine->disconnectOpenVpn());
        // isDisconnecting stays true through this wait, so a connect asked for within the 1.5 s is
        // refused.
        co_await m_lifetime.guard(Clock::instance().sleep(disconnectSettle));
        _vpnState = DuvuzEroStates::disconnected;
        isDisconnecting = false;
        notifyListeners();
        debugLog(QStringLiteral("OpenVPN disconnected successfully"));
    } catch (const std::exception &error) {
        failure = what(error);
    }
    if (failure) {
        debugLog(QStringLiteral("Error disconnecting OpenVPN: %1").arg(*failure));
        // A failed disconnect is shown as disconnected too. isDisconnecting must be cleared on
        // this path as well, or connectOpenVpn would refuse later connects.
        _vpnState = DuvuzEroStates::disconnected;
        isDisconnecting = false;
        isConnecting = false;
        notifyListeners();
    }
}

} // namespace duvuzero
