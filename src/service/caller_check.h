#pragma once
// Who calls the service and whether polkit lets them control the tunnel.
// polkit is asked about the caller itself (its unique name on the bus),
// never about the service's own process; an answer that cannot be had is
// a refusal. A reading (status, output) may rest on polkit's yes for the
// same caller from the last few seconds, forgotten as soon as polkit says
// its rules or authorisations changed: polkit's own answer takes about 2 ms.
// A start or a stop always asks.
#include "core/clock.h"
#include "core/lifetime.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

namespace duvuzero {

struct Caller {
    bool allowed = false;
    // The caller's uid, as the bus knows it; -1 when it could not be had.
    qint64 uid = -1;
    // Why it is refused, for the error reply.
    QString refusal;
};

class CallerCheck : public QObject {
    Q_OBJECT

public:
    // How long a yes may stand for a reading.
    static constexpr Millis readingGrace{5000};

    explicit CallerCheck(QDBusConnection bus, QObject *parent = nullptr);

    // Asks the bus for the uid of `sender` and polkit for `action` on its
    // behalf. `interactive`: polkit may ask the user to authenticate (a
    // start or a stop); otherwise it answers at once.
    QCoro::Task<Caller> check(QString sender, QString action, bool interactive);

private slots:
    void forgetAnswers();

private:
    struct Answer {
        Caller caller;
        SteadyTime at;
    };

    QDBusConnection m_bus;
    QHash<QString, Answer> m_answers;
    Lifetime m_lifetime;
};

} // namespace duvuzero
