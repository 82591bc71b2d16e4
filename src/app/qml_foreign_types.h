#pragma once
// Singletons named to the QML module "DuvuzERO" through a wrapper rather
// than by macros in their own class:
// - the state objects of the libraries below the views, which know nothing
//   of QML: the connection controller and the account state (one per frame),
//   the shared message bar and the screen stack (one per process);
// - the app's singletons that can be built without arguments (the tab
//   state, the screen catalogue, the deep-link bridge, the window activity):
//   Qt 6.4 builds such a class itself instead of asking its create(), but
//   always asks a wrapper's.
// Each wrapper's create() hands QML the object C++ keeps (qml_singletons.cpp).
#include "accounts/guest_auth_login_provider.h"
#include "app/deep_link_bridge.h"
#include "app/keyboard_navigation.h"
#include "app/window_activity.h"
#include "connection/vpn_provider.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"
#include "views/navigation/nav_provider.h"
#include "views/navigation/screen_catalog.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace duvuzero {

struct VpnProviderForeign {
    Q_GADGET
    QML_FOREIGN(duvuzero::VpnProvider)
    QML_NAMED_ELEMENT(VpnProvider)
    QML_SINGLETON

public:
    static VpnProvider *create(QQmlEngine *engine, QJSEngine *);
};

struct GuestAuthLoginProviderForeign {
    Q_GADGET
    QML_FOREIGN(duvuzero::GuestAuthLoginProvider)
    QML_NAMED_ELEMENT(GuestAuthLoginProvider)
    QML_SINGLETON

public:
    static GuestAuthLoginProvider *create(QQmlEngine *engine, QJSEngine *);
};

// customSnackbar()
struct MessageBarForeign {
    Q_GADGET
    QML_FOREIGN(duvuzero::MessageBar)
    QML_NAMED_ELEMENT(MessageBar)
    QML_SINGLETON

public:
    static MessageBar *create(QQmlEngine *engine, QJSEngine *);
};

// appNavigatorKey()
struct AppNavigatorForeign {
    Q_GADGET
    QML_FOREIGN(duvuzero::ScreenStack)
    QML_NAMED_ELEMENT(AppNavigator)
    QML_SINGLETON

public:
    static ScreenStack *create(QQmlEngine *engine, QJSEngine *);
};

// One per frame.
struct NavProviderForeign {
    Q_GADGET
    QML_FOREIGN(duvuzero::NavProvider)
    QML_NAMED_ELEMENT(NavProvider)
    QML_SINGLETON

public:
    static NavProvider *create(QQmlEngine *engine, QJSEngine *);
};

// screenCatalog()
struct ScreensForeign {
    Q_GADGET
    QML_FOREIGN(duvuzero::ScreenCatalog)
    QML_NAMED_ELEMENT(Screens)
    QML_SINGLETON

public:
    static ScreenCatalog *create(QQmlEngine *engine, QJSEngine *);
};

// deepLinkBridge()
struct DeepLinksForeign {
    Q_GADGET
    QML_FOREIGN(duvuzero::DeepLinkBridge)
    QML_NAMED_ELEMENT(DeepLinks)
    QML_SINGLETON

public:
    static DeepLinkBridge *create(QQmlEngine *engine, QJSEngine *);
};

// keyboardNavigation()
struct KeyboardNavigationForeign {
    Q_GADGET
    QML_FOREIGN(duvuzero::KeyboardNavigation)
    QML_NAMED_ELEMENT(KeyboardNavigation)
    QML_SINGLETON

public:
    static KeyboardNavigation *create(QQmlEngine *engine, QJSEngine *);
};

// windowActivity()
struct WindowActivityForeign {
    Q_GADGET
    QML_FOREIGN(duvuzero::WindowActivity)
    QML_NAMED_ELEMENT(WindowActivity)
    QML_SINGLETON

public:
    static WindowActivity *create(QQmlEngine *engine, QJSEngine *);
};

} // namespace duvuzero
