#pragma once
// Hands the process-wide state objects to QML as singletons of the module
// "DuvuzERO" 1.0. The objects stay owned by C++ and outlive every engine.
#include "views/navigation/nav_provider.h"

#include <QByteArray>
#include <QHash>
#include <QQmlEngine>

namespace duvuzero {

inline constexpr const char *qmlModuleUri = "DuvuzERO";

namespace detail {
// Each name is registered once; a later call hands engines created after it
// the new object (tests start the frame more than once in one process).
template<typename T>
void registerSingleton(const char *name, T &object)
{
    static QHash<QByteArray, T *> current;
    const QByteArray key(name);
    const bool registered = current.contains(key);
    current.insert(key, &object);
    QQmlEngine::setObjectOwnership(&object, QQmlEngine::CppOwnership);
    if (registered)
        return;
    qmlRegisterSingletonType<T>(qmlModuleUri, 1, 0, name, [key](QQmlEngine *, QJSEngine *) -> QObject * {
        T *pointer = current.value(key);
        QQmlEngine::setObjectOwnership(pointer, QQmlEngine::CppOwnership);
        return pointer;
    });
}
} // namespace detail

// NavProvider, MessageBar (the shared message bar), AppNavigator (the screen
// stack) and Screens (the screen catalogue); installs the test that tells
// whether a screen is still on screen.
void registerFrameSingletons(NavProvider &nav);

// The eSIM pages' view types, which their pages create, and the flag
// provider on `engine`.
void registerEsimViews(QQmlEngine &engine);

// The frame singletons plus the connection controller. A template so that any
// QObject with the controller's properties can stand in for it.
template<typename Controller>
void registerQmlSingletons(Controller &vpnProvider, NavProvider &nav)
{
    detail::registerSingleton("VpnProvider", vpnProvider);
    registerFrameSingletons(nav);
}

} // namespace duvuzero
