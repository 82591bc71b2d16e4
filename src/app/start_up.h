#pragma once
// The start-up sequence after the framework is initialised: fonts, the state
// objects, the theme mode read before the first frame, the deep-link
// service, the QML singletons, and the root view in its fixed window.
// Orientation requests have no meaning on a desktop and are left out.
#include "accounts/guest_auth_login_provider.h"
#include "app/account_state_adapter.h"
#include "app/first_run.h"
#include "connection/vpn_provider.h"
#include "views/account/account_view.h"
#include "views/feedback/feedback_view.h"
#include "views/home/home_view.h"
#include "views/navigation/nav_provider.h"
#include "views/protocol/protocol_view.h"
#include "views/servers/servers_view.h"
#include "views/settings/settings_view.h"

#include <QQmlApplicationEngine>

#include <functional>
#include <memory>

class QQuickWindow;

namespace duvuzero {

// Lives as long as the process; the engine goes before the objects it shows.
struct AppFrame {
    std::unique_ptr<VpnProvider> vpnProvider;
    std::unique_ptr<NavProvider> navProvider;
    std::unique_ptr<GuestAuthLoginProvider> authProvider;
    std::unique_ptr<AccountStateAdapter> accountState;
    std::unique_ptr<FirstRun> firstRun;
    std::unique_ptr<HomeView> homeView;
    std::unique_ptr<FeedbackView> feedbackView;
    std::unique_ptr<SettingsView> settingsView;
    std::unique_ptr<AccountView> accountView;
    std::unique_ptr<ServersView> serversView;
    std::unique_ptr<ProtocolView> protocolView;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
};

// The window is null when the root view failed to load. `beforeShow` sees
// the window before it is shown, so it can watch the first frame.
// `initializer` stands in for the controller's initialisation that the
// splash screen waits for (tests); by default it is the controller's own.
// `showWindow` false leaves the window hidden (a start in the tray).
std::unique_ptr<AppFrame> startApplication(const std::function<void(QQuickWindow &)> &beforeShow = {},
                                           FirstRun::Initializer initializer = {}, bool showWindow = true);

} // namespace duvuzero
