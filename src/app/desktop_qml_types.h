#pragma once
// The desktop shell's objects QML sees, named to the module "DuvuzERO":
// the "Launch at login" switch's state (one per process).
#include "desktop/launch_at_login.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace duvuzero {

// launchAtLogin()
struct LaunchAtLoginForeign {
    Q_GADGET
    QML_FOREIGN(duvuzero::LaunchAtLogin)
    QML_NAMED_ELEMENT(LaunchAtLogin)
    QML_SINGLETON

public:
    static LaunchAtLogin *create(QQmlEngine *engine, QJSEngine *);
};

} // namespace duvuzero
