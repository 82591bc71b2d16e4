/*
 * Keeps a table of the objects installed on each QML engine, keyed by meta-object, so engines
 * sharing a process do not see each other's. A lookup finds only what was installed earlier, and
 * an object deleted since then reads as null through its QPointer.
 */
#include "views/engine_singletons.h"

#include <QHash>
#include <QPointer>

namespace duvuzero::detail {

namespace {

using Installed = QHash<const QMetaObject *, QPointer<QObject>>;

// Never destroyed: an engine that outlives the statics still finds it.
QHash<const QQmlEngine *, Installed> &installedByEngine()
{
    static auto *table = new QHash<const QQmlEngine *, Installed>;
    return *table;
}

} // namespace

void installOnEngine(QQmlEngine &engine, const QMetaObject &type, QObject &object)
{
    // Without this the engine's garbage collector could delete an object that C++ still owns.
    QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
    auto &table = installedByEngine();
    if (!table.contains(&engine)) {
        const QQmlEngine *key = &engine;
        // Connected on the first install only; dropping the row keeps a later engine at the same
        // address from inheriting these objects.
        QObject::connect(&engine, &QObject::destroyed, [key] { installedByEngine().remove(key); });
    }
    table[&engine].insert(&type, &object);
}

QObject *installedOnEngine(const QQmlEngine *engine, const QMetaObject &type)
{
    QObject *object = installedByEngine().value(engine).value(&type);
    if (!object)
        qWarning("No %s installed on this QML engine", type.className());
    return object;
}

} // namespace duvuzero::detail
