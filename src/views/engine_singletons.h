#pragma once
// The objects a frame hands to its QML engine as singletons. Start-up makes
// one set of state objects per frame and installs each on the frame's engine;
// a singleton type's create() then answers the object installed on the
// engine that asks. Tests start several frames in one process, one engine
// each, and each engine sees its own frame's objects. C++ keeps them all.
#include <QQmlEngine>

namespace duvuzero {

namespace detail {
void installOnEngine(QQmlEngine &engine, const QMetaObject &type, QObject &object);
QObject *installedOnEngine(const QQmlEngine *engine, const QMetaObject &type);
} // namespace detail

template<typename T>
void installSingleton(QQmlEngine &engine, T &object)
{
    detail::installOnEngine(engine, T::staticMetaObject, object);
}

// Null, with a warning, when start-up installed no such object on `engine`.
template<typename T>
T *installedSingleton(const QQmlEngine *engine)
{
    return static_cast<T *>(detail::installedOnEngine(engine, T::staticMetaObject));
}

// A process-wide object as the singleton of every engine.
template<typename T>
T *sharedSingleton(T &object)
{
    QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
    return &object;
}

} // namespace duvuzero
