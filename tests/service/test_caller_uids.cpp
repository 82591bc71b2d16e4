// The uids of callers by their bus names, on a private system bus: told by
// the bus once, forgotten when the name leaves the bus, none for a name the
// bus does not know.
#include "service/caller_uids.h"
#include "support/system_bus_world.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QTest>

#include <memory>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace calleruidstest {

class TestCallerUids : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemBusWorld> m_world;

private slots:
    void initTestCase()
    {
        if (const QString reason = SystemBusWorld::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_world = std::make_unique<SystemBusWorld>();
        QVERIFY2(m_world->start(), qPrintable(m_world->error()));
    }

    void cleanupTestCase() { m_world.reset(); }

    // A name's uid is the bus's answer, kept while the name is on the bus
    // and forgotten once it has left; several calls of one name share the
    // question.
    void keptUntilTheNameLeaves()
    {
        QDBusConnection own = QDBusConnection::connectToBus(m_world->busAddress(), QStringLiteral("uids-own"));
        // The caller's connection closes once nothing holds it.
        const QString name
            = QDBusConnection::connectToBus(m_world->busAddress(), QStringLiteral("uids-caller")).baseService();
        QVERIFY(own.isConnected() && !name.isEmpty());
        CallerUids uids(own);
        QCOMPARE(uids.known(name), std::nullopt);
        auto first = uids.uidOf(name);
        auto second = uids.uidOf(name);
        QCOMPARE(QCoro::waitFor(std::move(first)), std::optional<uint>(0));
        QCOMPARE(QCoro::waitFor(std::move(second)), std::optional<uint>(0));
        QCOMPARE(uids.known(name), std::optional<uint>(0));
        QCOMPARE(uids.knownCount(), 1);

        QDBusConnection::disconnectFromBus(QStringLiteral("uids-caller"));
        QVERIFY(QTest::qWaitFor([&] { return !uids.known(name); }, 20000));
        QCOMPARE(uids.knownCount(), 0);
        QDBusConnection::disconnectFromBus(QStringLiteral("uids-own"));
    }

    // A name the bus does not know has no uid, and is not kept.
    void unknownNameHasNone()
    {
        QDBusConnection own = QDBusConnection::connectToBus(m_world->busAddress(), QStringLiteral("uids-own"));
        CallerUids uids(own);
        QCOMPARE(QCoro::waitFor(uids.uidOf(QStringLiteral(":1.999999"))), std::nullopt);
        QCOMPARE(uids.knownCount(), 0);
        QDBusConnection::disconnectFromBus(QStringLiteral("uids-own"));
    }
};

} // namespace calleruidstest

QTEST_GUILESS_MAIN(calleruidstest::TestCallerUids)
#include "test_caller_uids.moc"
