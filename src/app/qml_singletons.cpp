// What each singleton of the QML module "DuvuzERO" answers to the engine
// that asks for it: the frame's own object for the state objects start-up
// makes per frame (installed by registerFrameSingletons), the process-wide
// object for the shared ones.
#include "app/account_view.h"
#include "app/engine_singletons.h"
#include "app/feedback_view.h"
#include "app/first_run.h"
#include "app/home_view.h"
#include "app/protocol_view.h"
#include "app/qml_foreign_types.h"
#include "app/servers_view.h"
#include "app/settings_view.h"

namespace duvuzero {

VpnProvider *VpnProviderForeign::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<VpnProvider>(engine);
}

GuestAuthLoginProvider *GuestAuthLoginProviderForeign::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<GuestAuthLoginProvider>(engine);
}

NavProvider *NavProviderForeign::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<NavProvider>(engine);
}

FirstRun *FirstRun::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<FirstRun>(engine);
}

HomeView *HomeView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<HomeView>(engine);
}

FeedbackView *FeedbackView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<FeedbackView>(engine);
}

SettingsView *SettingsView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<SettingsView>(engine);
}

AccountView *AccountView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<AccountView>(engine);
}

ServersView *ServersView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<ServersView>(engine);
}

ProtocolView *ProtocolView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<ProtocolView>(engine);
}

MessageBar *MessageBarForeign::create(QQmlEngine *, QJSEngine *)
{
    return sharedSingleton(customSnackbar());
}

ScreenStack *AppNavigatorForeign::create(QQmlEngine *, QJSEngine *)
{
    return sharedSingleton(appNavigatorKey());
}

ScreenCatalog *ScreensForeign::create(QQmlEngine *, QJSEngine *)
{
    return sharedSingleton(screenCatalog());
}

DeepLinkBridge *DeepLinksForeign::create(QQmlEngine *, QJSEngine *)
{
    return sharedSingleton(deepLinkBridge());
}

WindowActivity *WindowActivityForeign::create(QQmlEngine *, QJSEngine *)
{
    return sharedSingleton(windowActivity());
}

} // namespace duvuzero
