#pragma once

#include "panel_state.h"
#include "router.h"

#include <functional>

namespace duvuzero::devpanel {

// The credentials the panel expects from its clients.
struct PanelKeys {
    QString appKey;    // "x-app-key"
    QString apiToken;  // "X-API-Token"
};

// servers, residential-ip/{id}/credentials, notifications, feedback/store;
// `baseUrl` gives the panel's base URL for the catalogue's picture addresses
void addServiceRoutes(Router &router, PanelState &state, std::function<QString()> baseUrl);
// guest/user/create, guest/user/{token}, login, signup, forgot-password,
// user, account/link, account/delete/request
void addAccountRoutes(Router &router, PanelState &state, const PanelKeys &keys);
// vpn/get-* and vpn/register-* for the four protocols
void addProvisioningRoutes(Router &router, PanelState &state, const PanelKeys &keys);
// flags/w80/{file}: the catalogue's flag pictures
void addPictureRoutes(Router &router);
// The node management service: openvpn/clients/{client_name}
void addNodeServiceRoutes(Router &router, PanelState &state, const PanelKeys &keys);

}  // namespace duvuzero::devpanel
