// The stored connection time read back safely, and the home timer that
// counts from it on the clock.
#include "connection/connect_time.h"
#include "core/debug_log.h"
#include "support/quiet_world.h"
#include "views/home/connection_timer.h"

#include <QSignalSpy>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

// The first tests cover the parsing and formatting functions alone; the later ones run a whole
// ConnectionTimer against the preferences and clock of a QuietWorld.
class TestConnectionTimer : public QObject {
    Q_OBJECT

private slots:
    void connectTimeIsReadSafely_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds"); // -1: unreadable
        // The row texts come from this world, but the test measures them against the clock of
        // another one, so the expected seconds hold only if both worlds start at the same instant.
        QuietWorld world;
        QTest::newRow("five minutes ago") << world.storedTimeAgo(5min) << qint64(300);
        // The three extra digits place the stored time 250 microseconds later. The elapsed time is
        // then 89.99975 s, which is cut to 89 and not rounded to 90.
        QTest::newRow("with microseconds") << world.storedTimeAgo(90s) + QStringLiteral("250") << qint64(89);
        QTest::newRow("just now") << world.storedTimeAgo(0ms) << qint64(0);
        QTest::newRow("two days ago, not wrapped") << world.storedTimeAgo(49h) << qint64(49 * 3600);
        QTest::newRow("not a date") << QStringLiteral("yesterday") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
        // This row and those after it up to the zone pin the accepted form: a blank between date
        // and time, a fraction of a second, and no zone suffix.
        QTest::newRow("ISO form with T") << QStringLiteral("2025-12-15T10:00:00.000") << qint64(-1);
        QTest::newRow("no milliseconds") << QStringLiteral("2025-12-15 10:00:00") << qint64(-1);
        QTest::newRow("with a zone") << QStringLiteral("2025-12-15 10:00:00.000Z") << qint64(-1);
        QTest::newRow("day that does not exist") << QStringLiteral("2025-02-30 10:00:00.000") << qint64(-1);
        QTest::newRow("an hour in the future") << world.storedTimeAgo(-1h) << qint64(-1);
        // A signed 64-bit count of nanoseconds from 1970 ends in 2262, so the range has to be
        // checked before converting.
        QTest::newRow("year 2300 (would wrap)") << QStringLiteral("2300-01-01 00:00:00.000") << qint64(-1);
        // Wrapping takes off about 584 years, which would turn 2600 into a believable date near
        // 2015 and show a long connection.
        QTest::newRow("year 2600 (would wrap into the past)") << QStringLiteral("2600-06-01 00:00:00.000") << qint64(-1);
        QTest::newRow("year 999") << QStringLiteral("0999-05-01 10:00:00.000") << qint64(-1);
        QTest::newRow("before 1970") << QStringLiteral("1969-12-30 10:00:00.000") << qint64(-1);
        QTest::newRow("trailing text") << world.storedTimeAgo(5min) + QStringLiteral("x") << qint64(-1);
    }

    void connectTimeIsReadSafely()
    {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QuietWorld world;
        const auto elapsed = connectedFor(text, world.clock.now());
        if (seconds < 0) {
            QVERIFY(!elapsed.has_value());
        } else {
            QVERIFY(elapsed.has_value());
            QCOMPARE(qint64(elapsed->count()), seconds);
        }
    }

    void elapsedTimeTexts_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("1 h 2 min 5 s") << qint64(3725) << "01:02:05";
        QTest::newRow("59 s") << qint64(59) << "00:00:59";
        QTest::newRow("25 h, not wrapped") << qint64(25 * 3600) << "25:00:00";
        // 360061 s is 100 hours, 1 minute and 1 second; the hours field grows to three digits
        // instead of starting over.
        QTest::newRow("100 h") << qint64(100 * 3600 + 61) << "100:01:01";
    }

    void elapsedTimeTexts()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(ConnectionTimer::format(std::chrono::seconds(seconds)), text);
    }

    void countsFromTheStoredTimeWhileConnected()
    {
        QuietWorld world;
        world.preferences->setString(QStringLiteral("connectTime"), world.storedTimeAgo(3725s));
        LogCapture log;
        ConnectionTimer timer;
        // Being connected before start() is what makes the display resume from the stored time.
        // Until start() runs, it shows only the placeholder.
        timer.setConnected(true);
        QCOMPARE(timer.text(), QStringLiteral("--:--:--"));
        timer.start();
        QVERIFY(log.mentions(QStringLiteral("ConnectionTimer: connectTime = ")));
        QCOMPARE(timer.text(), QStringLiteral("01:02:05"));
        QSignalSpy redraws(&timer, &ConnectionTimer::changed);
        world.clock.advance(1000ms);
        QCOMPARE(timer.text(), QStringLiteral("01:02:06"));
        // At 3726.999 s the text still reads 01:02:06, and the last millisecond turns it over. The
        // three advances cross two whole seconds, hence two redraws.
        world.clock.advance(999ms);
        QCOMPARE(timer.text(), QStringLiteral("01:02:06"));
        world.clock.advance(1ms);
        QCOMPARE(timer.text(), QStringLiteral("01:02:07"));
        QCOMPARE(redraws.count(), 2);
    }

    // The reverse order of calls: a connection made while the display is already running is a new
    // one, so the stored two hours are not used.
    void connectingWhileShownCountsFromZero()
    {
        QuietWorld world;
        world.preferences->setString(QStringLiteral("connectTime"), world.storedTimeAgo(2h));
        ConnectionTimer timer;
        timer.start();
        QCOMPARE(timer.text(), QStringLiteral("00:00:00"));
        world.clock.advance(5000ms);
        QCOMPARE(timer.text(), QStringLiteral("00:00:00"));
        // Without a connection no action is left on the clock, so an idle display causes no
        // wake-ups.
        QCOMPARE(world.clock.pendingCount(), 0u);

        timer.setConnected(true);
        QCOMPARE(timer.text(), QStringLiteral("00:00:00"));
        world.clock.advance(1000ms);
        QCOMPARE(timer.text(), QStringLiteral("00:00:01"));

        // Disconnected: the ticker stops and the display shows zero.
        timer.setConnected(false);
        QCOMPARE(timer.text(), QStringLiteral("00:00:00"));
        QCOMPARE(world.clock.pendingCount(), 0u);
        // The last counted value survives the disconnect; the zero in the text comes from the
        // connection state.
        QCOMPARE(timer.elapsed(), 1s);
    }

    void unreadableOrMissingTimeShowsZero_data()
    {
        QTest::addColumn<QString>("stored"); // null: nothing stored
        QTest::newRow("nothing stored") << QString();
        QTest::newRow("not a date") << QStringLiteral("<script>");
        QTest::newRow("in the future") << QStringLiteral("2999-01-01 00:00:00.000");
        QTest::newRow("far past") << QStringLiteral("0001-01-01 00:00:00.000");
    }

    void unreadableOrMissingTimeShowsZero()
    {
        QFETCH(QString, stored);
        QuietWorld world;
        // A null string stands for a missing entry, so nothing is written and the timer meets an
        // absent key.
        if (!stored.isNull())
            world.preferences->setString(QStringLiteral("connectTime"), stored);
        ConnectionTimer timer;
        timer.setConnected(true);
        timer.start();
        QCOMPARE(timer.text(), QStringLiteral("00:00:00"));
        // The fallback is a count that begins at start(), not a frozen zero, so the next second
        // must show.
        world.clock.advance(1000ms);
        QCOMPARE(timer.text(), QStringLiteral("00:00:01"));
    }

    void removedDisplayLeavesNoTicker()
    {
        QuietWorld world;
        {
            // The inner scope destroys the timer while the world's clock still lives, so the count
            // afterwards shows whether its ticker was taken off.
            ConnectionTimer timer;
            timer.setConnected(true);
            timer.start();
            QCOMPARE(world.clock.pendingCount(), 1u);
        }
        QCOMPARE(world.clock.pendingCount(), 0u);
    }
};

QTEST_GUILESS_MAIN(TestConnectionTimer)
#include "test_connection_timer.moc"
