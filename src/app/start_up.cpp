/*
 * Builds the application frame in dependency order: files and fonts, then the providers, the views
 * that hold references to them, and finally the QML engine that shows them. The window comes last,
 * and its watchers and the caller's hook are attached before the window rules are applied.
 */
#include "app/start_up.h"

#include "app/app_fonts.h"
#include "app/bar_landing.h"
#include "app/deep_link_service.h"
#include "app/keyboard_navigation.h"
#include "app/qml_registration.h"
#include "app/root_view.h"
#include "app/window_activity.h"
#include "app/window_rules.h"
#include "core/async.h"
#include "platform/assets.h"
#include "platform/old_file_places.h"

#include <QQuickWindow>

namespace duvuzero {

std::unique_ptr<AppFrame> startApplication(const std::function<void(QQuickWindow &)> &beforeShow,
                                           FirstRun::Initializer initializer, bool showWindow)
{
    // Before anything opens the preferences or the tunnels' files.
    moveFilesFromOldPlaces();
    auto frame = std::make_unique<AppFrame>();
    // A static initialiser, so further frames in the same process do not load the fonts again.
    static const bool fontsLoaded = [] {
        loadApplicationFonts(assetsDir());
        return true;
    }();
    Q_UNUSED(fontsLoaded);

    frame->vpnProvider = std::make_unique<VpnProvider>();
    // The theme mode is known before the root view exists, so a stored dark
    // mode makes the very first frame dark.
    QCoro::waitFor(frame->vpnProvider->loadThemeMode());

    detach(DeepLinkService::instance().init(), QStringLiteral("DeepLinkService.init"));

    frame->navProvider = std::make_unique<NavProvider>();
    frame->authProvider = std::make_unique<GuestAuthLoginProvider>();
    // A guest login or sign-in refreshes the catalogue of the new account.
    VpnProvider *vpn = frame->vpnProvider.get();
    frame->accountState = std::make_unique<AccountStateAdapter>(*frame->authProvider);
    vpn->setAccountState(frame->accountState.get());
    // The lambda keeps a plain pointer to the provider the frame owns, so it must not be called
    // once that provider is gone.
    frame->authProvider->setCatalogueRefresh([vpn](bool force) { return vpn->getServersPlease(force); });
    // An empty initializer, as main passes, means the VPN provider's own init; a caller can supply
    // another to replace it.
    if (!initializer)
        initializer = [vpn](ViewRef splash) { return vpn->init(splash); };
    frame->firstRun = std::make_unique<FirstRun>(*frame->authProvider, std::move(initializer));
    frame->homeView = std::make_unique<HomeView>(*vpn, *frame->navProvider);
    frame->feedbackView = std::make_unique<FeedbackView>(*vpn);
    frame->settingsView = std::make_unique<SettingsView>(*vpn, *frame->authProvider);
    frame->accountView = std::make_unique<AccountView>(*frame->authProvider, *vpn);
    frame->serversView = std::make_unique<ServersView>(*vpn, *frame->navProvider);
    frame->protocolView = std::make_unique<ProtocolView>(*vpn);

    frame->engine = std::make_unique<QQmlApplicationEngine>();
    // Must precede loadRootView, since QML may ask for these singletons while the root view loads.
    registerFrameSingletons(*frame->engine, *frame);
    frame->window = loadRootView(*frame->engine);
    // A failed load still returns the frame, with a null window the caller has to test for; main
    // then exits with 1.
    if (!frame->window)
        return frame;
    windowActivity().watch(frame->window);
    barLanding().watch(frame->window);
    keyboardNavigation().watch(frame->window);
    // Runs ahead of applyWindowRules, so a first-frame listener is connected before that call acts
    // on showWindow.
    if (beforeShow)
        beforeShow(*frame->window);
    applyWindowRules(*frame->window, showWindow);
    return frame;
}

} // namespace duvuzero
