// What each singleton the module "DuvuzERO" names answers to the engine that
// asks for it: the frame's own object for the state objects start-up makes
// per frame (installed by registerFrameSingletons), the process-wide object
// for the shared ones. The view objects' own are in views/view_singletons.cpp.
#include "app/first_run.h"
#include "app/qml_foreign_types.h"
#include "views/engine_singletons.h"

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

KeyboardNavigation *KeyboardNavigationForeign::create(QQmlEngine *, QJSEngine *)
{
    return sharedSingleton(keyboardNavigation());
}

WindowActivity *WindowActivityForeign::create(QQmlEngine *, QJSEngine *)
{
    return sharedSingleton(windowActivity());
}

} // namespace duvuzero
