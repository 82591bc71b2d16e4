// The books of the calls the service holds: each user's bound, the bound
// of calls whose user is not known yet, the bound in all, and places given
// back as the calls end.
#include "service/call_bounds.h"

#include <QTest>

#include <vector>

using namespace duvuzero;

namespace callboundstest {

using Ticket = CallBounds::Ticket;

constexpr qint64 small = heldBytes(0);

class TestCallBounds : public QObject {
    Q_OBJECT

private slots:
    void userBound_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("admitted");
        const CallBounds::Limits limits;
        QTest::newRow("small calls: counted") << small << limits.callsPerUser;
        // A configuration at the limit holds about 5 MiB.
        QTest::newRow("largest calls: by their bytes")
            << heldBytes(1 << 20) << int(limits.bytesPerUser / heldBytes(1 << 20));
    }

    // A user's calls beyond its bound are refused, on any of its names;
    // another user's still go in.
    void userBound()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, admitted);
        CallBounds bounds;
        std::vector<Ticket> held;
        QString refusal;
        for (int i = 0; i < admitted; ++i) {
            std::optional<Ticket> ticket = bounds.enter(QStringLiteral(":1.%1").arg(i), 1000u, bytes, &refusal);
            QVERIFY2(ticket, qPrintable(refusal));
            held.push_back(std::move(*ticket));
        }
        QVERIFY(!bounds.enter(QStringLiteral(":1.999"), 1000u, bytes, &refusal));
        QVERIFY2(refusal.contains(QLatin1String("too many calls of this user")), qPrintable(refusal));
        QCOMPARE(bounds.callsOf(1000), admitted);
        QVERIFY(bounds.enter(QStringLiteral(":1.5000"), 1001u, bytes, &refusal));
        // One call ended: room for one more.
        held.pop_back();
        QVERIFY(bounds.enter(QStringLiteral(":1.999"), 1000u, bytes, &refusal));
    }

    // Places are given back as tickets go, also tickets moved about.
    void ticketsGiveTheirPlacesBack()
    {
        CallBounds bounds;
        QString refusal;
        {
            std::optional<Ticket> known = bounds.enter(QStringLiteral(":1.1"), 1000u, 5000, &refusal);
            std::optional<Ticket> unknown = bounds.enter(QStringLiteral(":1.2"), std::nullopt, 7000, &refusal);
            QVERIFY(known && unknown);
            QCOMPARE(bounds.callsInAll(), 2);
            QCOMPARE(bounds.bytesInAll(), 12000);
            Ticket moved = std::move(*known);
            QVERIFY(!known->holdsPlace());
            QVERIFY(moved.holdsPlace());
            *unknown = std::move(moved);
            QCOMPARE(bounds.callsInAll(), 1);
            QCOMPARE(bounds.bytesInAll(), 5000);
        }
        QCOMPARE(bounds.callsInAll(), 0);
        QCOMPARE(bounds.bytesInAll(), 0);
        QCOMPARE(bounds.callsOf(1000), 0);
    }

    // A ticket that outlives the books gives nothing back.
    void ticketOutlivesTheBounds()
    {
        std::optional<Ticket> ticket;
        {
            CallBounds bounds;
            QString refusal;
            ticket = bounds.enter(QStringLiteral(":1.1"), 1000u, small, &refusal);
            QVERIFY(ticket && ticket->holdsPlace());
        }
        QVERIFY(!ticket->holdsPlace());
        ticket.reset();
    }

    // Until the bus tells who calls: a few calls per name, and the small
    // calls of one user's names (the bus lets a user have at most 256
    // connections) cannot fill their pool; the large ones share bytes.
    void unknownCallers()
    {
        CallBounds bounds;
        const CallBounds::Limits limits;
        std::vector<Ticket> held;
        QString refusal;
        for (int name = 0; name < 256; ++name) {
            for (int i = 0; i < limits.callsPerUnknownName; ++i) {
                std::optional<Ticket> ticket
                    = bounds.enter(QStringLiteral(":1.%1").arg(name), std::nullopt, small, &refusal);
                QVERIFY2(ticket, qPrintable(refusal));
                held.push_back(std::move(*ticket));
            }
            QVERIFY(!bounds.enter(QStringLiteral(":1.%1").arg(name), std::nullopt, small, &refusal));
            QVERIFY2(refusal.contains(QLatin1String("while the bus tells who made them")), qPrintable(refusal));
        }
        // Large calls of new names until their bytes are taken.
        int large = 0;
        for (; large < 100; ++large) {
            std::optional<Ticket> ticket
                = bounds.enter(QStringLiteral(":2.%1").arg(large), std::nullopt, heldBytes(1 << 20), &refusal);
            if (!ticket)
                break;
            held.push_back(std::move(*ticket));
        }
        QCOMPARE(large, int(limits.unknownBytes / heldBytes(1 << 20)));
        // Another user's first small call still goes in.
        QVERIFY2(bounds.enter(QStringLiteral(":3.1"), std::nullopt, small, &refusal), qPrintable(refusal));
    }

    // A call taken in before its uid was known counts for its user once
    // known; over the user's bound it gives its place up.
    void attributed()
    {
        const CallBounds::Limits limits;
        CallBounds bounds;
        QString refusal;
        std::vector<Ticket> held;
        for (int i = 0; i < limits.callsPerUser; ++i) {
            std::optional<Ticket> ticket = bounds.enter(QStringLiteral(":1.%1").arg(i), std::nullopt, small, &refusal);
            QVERIFY(ticket);
            QVERIFY(bounds.attribute(*ticket, 1000u, &refusal));
            QCOMPARE(ticket->uid(), std::optional<uint>(1000u));
            held.push_back(std::move(*ticket));
        }
        QCOMPARE(bounds.callsOf(1000), limits.callsPerUser);
        std::optional<Ticket> late = bounds.enter(QStringLiteral(":1.900"), std::nullopt, small, &refusal);
        QVERIFY(late);
        QCOMPARE(bounds.callsInAll(), limits.callsPerUser + 1);
        QVERIFY(!bounds.attribute(*late, 1000u, &refusal));
        QVERIFY(!late->holdsPlace());
        QVERIFY2(refusal.contains(QLatin1String("too many calls of this user")), qPrintable(refusal));
        QCOMPARE(bounds.callsInAll(), limits.callsPerUser);
        // Its name may call again.
        QVERIFY(bounds.enter(QStringLiteral(":1.900"), std::nullopt, small, &refusal));
    }

    // Many users together meet the bound in all.
    void boundInAll()
    {
        CallBounds::Limits limits;
        limits.callsInAll = 40;
        CallBounds bounds(limits);
        QString refusal;
        std::vector<Ticket> held;
        for (uint uid = 0; uid < 10; ++uid) {
            for (int i = 0; i < 4; ++i) {
                std::optional<Ticket> ticket = bounds.enter(QStringLiteral(":1.%1").arg(uid), uid, small, &refusal);
                QVERIFY(ticket);
                held.push_back(std::move(*ticket));
            }
        }
        QVERIFY(!bounds.enter(QStringLiteral(":1.100"), 100u, small, &refusal));
        QVERIFY2(refusal.contains(QLatin1String("the service has too many calls")), qPrintable(refusal));
    }
};

} // namespace callboundstest

QTEST_GUILESS_MAIN(callboundstest::TestCallBounds)
#include "test_call_bounds.moc"
