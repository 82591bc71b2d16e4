// Turns shared between keys: the bounds in all and per key, the order a
// key's waiters are served in, the keys served in turn, and no waiter
// resumed once the turns are gone.
#include "service/fair_turns.h"

#include <QCoreApplication>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

using namespace duvuzero;

namespace fairturnstest {

// Who took turns, in order, and the turns still held by each taker.
struct Takers {
    QStringList order;
    std::map<QString, FairTurns::Turn> held;
    std::vector<QCoro::Task<>> running;
};

QCoro::Task<> takeTurn(FairTurns &turns, uint key, QString name, Takers &takers)
{
    FairTurns::Turn turn = co_await turns.take(key);
    takers.order.append(name);
    takers.held.emplace(name, std::move(turn));
}

class TestFairTurns : public QObject {
    Q_OBJECT

    static void take(FairTurns &turns, uint key, const QString &name, Takers &takers)
    {
        takers.running.push_back(takeTurn(turns, key, name, takers));
    }

    // Lets the waiters handed a turn run.
    static void settle() { QCoreApplication::processEvents(); }

private slots:
    // At most two out, one per key; a turn given back goes to the next key.
    void boundsInAllAndPerKey()
    {
        FairTurns turns(2, 1);
        Takers takers;
        take(turns, 1, QStringLiteral("a1"), takers);
        take(turns, 1, QStringLiteral("a2"), takers);
        take(turns, 2, QStringLiteral("b1"), takers);
        take(turns, 3, QStringLiteral("c1"), takers);
        settle();
        QCOMPARE(takers.order, (QStringList{QStringLiteral("a1"), QStringLiteral("b1")}));
        QCOMPARE(turns.out(), 2);
        QCOMPARE(turns.waiting(), 2);
        takers.held.erase(QStringLiteral("a1"));
        settle();
        QCOMPARE(takers.order.last(), QStringLiteral("a2"));
        takers.held.erase(QStringLiteral("b1"));
        settle();
        QCOMPARE(takers.order.last(), QStringLiteral("c1"));
        QCOMPARE(turns.waiting(), 0);
        takers.held.clear();
        QCOMPARE(turns.out(), 0);
    }

    // A key with many waiters gets one turn in each round; a key that
    // comes later is served before that key's second waiter.
    void keysAreServedInTurn()
    {
        FairTurns turns(1, 1);
        Takers takers;
        take(turns, 0, QStringLiteral("first"), takers);
        for (int i = 1; i <= 3; ++i)
            take(turns, 1, QStringLiteral("a%1").arg(i), takers);
        take(turns, 2, QStringLiteral("b1"), takers);
        take(turns, 3, QStringLiteral("c1"), takers);
        take(turns, 2, QStringLiteral("b2"), takers);
        while (!takers.held.empty()) {
            takers.held.clear();
            settle();
        }
        QCOMPARE(takers.order,
                 (QStringList{QStringLiteral("first"), QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1"),
                              QStringLiteral("a2"), QStringLiteral("b2"), QStringLiteral("a3")}));
    }

    // A key at its own bound is passed over while others wait; it goes on
    // once one of its turns comes back.
    void keyAtItsBoundIsPassedOver()
    {
        FairTurns turns(3, 2);
        Takers takers;
        take(turns, 1, QStringLiteral("a1"), takers);
        take(turns, 1, QStringLiteral("a2"), takers);
        take(turns, 1, QStringLiteral("a3"), takers);
        take(turns, 2, QStringLiteral("b1"), takers);
        settle();
        QCOMPARE(takers.order, (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1")}));
        takers.held.erase(QStringLiteral("b1"));
        settle();
        QCOMPARE(takers.order.size(), 3);
        takers.held.erase(QStringLiteral("a1"));
        settle();
        QCOMPARE(takers.order.last(), QStringLiteral("a3"));
    }

    // Waiters of turns that are gone are never resumed; turns given back
    // after that touch nothing.
    void goneTurnsResumeNoWaiter()
    {
        auto turns = std::make_unique<FairTurns>(1, 1);
        Takers takers;
        take(*turns, 1, QStringLiteral("a1"), takers);
        take(*turns, 1, QStringLiteral("a2"), takers);
        turns.reset();
        takers.held.clear();
        settle();
        QCOMPARE(takers.order, QStringList{QStringLiteral("a1")});
    }
};

} // namespace fairturnstest

QTEST_GUILESS_MAIN(fairturnstest::TestFairTurns)
#include "test_fair_turns.moc"
