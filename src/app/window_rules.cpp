/*
 * Sizes and centres the window, pins that size, sets the background and, if asked, shows and
 * focuses it. Everything but the last step also applies to a window that stays hidden.
 */
#include "app/window_rules.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace duvuzero {

namespace {

QScreen *screenUnderCursor()
{
    // screenAt gives null when the cursor lies on no screen, so the primary screen stands in.
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

// Window managers honour minimum = maximum; platforms that do not (offscreen,
// some tiling managers) get the size put back.
void keepFixedSize(QWindow &window)
{
    const auto restore = [&window] {
        if (window.size() != windowSize)
            window.resize(windowSize);
    };
    // The restoring resize fires these signals again; the size comparison in the lambda ends that
    // loop.
    QObject::connect(&window, &QWindow::widthChanged, &window, restore);
    QObject::connect(&window, &QWindow::heightChanged, &window, restore);
}

} // namespace

void applyWindowRules(QWindow &window, bool show)
{
    window.resize(windowSize);
    if (QScreen *screen = screenUnderCursor()) {
        QRect frame(QPoint(), windowSize);
        frame.moveCenter(screen->availableGeometry().center());
        window.setScreen(screen);
        window.setPosition(frame.topLeft());
    }
    window.setMinimumSize(windowSize);
    window.setMaximumSize(windowSize);
    keepFixedSize(window);
    if (auto *quick = qobject_cast<QQuickWindow *>(&window))
        quick->setColor(Qt::white);
    if (!show)
        return;
    window.show();
    window.requestActivate();
}

} // namespace duvuzero
