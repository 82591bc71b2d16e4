#include "app/qml_registration.h"

#include "app/screen_catalog.h"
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

    // A screen counts as shown while its item still sits in a window; screens
    // the stack let go of are destroyed or detached.
    ViewRef::setOnScreenTest([](QObject *view) {
        if (auto *item = qobject_cast<QQuickItem *>(view))
            return item->window() != nullptr;
        return true;
    });
}

} // namespace duvuzero
