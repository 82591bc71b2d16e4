#pragma once
// What the desktop parts (tray, control socket) read of the controller, in
// one place: the state as the tray tells it and the selected location.
#include "connection/vpn_provider.h"
#include "desktop/tray_model.h"

#include <QString>

#include <optional>

namespace duvuzero {

struct SelectedLocation {
    qint64 countryId = 0;
    QString country;
    qint64 cityId = 0;
    QString city;

    // "Germany, Frankfurt"
    QString text() const;
};

// The selected location, when the catalogue holds one.
std::optional<SelectedLocation> selectedLocation(const VpnProvider &vpn);

// Whether the kill switch holds traffic back while no tunnel is up. The hook
// for the controller's blocked state: the tray and duvuzero-ctl read it here.
bool blockedByKillSwitch(const VpnProvider &vpn);

TrayState trayStateOf(const VpnProvider &vpn);

} // namespace duvuzero
