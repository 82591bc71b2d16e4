#include "app/motion.h"

#include "app/qml_registration.h"

#include <QQmlEngine>

namespace duvuzero {

Motion::Motion(QObject *parent)
    : QObject(parent), m_animated(qEnvironmentVariableIntValue("DUVUZERO_NO_ANIMATIONS") != 1)
{
}

void registerMotion()
{
    static const bool registered = [] {
        qmlRegisterSingletonType<Motion>(qmlModuleUri, 1, 0, "Motion",
                                         [](QQmlEngine *engine, QJSEngine *) -> QObject * { return new Motion(engine); });
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace duvuzero
