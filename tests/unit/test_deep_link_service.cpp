/*
 * Checks how links are queued and handled, using a subclass whose handler records its start and
 * end and takes a fixed time on the manual clock. Links received before markReady() wait in a
 * pending list; markReady() moves them into a chain that handles one link at a time in order of
 * arrival, and later links join the end of that chain. The event list shows both the order and the
 * absence of overlap. The last test uses the process-wide instance and leaves it ready.
 */
#include "app/deep_link_service.h"
#include "core/debug_log.h"
#include "core/manual_clock.h"

#include <QTest>

#include <stdexcept>

using namespace duvuzero;
using namespace std::chrono_literals;

namespace {

// Records when each link starts and ends; each takes `duration` on the
// clock, and links whose text holds "fail" fail at the end.
class RecordingService : public DeepLinkService {
public:
    QStringList events;
    // The tests place their advances around this length, for example 99 ms and then 1 ms to meet
    // the exact end of a link.
    Millis duration{100};

protected:
    // The link is taken by value, so the frame still owns it after the sleep. The start event is
    // written before the first suspension and is visible as soon as the handler is called.
    QCoro::Task<> _handle(QUrl uri) override
    {
        events.append(QStringLiteral("start ") + uri.toString());
        co_await Clock::instance().sleep(duration);
        if (uri.toString().contains(QStringLiteral("fail"))) {
            events.append(QStringLiteral("fail ") + uri.toString());
            throw std::runtime_error("link refused");
        }
        events.append(QStringLiteral("end ") + uri.toString());
    }
};

const QUrl first(QStringLiteral("duvuzero://one"));
const QUrl failing(QStringLiteral("duvuzero://fail"));
const QUrl third(QStringLiteral("duvuzero://three"));

} // namespace

class TestDeepLinkService : public QObject {
    Q_OBJECT

private slots:
    void linksWaitUntilReady()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        RecordingService service;
        service.receive(first);
        service.receive(third);
        // A whole second would be enough for both links, so the empty event list shows that
        // readiness holds them back and not time.
        clock.advance(1s);
        QVERIFY(!service.isReady());
        QCOMPARE(service.pendingLinks(), (QList<QUrl>{first, third}));
        QVERIFY(service.events.isEmpty());

        service.markReady();
        QVERIFY(service.isReady());
        // The list empties at once although the two links still need 200 ms; it holds links not
        // yet handed to the chain, not unfinished ones.
        QVERIFY(service.pendingLinks().isEmpty());
        clock.advance(1s);
        QCOMPARE(service.events, (QStringList{"start duvuzero://one", "end duvuzero://one",
                                              "start duvuzero://three", "end duvuzero://three"}));
    }

    void pendingLinksRunOneAfterAnotherAndAFailureDoesNotStopTheRest()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        LogCapture log;
        RecordingService service;
        service.receive(first);
        service.receive(failing);
        service.receive(third);

        service.markReady();
        // Only the first runs until it has finished.
        QCOMPARE(service.events, QStringList{"start duvuzero://one"});
        clock.advance(99ms);
        QCOMPARE(service.events, QStringList{"start duvuzero://one"});
        // The next link starts in the same advance in which the previous one ends, with no further
        // step of the clock.
        clock.advance(1ms);
        QCOMPARE(service.events, (QStringList{"start duvuzero://one", "end duvuzero://one",
                                              "start duvuzero://fail"}));
        clock.advance(100ms);
        // The exception ends only its own link: it is logged with the address, and the third link
        // starts within the same advance.
        QVERIFY(log.contains("DeepLinkService: duvuzero://fail failed: link refused"));
        QCOMPARE(service.events.last(), QStringLiteral("start duvuzero://three"));
        clock.advance(100ms);
        QCOMPARE(service.events, (QStringList{"start duvuzero://one", "end duvuzero://one",
                                              "start duvuzero://fail", "fail duvuzero://fail",
                                              "start duvuzero://three", "end duvuzero://three"}));
    }

    void markReadyTwiceDoesNothingTheSecondTime()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        RecordingService service;
        service.receive(first);
        service.markReady();
        // A second chain would show as repeated events, and handling the link again would double
        // the list.
        service.markReady();
        clock.advance(1s);
        QCOMPARE(service.events, (QStringList{"start duvuzero://one", "end duvuzero://one"}));
        QVERIFY(service.isReady());
    }

    void linksAfterReadyJoinTheChainBehindTheRunningOne()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        RecordingService service;
        service.markReady();
        service.receive(first);
        clock.advance(50ms);
        // Arrives halfway through the first link. It skips the pending list but still has to wait
        // the remaining 50 ms for its turn.
        service.receive(third);
        QVERIFY(service.pendingLinks().isEmpty());
        QCOMPARE(service.events, QStringList{"start duvuzero://one"});
        clock.advance(50ms);
        QCOMPARE(service.events, (QStringList{"start duvuzero://one", "end duvuzero://one",
                                              "start duvuzero://three"}));
        clock.advance(100ms);
        QCOMPARE(service.events.last(), QStringLiteral("end duvuzero://three"));
    }

    void theSingletonHandlesLinksAtOnceOnceReady()
    {
        DeepLinkService &service = DeepLinkService::instance();
        QCOMPARE(&service, &DeepLinkService::instance());
        auto init = service.init();
        // init() finishes without suspending and does not make the service ready, so the link
        // received next still has to wait.
        QVERIFY(init.isReady());
        QVERIFY(!service.isReady());
        service.receive(first);
        QCOMPARE(service.pendingLinks(), QList<QUrl>{first});
        LogCapture log;
        service.markReady();
        QVERIFY(service.pendingLinks().isEmpty());
        // A failing link would be logged under this name, as in the failure test above, so silence
        // means the link was handled without an error.
        QVERIFY(!log.mentions("DeepLinkService"));
    }
};

QTEST_GUILESS_MAIN(TestDeepLinkService)
#include "test_deep_link_service.moc"
