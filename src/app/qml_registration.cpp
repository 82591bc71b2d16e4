#include "app/qml_registration.h"

#include "app/deep_link_bridge.h"
#include "app/motion.h"
#include "app/window_activity.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"
#include "core/view_ref.h"
#include "views/esim/esim_countries_view.h"
#include "views/esim/esim_flag_provider.h"
#include "views/esim/esim_plans_view.h"
#include "views/home/connection_timer.h"
#include "views/navigation/screen_catalog.h"
#include "views/onboarding/circular_progress_painter.h"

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

void registerEsimViews(QQmlEngine &engine)
{
    static const bool typesRegistered = [] {
        qmlRegisterType<EsimCountriesView>(qmlModuleUri, 1, 0, "EsimCountriesView");
        qmlRegisterType<EsimPlansView>(qmlModuleUri, 1, 0, "EsimPlansView");
        qmlRegisterUncreatableType<EsimListModel>(qmlModuleUri, 1, 0, "EsimListModel",
                                                  QStringLiteral("made by the eSIM views"));
        return true;
    }();
    Q_UNUSED(typesRegistered);
    engine.addImageProvider(QStringLiteral("esimflag"), new EsimFlagProvider);
}

} // namespace duvuzero
