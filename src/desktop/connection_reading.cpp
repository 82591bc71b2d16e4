/*
 * Translates the controller's positions and states into values for display. Positions are checked
 * against the catalogue before use, and the kill switch is consulted just when the tunnel is down.
 */
#include "desktop/connection_reading.h"

#include "views/home/home_view.h"

namespace duvuzero {

QString SelectedLocation::text() const
{
    return city.isEmpty() ? country : QStringLiteral("%1, %2").arg(country, city);
}

std::optional<SelectedLocation> selectedLocation(const VpnProvider &vpn)
{
    // An empty catalogue gives nullopt even for position 0.
    const int position = vpn.selectedServer();
    if (position < 0 || position >= static_cast<int>(vpn.servers.size()))
        return std::nullopt;
    const Server &server = vpn.servers[static_cast<size_t>(position)];
    // Starts without a city. If the city position is out of range, the id stays 0 and text() gives
    // the country alone.
    SelectedLocation location{server.id, server.name, 0, {}};
    const int cityPosition = vpn.selectedSubServer();
    if (server.subServers && cityPosition >= 0 && cityPosition < static_cast<int>(server.subServers->size())) {
        const SubServer &city = (*server.subServers)[static_cast<size_t>(cityPosition)];
        location.cityId = city.id;
        location.city = HomeView::cityName(city.name);
    }
    return location;
}

bool blockedByKillSwitch(const VpnProvider &vpn)
{
    return vpn.blocked();
}

TrayState trayStateOf(const VpnProvider &vpn)
{
    switch (vpn.vpnState()) {
    case DuvuzEroStates::connected:
        return TrayState::connected;
    case DuvuzEroStates::connecting:
        return TrayState::connecting;
    case DuvuzEroStates::disconnecting:
        return TrayState::disconnecting;
    case DuvuzEroStates::disconnected:
        break;
    }
    // Reached only when disconnected, so a tunnel coming up shows as connecting even if traffic is
    // blocked.
    return blockedByKillSwitch(vpn) ? TrayState::blocked : TrayState::disconnected;
}

} // namespace duvuzero
