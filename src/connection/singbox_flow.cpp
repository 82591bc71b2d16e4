// VpnProvider: the sing-box connect and disconnect flows (VLESS, VMess, WireGuard).
#include "connection/vpn_provider.h"

#include "connection/connect_time.h"
#include "connection/singbox_messages.h"
#include "core/async.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "panel/api_services.h"
#include "panel/iso_date_time.h"
#include "provisioning/vless/vless_service.h"
#include "provisioning/vmess/vmess_service.h"
#include "provisioning/wireguard/wireguard_service.h"
#include "tunnel/sing_box_refusal.h"
#include "tunnel/singbox_wait.h"

#include <algorithm>
#include <stdexcept>

namespace duvuzero {

// "Full Mask" is on but the residential-IP credentials could not be had.
class _FullMaskUnavailableException : public std::runtime_error {
public:
    _FullMaskUnavailableException() : std::runtime_error("residential IP credentials unavailable") {}
};

namespace {

using namespace std::chrono_literals;

constexpr Millis provisioningLimit{6000};
constexpr Millis stopPause{500};
constexpr Millis attemptPause{500};
constexpr Millis terminalStatusLimit{5000};
constexpr std::chrono::seconds suppressionPeriod{9};

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

bool isStarted(const QString &status)
{
    return status.compare(QLatin1String("started"), Qt::CaseInsensitive) == 0;
}

// Primary endpoints (in any letter case) first, otherwise the panel's order.
std::vector<VpsServer> endpointsToTry(const SubServer &city)
{
    std::vector<VpsServer> endpoints;
    if (city.vpsGroup && city.vpsGroup->servers)
        endpoints = *city.vpsGroup->servers;
    std::stable_partition(endpoints.begin(), endpoints.end(), [](const VpsServer &endpoint) {
        return endpoint.role.compare(QLatin1String("primary"), Qt::CaseInsensitive) == 0;
    });
    return endpoints;
}

void removeStoredConnection()
{
    Preferences::instance().remove(keys::connectTime);
    Preferences::instance().remove(keys::connectedProtocol);
}

// Each co_await stands in a statement of its own: GCC 12 mishandles it
// inside a switch, a condition or a call's arguments.
QCoro::Task<QString> fetchConfig(Protocols protocol, VpsServer endpoint, std::optional<ResidentialIp> credentials)
{
    if (protocol == Protocols::openvpn)
        throw std::runtime_error("OpenVPN does not run through sing-box");
    QString config;
    if (protocol == Protocols::vless)
        config = co_await VlessService::getVlessConfigJson(credentials, endpoint.ipAddress);
    else if (protocol == Protocols::vmess)
        config = co_await VmessService::getVmessConfigJson(endpoint.domain, credentials, endpoint.ipAddress);
    else
        config = co_await WireguardService::getWireguardConfigJson(endpoint.ipAddress);
    co_return config;
}

} // namespace

QCoro::Task<> VpnProvider::connectVmessVlessWireGuard(ViewRef view)
{
    debugLog(QStringLiteral("Starting Singbox connection for %1").arg(name(protocol)));
    if (_vpnState == DuvuzEroStates::connecting) {
        debugLog(QStringLiteral("Already connecting, ignoring duplicate request"));
        co_return;
    }
    const quint64 flow = ++m_singboxFlow;
    _blockStartedEvents = false;
    suppressUntil.reset();
    connectRequested = true;
    isConnecting = true;
    _vpnState = DuvuzEroStates::connecting;
    notifyListeners();
    singboxConnectView = view;

    SingboxFailure failure = SingboxFailure::none;
    QString failureText;
    try {
        QString status;
        if (protocol != Protocols::wireguard)
            status = co_await m_lifetime.guard(singbox->getVPNStatus());
        if (isStarted(status)) {
            detach(singbox->disconnect(), QStringLiteral("NetworkSingbox.disconnect"));
            co_await m_lifetime.guard(Clock::instance().sleep(stopPause));
        }
        if (_singboxFlowSuperseded(flow))
            co_return;

        std::optional<SubServer> city;
        if (!servers.empty() && servers[static_cast<size_t>(selectedServer())].subServers
            && !servers[static_cast<size_t>(selectedServer())].subServers->empty())
            city = (*servers[static_cast<size_t>(selectedServer())].subServers)[static_cast<size_t>(selectedSubServer())];
        const std::vector<VpsServer> endpoints = city ? endpointsToTry(*city) : std::vector<VpsServer>{};
        if (endpoints.empty())
            throw std::runtime_error("No servers available");

        std::optional<ResidentialIp> credentials;
        if (isFullMaskSelected && protocol != Protocols::wireguard && city->residentialIp) {
            credentials = co_await m_lifetime.guard(ApiServices::fetchResidentialIpCredentials(*city->residentialIp));
            if (_singboxFlowSuperseded(flow))
                co_return;
            if (!credentials)
                throw _FullMaskUnavailableException();
        }

        const size_t fallbackCount = city->fallbackServers ? city->fallbackServers->size() : 0;
        debugLog(QStringLiteral("Found %1 server(s) to try (%1 vpsGroup + %2 fallback)")
                     .arg(endpoints.size())
                     .arg(fallbackCount));

        for (size_t index = 0; index < endpoints.size(); ++index) {
            const bool done
                = co_await m_lifetime.guard(tryEndpoint(endpoints[index], index + 1, endpoints.size(), credentials, flow));
            if (done || _singboxFlowSuperseded(flow))
                co_return;
        }
        debugLog(QStringLiteral("All servers failed to establish working connection"));
        isConnecting = false;
        _vpnState = DuvuzEroStates::disconnected;
        notifyListeners();
        throw std::runtime_error("Failed to establish working connection with all available servers");
    } catch (const SingBoxStartRefused &refused) {
        // A refusal for missing privileges has had its bar already.
        failure = refused.permissionDenied ? SingboxFailure::none : SingboxFailure::refused;
        failureText = refused.text;
    } catch (const _FullMaskUnavailableException &error) {
        failure = SingboxFailure::fullMaskUnavailable;
        failureText = errorText(error);
    } catch (const std::exception &error) {
        failure = SingboxFailure::connectionFailed;
        failureText = errorText(error);
    }
    debugLog(QStringLiteral("Error connecting Singbox: %1").arg(failureText));
    if (_singboxFlowSuperseded(flow))
        co_return;
    showSingboxFailure(view, failure, failureText);
    isConnecting = false;
    _vpnState = DuvuzEroStates::disconnected;
    notifyListeners();
}

QCoro::Task<bool> VpnProvider::tryEndpoint(VpsServer endpoint, size_t number, size_t count,
                                           std::optional<ResidentialIp> credentials, quint64 flow)
{
    debugLog(QStringLiteral("Attempting connection with server %1/%2: %3 (%4)")
                 .arg(number)
                 .arg(count)
                 .arg(endpoint.ipAddress, endpoint.role));
    debugLog(QStringLiteral("Fetching config for protocol: %1").arg(name(protocol)));
    debugLog(QStringLiteral("Attempting to fetch config from %1").arg(endpoint.ipAddress));

    QString failure;
    try {
        QCoro::Task<QString> call = fetchConfig(protocol, endpoint, credentials);
        const std::optional<QString> config = co_await m_lifetime.guard(withTimeout(std::move(call), provisioningLimit));
        if (!config)
            throw std::runtime_error("no configuration within 6 seconds");
        // A disconnect (or a newer connect) came while the configuration was fetched.
        if (_singboxFlowSuperseded(flow))
            co_return true;
        if (config->isEmpty()) {
            debugLog(QStringLiteral("Failed to retrieve config for %1").arg(endpoint.ipAddress));
            co_return false;
        }
        _vpnState = DuvuzEroStates::connecting;
        notifyListeners();
        debugLog(QStringLiteral("Config retrieved, starting VPN connection..."));
        // The start's own outcome decides: a sing-box refused before it runs,
        // or one that exits before its start settled, is a failed connect.
        co_await m_lifetime.guard(singbox->connect(*config));
        if (_singboxFlowSuperseded(flow))
            co_return true;

        if (protocol == Protocols::wireguard)
            co_return true; // the status callback finishes it when sing-box reports

        debugLog(QStringLiteral("Skipping internet connectivity check and delays as requested by user"));
        debugLog(QStringLiteral("Connection successful with %1 (%2)").arg(endpoint.ipAddress, endpoint.role));
        const QString time = storedTimeText(Clock::instance().now());
        Preferences::instance().setString(keys::connectTime, time);
        Preferences::instance().setString(keys::connectedProtocol, name(protocol));
        debugLog(QStringLiteral("Saved connectTime: %1, connectedProtocol: %2").arg(time, name(protocol)));
        _vpnState = DuvuzEroStates::connected;
        isConnecting = false;
        notifyListeners();
        debugLog(QStringLiteral("VPN Connected successfully!"));
        co_return true;
    } catch (const SingBoxStartRefused &) {
        throw; // another server would meet the same sing-box
    } catch (const std::exception &error) {
        failure = errorText(error);
    }

    debugLog(QStringLiteral("Error with server %1: %2").arg(endpoint.ipAddress, failure));
    try {
        const QString status = co_await m_lifetime.guard(singbox->getVPNStatus());
        if (isStarted(status)) {
            detach(singbox->disconnect(), QStringLiteral("NetworkSingbox.disconnect"));
            removeStoredConnection();
            co_await m_lifetime.guard(Clock::instance().sleep(stopPause));
        }
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Error disconnecting after failed attempt: %1").arg(errorText(error)));
    }
    co_await m_lifetime.guard(Clock::instance().sleep(attemptPause));
    co_return false;
}

QCoro::Task<> VpnProvider::disconnectSingbox()
{
    debugLog(QStringLiteral("Starting disconnect process..."));
    const quint64 flow = ++m_singboxFlow;
    _blockStartedEvents = true;
    connectRequested = false;
    acceptingStatusEvents = false;
    if (openVpnFallbackTimer)
        openVpnFallbackTimer->cancel();
    openVpnFallbackTimer.reset();
    suppressUntil = Clock::instance().steadyNow() + suppressionPeriod;
    isDisconnecting = true;
    isConnecting = false;
    _vpnState = DuvuzEroStates::disconnecting;
    notifyListeners();

    QString failure;
    try {
        removeStoredConnection();
        const bool terminal
            = co_await m_lifetime.guard(_waitForSingboxTerminalDisconnect([this] { return singbox->disconnect(); }));
        if (!terminal)
            debugLog(QStringLiteral("Disconnect timeout: did not observe terminal state from status stream"));
        if (_singboxFlowSuperseded(flow))
            co_return;
        _vpnState = DuvuzEroStates::disconnected;
        isDisconnecting = false;
        notifyListeners();
        debugLog(QStringLiteral("Singbox disconnected successfully"));
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    debugLog(QStringLiteral("Error disconnecting Singbox: %1").arg(failure));
    if (_singboxFlowSuperseded(flow))
        co_return;
    _vpnState = DuvuzEroStates::disconnected;
    isDisconnecting = false;
    suppressUntil.reset();
    notifyListeners();
}

QCoro::Task<bool> VpnProvider::_waitForSingboxTerminalDisconnect(std::function<QCoro::Task<>()> stop)
{
    auto terminal = std::make_shared<OneShot<bool>>();
    NetworkSingbox::Unsubscribe unsubscribe;
    QString failure;
    try {
        unsubscribe = singbox->onStatusChanged([terminal](const NetworkSingbox::StatusRecord &record) {
            const QString status = record.value(QStringLiteral("status")).toString().toLower();
            if (status == QLatin1String("stopped") || status == QLatin1String("disconnected")
                || status == QLatin1String("invalid"))
                terminal->set(true);
        });
    } catch (const std::exception &error) {
        failure = errorText(error);
    }

    try {
        co_await m_lifetime.guard(stop());
    } catch (const std::exception &) {
        if (unsubscribe)
            unsubscribe();
        throw; // a failed stop is the disconnect's failure
    }

    if (failure.isEmpty()) {
        try {
            const std::optional<bool> seen = co_await m_lifetime.guard(terminal->waitFor(terminalStatusLimit));
            if (unsubscribe)
                unsubscribe();
            co_return seen.value_or(false);
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
    }
    if (unsubscribe)
        unsubscribe();
    debugLog(QStringLiteral("Error waiting for terminal disconnect status: %1").arg(failure));
    co_return false;
}

bool VpnProvider::_singboxFlowSuperseded(quint64 flow) const
{
    if (flow == m_singboxFlow)
        return false;
    debugLog(QStringLiteral("A newer connect or disconnect took over; this sing-box flow leaves the state to it"));
    return true;
}

} // namespace duvuzero
