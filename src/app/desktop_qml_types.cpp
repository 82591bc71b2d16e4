/*
 * Answers an asking engine with the process-wide launchAtLogin() object.
 */
#include "app/desktop_qml_types.h"

#include "views/engine_singletons.h"

namespace duvuzero {

LaunchAtLogin *LaunchAtLoginForeign::create(QQmlEngine *, QJSEngine *)
{
    return sharedSingleton(launchAtLogin());
}

} // namespace duvuzero
