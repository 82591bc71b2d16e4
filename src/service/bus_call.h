#pragma once
// Awaiting a D-Bus call the service made.
#include <QCoroDBus>
#include <QDBusPendingCall>

namespace duvuzero {

// Ends when `call` has its answer or its error.
inline QCoro::Task<> answered(QDBusPendingCall call)
{
    co_await call;
}

} // namespace duvuzero
