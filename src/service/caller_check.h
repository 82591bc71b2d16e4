#pragma once
// Whether polkit lets a caller control the tunnel. polkit is asked about
// the caller itself (its unique name on the bus), never about the service's
// own process; an answer that cannot be had is a refusal. A reading
// (status, output) may rest on polkit's answer, yes or no, for the same
// caller from the last few seconds, forgotten as soon as polkit says its
// rules or authorisations changed: polkit's own answer takes about 2 ms, and
// a refused caller's flood of readings then costs nearly nothing. A start or
// a stop always asks.
//
// A few questions wait for polkit at a time, a few of them for one user,
// and the users whose calls wait take turns (fair_turns.h): the bus refuses
// a connection more than 128 waiting replies, and one user's flood must not
// hold up another's question.
#include "core/clock.h"
#include "core/lifetime.h"
#include "service/fair_turns.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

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
    // How long an answer may stand for a reading.
    static constexpr Millis readingGrace{5000};
    // Questions waiting for polkit at once, in all and of one user.
    static constexpr int askedAtOnce = 32;
    static constexpr int askedAtOnceForOne = 4;

    explicit CallerCheck(QDBusConnection bus, QObject *parent = nullptr);

    // polkit's answer for a reading of `sender` from the last few seconds.
    std::optional<Caller> recentAnswer(const QString &sender, const QString &action) const;
    // Asks polkit for `action` on behalf of `sender`, whose uid the bus
    // gave as `uid`. `interactive`: polkit may ask the user to authenticate
    // (a start or a stop); otherwise it answers at once.
    QCoro::Task<Caller> check(QString sender, uint uid, QString action, bool interactive);

private slots:
    void forgetAnswers();

private:
    struct Answer {
        Caller caller;
        SteadyTime at;
    };

    QCoro::Task<Caller> ask(QString sender, uint uid, QString action, bool interactive);
    void keep(const QString &key, const Caller &caller);

    QDBusConnection m_bus;
    FairTurns m_turns;
    QHash<QString, Answer> m_answers;
    // The answers are pruned of old ones when they grow past this.
    qsizetype m_pruneAt = 1024;
    // Counts polkit's announcements: an answer asked for before the last
    // one is not kept.
    quint64 m_generation = 0;
    Lifetime m_lifetime;
};

} // namespace duvuzero
