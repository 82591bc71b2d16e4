#pragma once
// The root view DuvuzERO: the themed window with the screen stack, whose
// first screen is the splash, and the shared message bar over it.
#include <QUrl>

class QQmlEngine;
class QQmlApplicationEngine;
class QQuickWindow;

namespace duvuzero {

// The QML module "DuvuzERO" sits in the resources under qrc:/DuvuzERO, each
// file in its folder.
inline const QUrl rootViewUrl{QStringLiteral("qrc:/DuvuzERO/shell/DuvuzERO.qml")};

// What every engine showing our QML needs: the import path of our module,
// the artwork images, the eSIM flags and the locale.
void prepareEngine(QQmlEngine &engine);

// Loads the root view; answers its window, or nullptr when it failed to load.
QQuickWindow *loadRootView(QQmlApplicationEngine &engine);

} // namespace duvuzero
