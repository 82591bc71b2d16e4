#include "desktop/client_control.h"

#include "connection/connect_time.h"
#include "connection/vpn_provider.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "desktop/connection_reading.h"
#include "panel/iso_date_time.h"

namespace duvuzero {

ClientControl::ClientControl(VpnProvider &vpn, Window window) : m_vpn(vpn), m_window(std::move(window)) {}

QCoro::Task<Json> ClientControl::handle(ControlRequest request)
{
    debugLog(QStringLiteral("Control: %1").arg(commandName(request.command)));
    switch (request.command) {
    case ControlCommand::status:
        co_return status();
    case ControlCommand::connect:
        co_return co_await m_lifetime.guard(connectTunnel());
    case ControlCommand::disconnect:
        co_return co_await m_lifetime.guard(disconnectTunnel());
    case ControlCommand::protocol:
        co_return co_await m_lifetime.guard(chooseProtocol(request.protocolName));
    case ControlCommand::location:
        co_return co_await m_lifetime.guard(chooseLocation(request.locationId));
    case ControlCommand::activate:
        for (const QString &link : request.links)
            debugLog(QStringLiteral("Control: link handed over: %1").arg(link));
        if (!request.links.isEmpty() && m_window.receiveLinks)
            m_window.receiveLinks(request.links);
        if (request.show && m_window.raise)
            m_window.raise();
        co_return okReply();
    }
    co_return refusal(QStringLiteral("unknown command"));
}

Json ClientControl::status() const
{
    Json reply = okReply();
    reply["state"] = toStdString(trayStateName(trayStateOf(m_vpn)));
    reply["protocol"] = toStdString(name(m_vpn.protocol));
    const std::optional<SelectedLocation> location = selectedLocation(m_vpn);
    reply["location"] = location ? Json(toStdString(location->text())) : Json(nullptr);
    reply["location_id"] = location && location->cityId != 0 ? Json(location->cityId) : Json(nullptr);
    // The sing-box the client found before its last start (either path).
    const QString singBoxVersion = m_vpn.singbox->service.foundVersion;
    reply["singbox_version"] = singBoxVersion.isEmpty() ? Json(nullptr) : Json(toStdString(singBoxVersion));
    reply["connected_since"] = nullptr;
    if (m_vpn.vpnState() == DuvuzEroStates::connected) {
        const std::optional<QString> stored = Preferences::instance().getString(keys::connectTime);
        if (stored) {
            if (const auto since = parseConnectTime(*stored, Clock::instance().now()))
                reply["connected_since"] = toStdString(IsoDateTime::utc(*since).toIso8601());
        }
    }
    return reply;
}

Json ClientControl::withStatus(Json reply) const
{
    const Json current = status();
    for (const auto &[member, value] : current.items()) {
        if (member != "ok")
            reply[member] = value;
    }
    return reply;
}

QCoro::Task<> ClientControl::afterToggleDebounce()
{
    if (!m_vpn.lastToggleAt)
        co_return;
    const auto since = Clock::instance().steadyNow() - *m_vpn.lastToggleAt;
    if (since < VpnProvider::toggleDebounce)
        co_await m_lifetime.guard(Clock::instance().sleep(
            std::chrono::duration_cast<Millis>(VpnProvider::toggleDebounce - since) + Millis(1)));
}

QCoro::Task<Json> ClientControl::connectTunnel()
{
    switch (m_vpn.vpnState()) {
    case DuvuzEroStates::connected:
    case DuvuzEroStates::connecting:
        co_return withStatus(okReply());
    case DuvuzEroStates::disconnecting:
        co_return withStatus(refusal(QStringLiteral("a disconnect is under way")));
    case DuvuzEroStates::disconnected:
        break;
    }
    co_await m_lifetime.guard(afterToggleDebounce());
    co_await m_lifetime.guard(m_vpn.toggleVpn(ViewRef()));
    if (m_vpn.vpnState() == DuvuzEroStates::connected)
        co_return withStatus(okReply());
    co_return withStatus(refusal(QStringLiteral("the connection failed")));
}

QCoro::Task<Json> ClientControl::disconnectTunnel()
{
    switch (m_vpn.vpnState()) {
    case DuvuzEroStates::disconnected:
        co_return withStatus(okReply());
    case DuvuzEroStates::disconnecting:
        co_return withStatus(refusal(QStringLiteral("a disconnect is already under way")));
    case DuvuzEroStates::connected:
    case DuvuzEroStates::connecting:
        break;
    }
    co_await m_lifetime.guard(afterToggleDebounce());
    co_await m_lifetime.guard(m_vpn.toggleVpn(ViewRef()));
    if (m_vpn.vpnState() == DuvuzEroStates::disconnected)
        co_return withStatus(okReply());
    co_return withStatus(refusal(QStringLiteral("the disconnect did not complete")));
}

QCoro::Task<Json> ClientControl::chooseProtocol(QString text)
{
    const std::optional<Protocols> protocol = protocolFromName(text);
    if (!protocol)
        co_return refusal(QStringLiteral("unknown protocol; one of vless, vmess, wireguard, openvpn"));
    const bool chosen = co_await m_lifetime.guard(m_vpn.setProtocol(*protocol, ViewRef()));
    if (!chosen)
        co_return withStatus(refusal(QStringLiteral("disconnect before changing the protocol")));
    co_return withStatus(okReply());
}

QCoro::Task<Json> ClientControl::chooseLocation(qint64 cityId)
{
    for (size_t server = 0; server < m_vpn.servers.size(); ++server) {
        const auto &cities = m_vpn.servers[server].subServers;
        if (!cities)
            continue;
        for (size_t city = 0; city < cities->size(); ++city) {
            if ((*cities)[city].id != cityId)
                continue;
            const DuvuzEroStates before = m_vpn.vpnState();
            const bool wasUp = before == DuvuzEroStates::connected || before == DuvuzEroStates::connecting;
            // Without a screen to ask, the change selects and disconnects; a
            // tunnel that was up is then brought up at the new location here.
            co_await m_lifetime.guard(m_vpn.changeCountry(static_cast<int>(server), static_cast<int>(city), ViewRef()));
            if (wasUp) {
                co_await m_lifetime.guard(afterToggleDebounce());
                co_await m_lifetime.guard(m_vpn.toggleVpn(ViewRef()));
                if (m_vpn.vpnState() != DuvuzEroStates::connected)
                    co_return withStatus(refusal(QStringLiteral("the connection at the new location failed")));
            }
            co_return withStatus(okReply());
        }
    }
    co_return withStatus(refusal(QStringLiteral("no location with this id")));
}

} // namespace duvuzero
