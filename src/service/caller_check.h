#pragma once
// Who calls the service and whether polkit lets them control the tunnel.
// polkit is asked about the caller itself (its unique name on the bus),
// never about the service's own process; an answer that cannot be had is
// a refusal.
#include "core/lifetime.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

namespace duvuzero {

struct Caller {
    bool allowed = false;
    // The caller's uid, as the bus knows it; -1 when it could not be had.
    qint64 uid = -1;
    // Why it is refused, for the error reply.
    QString refusal;
};

class CallerCheck {
public:
    explicit CallerCheck(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    // Asks the bus for the uid of `sender` and polkit for `action` on its
    // behalf. `interactive`: polkit may ask the user to authenticate (a
    // start or a stop); otherwise it answers at once.
    QCoro::Task<Caller> check(QString sender, QString action, bool interactive);

private:
    QDBusConnection m_bus;
    Lifetime m_lifetime;
};

} // namespace duvuzero
