// VpnProvider: the readings of state and selection, and the toggle.
#include "connection/vpn_provider.h"

#include "core/async.h"
#include "core/debug_log.h"
#include "core/message_bar.h"

namespace duvuzero {

namespace {

constexpr std::chrono::seconds stuckConnectLimit{60};

QString endpointText(const VpsServer &endpoint)
{
    return toQString(endpoint.toJson().dump());
}

// Gives "[a, b]" for the log; an empty list gives "[]".
QString endpointListText(const std::vector<VpsServer> &endpoints)
{
    QStringList parts;
    for (const VpsServer &endpoint : endpoints)
        parts.append(endpointText(endpoint));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A list that is absent and one that is empty count the same; the presence test comes first
// because the list is dereferenced after it.
bool hasEntries(const auto &optionalList)
{
    return optionalList.has_value() && !optionalList->empty();
}

} // namespace

VpnProvider::VpnProvider(QObject *parent) : QObject(parent) {}

VpnProvider::~VpnProvider() = default;

// Only the reading is masked: _vpnState keeps `connected`, which shows again as soon as
// _blockStartedEvents is cleared. The other three states pass through unchanged.
DuvuzEroStates VpnProvider::vpnState() const
{
    if (_blockStartedEvents && _vpnState == DuvuzEroStates::connected) {
        debugLog(QStringLiteral("vpnState getter: blocking connected state (recent disconnect)"));
        return DuvuzEroStates::disconnected;
    }
    return _vpnState;
}

// A position outside the catalogue reads as 0 without being corrected in the field. An empty
// catalogue gives 0 too, so check `servers` before indexing with the result.
int VpnProvider::selectedServer() const
{
    if (!servers.empty() && _selectedServer >= 0 && _selectedServer < static_cast<int>(servers.size()))
        return _selectedServer;
    return 0;
}

int VpnProvider::selectedSubServer() const
{
    // Tests the raw field, not selectedServer(): with position 7 among 3 locations the city is 0,
    // rather than a city position applied to a location it was not chosen for.
    if (_selectedServer < 0 || _selectedServer >= static_cast<int>(servers.size()))
        return 0;
    const auto &cities = servers[static_cast<size_t>(_selectedServer)].subServers;
    if (!hasEntries(cities))
        return 0;
    if (_selectedSubServer >= 0 && _selectedSubServer < static_cast<int>(cities->size()))
        return _selectedSubServer;
    return 0;
}

// Stops at the first "primary", so for endpoints a, b (primary), c it logs a and b and returns b's
// domain. The role is compared case-sensitively.
std::optional<QString> VpnProvider::getPrimaryServer(const std::vector<VpsServer> &endpoints)
{
    for (const VpsServer &endpoint : endpoints) {
        debugLog(QStringLiteral("Server: %1").arg(endpointText(endpoint)));
        if (endpoint.role == QLatin1String("primary"))
            return endpoint.domain;
    }
    if (endpoints.empty())
        return std::nullopt;
    return endpoints.front().domain;
}

void VpnProvider::refuse(const ViewRef &view, const QString &title, const QString &text)
{
    if (view.isOnScreen())
        customSnackbar().showCustomSnackBar(view, barIcons::error, title, text, barColors::red);
}

// The order matters: debounce, then the busy flags, then stopping, and only then the catalogue
// checks that a start needs. Moving the catalogue checks up would keep a running tunnel from being
// stopped when the list is empty.
QCoro::Task<> VpnProvider::toggleVpn(ViewRef view)
{
    const SteadyTime now = Clock::instance().steadyNow();
    if (lastToggleAt && now - *lastToggleAt < toggleDebounce) {
        debugLog(QStringLiteral("toggleVpn blocked: debounce active (%1ms since last toggle)")
                     .arg(wholeMillis(*lastToggleAt, now)));
        co_return;
    }
    // Stored only for toggles that pass the debounce, so ignored ones do not lengthen the window:
    // of presses at 0, 600 and 1200 ms, the second is dropped and the third passes. A toggle
    // refused further down has still opened a new window.
    lastToggleAt = now;

    // Whole seconds: 60.9 s still counts as 60.
    if (isConnecting && connectingSince
        && std::chrono::duration_cast<std::chrono::seconds>(now - *connectingSince) > stuckConnectLimit) {
        debugLog(QStringLiteral("toggleVpn: Resetting stuck isConnecting flag (was true for >60s)"));
        // No return follows: the toggle that clears the stale flag goes on to the checks below.
        // The first age that gets here is 61 s.
        isConnecting = false;
        connectingSince.reset();
    }
    if (isConnecting) {
        debugLog(QStringLiteral("toggleVpn blocked: already connecting"));
        co_return;
    }
    if (isDisconnecting) {
        debugLog(QStringLiteral("toggleVpn blocked: already disconnecting"));
        co_return;
    }
    // Stopping a tunnel needs no catalogue: a tunnel that is up (or a
    // sing-box connect under way) is stopped whatever the list holds, also
    // when the catalogue could not be loaded.
    const DuvuzEroStates current = vpnState();
    if (protocol == Protocols::openvpn && current == DuvuzEroStates::connected) {
        // Set and announced before the wait, so screens can show the disconnect while the flow is
        // still running.
        _vpnState = DuvuzEroStates::disconnecting;
        notifyListeners();
        co_await m_lifetime.guard(disconnectOpenVpn());
        co_return;
    }
    // Unlike OpenVPN, `connecting` is stopped here as well; an OpenVPN toggle in that state runs
    // on to the branch below that only logs it.
    if (runsOnSingbox(protocol) && (current == DuvuzEroStates::connected || current == DuvuzEroStates::connecting)) {
        co_await m_lifetime.guard(disconnectSingbox());
        co_return;
    }

    if (servers.empty()) {
        debugLog(QStringLiteral("toggleVpn blocked: No servers available"));
        refuse(view, QStringLiteral("No Servers"),
               QStringLiteral("Please wait for servers to load or check your connection"));
        co_return;
    }
    // Here the correction is written back, unlike in selectedServer(): position 5 among 3
    // locations becomes 0 for later readers of the field too. Negative positions stay stored and
    // are only clamped for the lookup.
    if (_selectedServer >= static_cast<int>(servers.size())) {
        debugLog(QStringLiteral("Auto-fixing invalid _selectedServer: %1 -> 0").arg(_selectedServer));
        _selectedServer = 0;
    }
    // A negative position has no location either; it reads as the first one.
    const Server &location = servers[static_cast<size_t>(std::max(_selectedServer, 0))];
    if (!hasEntries(location.subServers)) {
        debugLog(QStringLiteral("toggleVpn blocked: No subservers for selected server"));
        refuse(view, QStringLiteral("Server Error"), QStringLiteral("Selected server has no available locations"));
        co_return;
    }
    if (_selectedSubServer >= static_cast<int>(location.subServers->size())) {
        debugLog(QStringLiteral("Auto-fixing invalid _selectedSubServer: %1 -> 0").arg(_selectedSubServer));
        _selectedSubServer = 0;
    }
    const SubServer &city = (*location.subServers)[static_cast<size_t>(std::max(_selectedSubServer, 0))];
    // A city without a group, a group without a list and an empty list all end in the same
    // refusal, so the dereference below has at least one endpoint.
    if (!city.vpsGroup || !hasEntries(city.vpsGroup->servers)) {
        debugLog(QStringLiteral("toggleVpn blocked: No VPS servers available"));
        refuse(view, QStringLiteral("No Servers"),
               QStringLiteral("No servers available for this location. Try another server."));
        co_return;
    }

    // `location`, `city` and `endpoints` refer into `servers` without copying. Their last use
    // comes before the next co_await; using them after a wait would risk dangling references if
    // the catalogue was replaced meanwhile.
    const std::vector<VpsServer> &endpoints = *city.vpsGroup->servers;
    debugLog(QStringLiteral("toggleVpn %1").arg(endpointListText(endpoints)));
    // Used for the two log lines only. The connect flows receive just the view, not this domain.
    const QString primary = getPrimaryServer(endpoints).value_or(QString());
    debugLog(QStringLiteral("Selected server %1").arg(primary));
    debugLog(QStringLiteral("Server domain: %1").arg(primary));

    if (protocol == Protocols::openvpn) {
        const DuvuzEroStates state = vpnState();
        if (state == DuvuzEroStates::connected) {
            _vpnState = DuvuzEroStates::disconnecting;
            notifyListeners();
            co_await m_lifetime.guard(disconnectOpenVpn());
        } else if (state == DuvuzEroStates::disconnected) {
            _vpnState = DuvuzEroStates::connecting;
            // The flag turns further toggles away, and connectingSince is what the stuck test at
            // the top measures. Set them together: without the time, a flag left on would never be
            // reset there.
            isConnecting = true;
            connectingSince = Clock::instance().steadyNow();
            notifyListeners();
            co_await m_lifetime.guard(connectOpenVpn(view));
        } else {
            debugLog(QStringLiteral("toggleVpn ignored for OpenVPN: state is %1").arg(name(state)));
        }
    }

    // Tested afresh: the OpenVPN branch above never leads here.
    if (runsOnSingbox(protocol)) {
        // A connect may also start from `disconnecting`, provided isDisconnecting is off, as
        // tested above. This branch sets no state or flag before handing over, unlike the OpenVPN
        // one.
        const DuvuzEroStates state = vpnState();
        if (state == DuvuzEroStates::disconnected || state == DuvuzEroStates::disconnecting)
            co_await m_lifetime.guard(connectVmessVlessWireGuard(view));
        else
            co_await m_lifetime.guard(disconnectSingbox());
    }
}

void VpnProvider::toggle(QObject *view)
{
    // The coroutine takes its ViewRef by value, so the reference object lives in the coroutine's
    // own frame after this call has returned.
    detach(toggleVpn(ViewRef(view)), QStringLiteral("toggleVpn"));
}

} // namespace duvuzero
