#include "app/qml_registration.h"

#include "app/circular_progress_painter.h"
#include "app/connection_timer.h"
#include "app/deep_link_bridge.h"
#include "app/motion.h"
#include "app/screen_catalog.h"
#include "app/window_activity.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"
#include "core/view_ref.h"

#include <QQuickItem>

namespace duvuzero {

void registerFrameSingletons(NavProvider &nav)
{
    detail::registerSingleton("NavProvider", nav);
    detail::registerSingleton("MessageBar", customSnackbar());
    detail::registerSingleton("AppNavigator", appNavigatorKey());
    detail::registerSingleton("Screens", screenCatalog());
    detail::registerSingleton("DeepLinks", deepLinkBridge());
    detail::registerSingleton("WindowActivity", windowActivity());
    registerMotion();
    static const bool typesRegistered = [] {
        qmlRegisterType<ConnectionTimer>(qmlModuleUri, 1, 0, "ConnectionTimer");
        qmlRegisterType<CircularProgressPainter>(qmlModuleUri, 1, 0, "CircularProgressPainter");
        return true;
    }();
    Q_UNUSED(typesRegistered);

    // A screen counts as shown while its item sits in a window and is
    // visible (with all its parents): screens the stack let go of are
    // destroyed or detached, the ones under the top are hidden, and a tab
    // that was left is destroyed.
    ViewRef::setOnScreenTest([](QObject *view) {
        if (auto *item = qobject_cast<QQuickItem *>(view))
            return item->window() != nullptr && item->isVisible();
        return true;
    });
}

} // namespace duvuzero
