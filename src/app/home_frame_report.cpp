/*
 * Waits until the screen stack's current screen is the main frame, then hands over to
 * reportFirstFrameAndQuit.
 */
#include "app/first_frame_report.h"

#include "core/screen_stack.h"

#include <QQuickWindow>

namespace duvuzero {

void reportHomeFrameAndQuit(QQuickWindow &window)
{
    auto *connection = new QMetaObject::Connection;
    *connection = QObject::connect(&appNavigatorKey(), &ScreenStack::changed, &window, [connection, &window] {
        if (appNavigatorKey().current() != QLatin1String("BottomNavBar"))
            return;
        QObject::disconnect(*connection);
        delete connection;
        reportFirstFrameAndQuit(window);
        // Asks for a new frame, as a window with nothing to redraw might not swap one.
        window.update();
    });
}

} // namespace duvuzero
