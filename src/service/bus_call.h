#pragma once
// Awaiting a D-Bus call, in the service and in its callers.
#include <QCoroDBus>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace duvuzero {

// The answer to `call`, or its error message, once it is there.
inline QCoro::Task<QDBusMessage> answered(QDBusPendingCall call)
{
    co_return co_await call;
}

} // namespace duvuzero
