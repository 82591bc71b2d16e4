// What each view singleton of the module "DuvuzERO.Views" answers to the
// engine that asks for it: the frame's own object, which start-up installed
// on that engine.
#include "views/account/account_view.h"
#include "views/engine_singletons.h"
#include "views/feedback/feedback_view.h"
#include "views/home/home_view.h"
#include "views/protocol/protocol_view.h"
#include "views/servers/servers_view.h"
#include "views/settings/settings_view.h"

namespace duvuzero {

HomeView *HomeView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<HomeView>(engine);
}

FeedbackView *FeedbackView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<FeedbackView>(engine);
}

SettingsView *SettingsView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<SettingsView>(engine);
}

AccountView *AccountView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<AccountView>(engine);
}

ServersView *ServersView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<ServersView>(engine);
}

ProtocolView *ProtocolView::create(QQmlEngine *engine, QJSEngine *)
{
    return installedSingleton<ProtocolView>(engine);
}

} // namespace duvuzero
