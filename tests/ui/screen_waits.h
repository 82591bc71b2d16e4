#pragma once
// Waiting for the real QML to come to rest, for UI tests: a screen shown
// with no slide running, a sheet fully open, the theme's blend at its end,
// pictures loaded; and saving the settled window. The UI tests run with
// DUVUZERO_NO_ANIMATIONS=1, so slides and blends end at once; the waits
// hold with animations on as well.
#include "app/start_up.h"
#include "core/manual_clock.h"
#include "ui_support.h"

#include <QColor>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

namespace duvuzero::testing {

// Generous: only a failing wait takes this long, and a loaded machine must
// not turn a slow frame into a failure.
inline constexpr int settleLimitMs = 10000;

// A screen of the stack is sliding in or out: each slide is an animation
// object of the stack while it runs.
inline bool slideRunning(QQuickItem *stack)
{
    const QObjectList parts = stack->children();
    return std::any_of(parts.begin(), parts.end(), [](QObject *part) {
        return part->inherits("QQuickAbstractAnimation") && part->property("running").toBool();
    });
}

// No slide runs and the screen that left is gone: only the top screen of the
// stack is visible.
inline bool stackAtRest(QQuickWindow *window)
{
    QQuickItem *stack = findItem(window, QStringLiteral("screenStack"));
    if (!stack || slideRunning(stack))
        return false;
    const QList<QQuickItem *> screens = stack->childItems();
    return std::count_if(screens.begin(), screens.end(), [](QQuickItem *screen) { return screen->isVisible(); }) == 1;
}

// No slide runs and the layout is done (no polish pending), so every item
// is where a tap expects it.
inline bool screenAtRest(QQuickWindow *window)
{
    return stackAtRest(window) && !QQuickTest::qIsPolishScheduled(window);
}

// The theme's blend has reached the controller's mode: the window's
// background is pure white or pure black.
inline bool themeAtRest(const AppFrame &frame)
{
    QQuickItem *background = findItem(frame.window, QStringLiteral("rootBackground"));
    const QColor target = frame.vpnProvider->darkMode ? QColor(Qt::black) : QColor(Qt::white);
    return background && background->property("color").value<QColor>().rgba() == target.rgba();
}

// No picture of the shown screens is still loading. A picture counts while
// hidden itself: views often show one only once it is ready (a placeholder
// stands in meanwhile).
inline bool picturesLoaded(QQuickItem *root)
{
    if (!root)
        return true;
    constexpr int loading = 2; // Image.Loading
    if (root->inherits("QQuickImageBase") && root->property("status").toInt() == loading)
        return false;
    if (!root->isVisible())
        return true;
    const QList<QQuickItem *> children = root->childItems();
    return std::all_of(children.begin(), children.end(), [](QQuickItem *child) { return picturesLoaded(child); });
}

// No sheet or dialog is sliding in or out: each is closed or fully open.
inline bool popupsAtRest(QQuickWindow *window)
{
    const QObjectList objects = window->findChildren<QObject *>();
    return std::none_of(objects.begin(), objects.end(), [](QObject *object) {
        return object->inherits("QQuickPopup") && object->property("visible").toBool()
            && !object->property("opened").toBool();
    });
}

inline bool windowAtRest(const AppFrame &frame)
{
    return screenAtRest(frame.window) && popupsAtRest(frame.window) && themeAtRest(frame);
}

// Waits until the screen is shown and at rest. The program's own waits run
// on the manual clock, moved on meanwhile.
[[nodiscard]] inline bool waitForScreen(QQuickWindow *window, ManualClock &clock, const QString &objectName,
                          int limitMs = settleLimitMs)
{
    return QTest::qWaitFor([&] {
        clock.advance(std::chrono::milliseconds(100));
        return findVisible(window, objectName) != nullptr && screenAtRest(window);
    }, limitMs);
}

// The sheet or dialog of that objectName, also when it is closed.
inline QObject *findPopup(QQuickWindow *window, const QString &objectName)
{
    return window->findChild<QObject *>(objectName);
}

// Waits until the sheet or dialog is fully open: shown, its slide in ended.
[[nodiscard]] inline bool waitForPopupOpen(QQuickWindow *window, const QString &objectName)
{
    return QTest::qWaitFor([&] {
        QObject *popup = findPopup(window, objectName);
        return popup && popup->property("opened").toBool();
    }, settleLimitMs);
}

// Waits until the window is at rest and its pictures have loaded, then
// saves it. Screenshots are artefacts, but a window that never comes to rest
// is a finding; a picture may hang on purpose (a test of a silent server),
// so one still loading after a while is only noted.
inline void shoot(const AppFrame &frame, const QString &name)
{
    QVERIFY2(QTest::qWaitFor([&] { return windowAtRest(frame); }, settleLimitMs),
             qPrintable(QStringLiteral("the window did not come to rest for %1").arg(name)));
    if (!QTest::qWaitFor([&] { return picturesLoaded(frame.window->contentItem()); }, 2000))
        qInfo("%s: saved while a picture still loads", qPrintable(name));
    saveArtefact(frame.window->grabWindow(), name);
}

// Switches between the light and the dark theme and waits for the blend.
inline void switchTheme(const AppFrame &frame)
{
    frame.vpnProvider->toggleDarkMode();
    QVERIFY2(QTest::qWaitFor([&] { return themeAtRest(frame); }, settleLimitMs), "the theme's blend did not end");
}

} // namespace duvuzero::testing
