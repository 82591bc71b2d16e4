#pragma once
// The uid of each caller, by its unique name on the bus. The bus is asked
// once per name (a name is never used again on a bus), by a few questions
// at a time; the calls of a name asked about wait for the one answer. A
// name is forgotten when the bus says it has gone.
#include "core/lifetime.h"
#include "service/fair_turns.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace duvuzero {

class CallerUids : public QObject {
    Q_OBJECT

public:
    // Questions to the bus waiting at once.
    static constexpr int askedAtOnce = 16;
    // Names kept; past this all are forgotten (and asked about again).
    static constexpr qsizetype keptNames = 8192;

    explicit CallerUids(QDBusConnection bus, QObject *parent = nullptr);
    ~CallerUids() override;

    // The uid of `name` when the bus has told it already.
    std::optional<uint> known(const QString &name) const;
    // The uid once the bus has told it; none when it cannot (the name has
    // gone, or the bus did not answer).
    QCoro::Task<std::optional<uint>> uidOf(QString name);

    qsizetype knownCount() const { return m_known.size(); }

private slots:
    void nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    // The answer about one name, awaited by each of its calls.
    struct Question {
        bool answered = false;
        // The name left the bus meanwhile: its answer is not kept.
        bool gone = false;
        std::optional<uint> uid;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter;

    QCoro::Task<> ask(QString name, std::shared_ptr<Question> question);

    QDBusConnection m_bus;
    FairTurns m_turns;
    QHash<QString, uint> m_known;
    QHash<QString, std::shared_ptr<Question>> m_asked;
    Lifetime m_lifetime;
};

} // namespace duvuzero
