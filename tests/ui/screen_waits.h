#pragma once
// Waiting for a screen of the real QML, and saving the settled window, for
// UI tests that run the program's start-up on a manual clock.
#include "connection/vpn_provider.h"
#include "core/manual_clock.h"
#include "ui_support.h"

#include <QTest>

namespace duvuzero::testing {

// Waits until the screen is shown and its slide in has ended. The
// start-up's own waits run on the manual clock, moved on meanwhile.
inline bool waitForScreen(QQuickWindow *window, ManualClock &clock, const QString &objectName)
{
    using namespace std::chrono_literals;
    if (!QTest::qWaitFor([&] {
            clock.advance(100ms);
            return findVisible(window, objectName) != nullptr;
        }, 10000))
        return false;
    QTest::qWait(300);
    return findVisible(window, objectName) != nullptr;
}

// Waits for slides and the theme's blend to settle, then saves the window.
inline void shootWindow(QQuickWindow *window, const QString &name)
{
    QTest::qWait(450);
    saveArtefact(window->grabWindow(), name);
}

inline void switchTheme(VpnProvider &vpn)
{
    vpn.toggleDarkMode();
    QTest::qWait(300);
}

} // namespace duvuzero::testing
