// The tunnel service's cost, on a private system bus with polkitd:
//  (1) a Status call's round trip as root (polkit asked each time), median
//      of 200 after 20 warm-up calls. Goal: at most 2 ms.
//  (2) a sing-box start to the stand-in's "started" line, through the
//      service (StartSingBox, then its OutputAdded signal) against starting
//      the same stand-in directly, median of 7 each after one warm-up.
//      Goal: the service adds at most 30 ms.
//  (3) the client's sing-box connect through the service (its own process
//      manager, from the start to its "connected", which includes its half
//      second of settling) with the kill switch on against off, median of 9
//      each, taken in turns after one warm-up. With the switch on, the
//      service puts the firewall's rules in before the program runs.
//      Goal: on at most 1.1 times off.
// The service runs in a network namespace of its own: the kill switch's
// table never touches the machine's network.
#include "bench_timing.h"
#include "service/tunnel_bus_names.h"
#include "support/singbox_stand_in.h"
#include "support/system_bus_world.h"
#include "tunnel/sing_box_windows_service.h"
#include "tunnel/tunnel_service_client.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <cstdio>

#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::bench;
using namespace duvuzero::testing;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr double statusGoalMs = 2.0;
constexpr double startGoalMs = 30.0;
// This goal is a ratio, unlike the two above, which are milliseconds.
constexpr double killSwitchGoalRatio = 1.1;
const QString nft = QStringLiteral("/usr/sbin/nft");
// Both ways of starting wait for this same text, so their times end at the same event.
const QByteArray startedLine = "sing-box started";

// The bus connection takes its receiver as an object and a slot's name, so this has to be a
// QObject with a moc-made slot; the .moc include at the end of the file belongs to it.
class Heard : public QObject {
    Q_OBJECT
public:
    // Stays true once set, so each round must clear it before its start.
    bool started = false;
public slots:
    // One signal can carry several lines. The text may stand anywhere in a line, and later lines
    // without it do not undo an earlier match.
    void output(const QStringList &lines)
    {
        for (const QString &line : lines)
            started = started || line.toUtf8().contains(startedLine);
    }
};

// Only builds the message; the caller sends it. The types held in the variants decide the D-Bus
// signature, so {on, true} goes out as two booleans and must stay bool to match the method.
QDBusMessage serviceCall(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(tunnelbus::serviceName, tunnelbus::objectPath,
                                                          tunnelbus::interfaceName, method);
    message.setArguments(arguments);
    return message;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A machine that cannot host the private bus ends with 0, as a skip and not a failure.
    if (const QString reason = SystemBusWorld::unavailableReason(); !reason.isEmpty()) {
        std::printf("service: skipped (%s)\n", qPrintable(reason));
        return 0;
    }
    SystemBusWorld world;
    if (!world.start()) {
        std::printf("service: the private bus did not start: %s\n", qPrintable(world.error()));
        return 1;
    }
    const QString programs = world.folder() + QStringLiteral("/programs");
    const QString singbox = programs + QStringLiteral("/sing-box");
    QDir().mkpath(programs);
    QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), singbox);
    QFile conf(world.folder() + QStringLiteral("/service.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return 1;
    // All three values go in with one arg call, which replaces the markers in a single pass; a
    // percent sign inside a path is then not taken for another marker.
    conf.write(QStringLiteral("singbox = %1\ntunnel_user = %2\nruntime_dir = %3/run\n")
                   .arg(singbox, world.tunnelUser().name, world.folder())
                   .toUtf8());
    // Closing writes out the buffered text, which must be on disk before the service starts and
    // reads it.
    conf.close();
    QProcess service;
    service.setProcessEnvironment(world.environment());
    // unshare makes the network namespace and then becomes the service in the same process, so the
    // kill at the end reaches the service itself.
    service.start(QStringLiteral("/usr/bin/unshare"), {QStringLiteral("--net"), QStringLiteral("--"),
                                                       QStringLiteral(DUVUZERO_SERVICE_EXECUTABLE),
                                                       QStringLiteral("--config"), conf.fileName()});
    QDBusConnection bus = QDBusConnection::connectToBus(world.busAddress(), QStringLiteral("bench"));
    // The service needs a moment to take its name on the bus, and until then a call comes back as
    // an error. Status is therefore asked again and again until a real reply arrives, for up to 20
    // s.
    const bool answering = QTest::qWaitFor(
        [&] { return bus.call(serviceCall(QStringLiteral("Status"))).type() == QDBusMessage::ReplyMessage; }, 20000);
    if (!service.waitForStarted() || !answering) {
        std::printf("service: the service did not answer\n");
        return 1;
    }

    // (1) Status round trips.
    std::vector<Duration> statusTimes;
    // 220 calls less the first 20 leave the 200 samples of the median. A failed reply ends the run
    // even during the warm-up.
    for (int i = 0; i < 220; ++i) {
        const auto begun = SteadyClock::now();
        const QDBusMessage reply = bus.call(serviceCall(QStringLiteral("Status")));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            std::printf("service: Status failed: %s\n", qPrintable(reply.errorMessage()));
            return 1;
        }
        if (i >= 20)
            statusTimes.push_back(SteadyClock::now() - begun);
    }
    const double statusMs = milliseconds(median(statusTimes));
    std::printf("service status call: %.2f ms median of %zu (goal <= %.1f ms) %s\n", statusMs, statusTimes.size(),
                statusGoalMs, statusMs <= statusGoalMs ? "ok" : "MISSED");
    // Each later part only adds its miss with |=, so one missed goal keeps the exit code at 1
    // whatever passes after it.
    int status = statusMs <= statusGoalMs ? 0 : 1;

    // polkit's own answer to the same question, for comparison: a start or
    // a stop waits for it every time.
    {
        std::vector<Duration> polkitTimes;
        for (int i = 0; i < 120; ++i) {
            QDBusMessage check = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
                QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
                QStringLiteral("CheckAuthorization"));
            // The subject is a structure of a kind and a map of details. It names this
            // connection's own unique bus name, so polkit judges the bench itself as the caller.
            QDBusArgument subject;
            subject.beginStructure();
            subject << QStringLiteral("system-bus-name") << QVariantMap{{QStringLiteral("name"), bus.baseService()}};
            subject.endStructure();
            QDBusArgument details;
            // An empty map has no entry to take its types from, so they are stated here; without
            // them the argument would not have the signature that polkit expects.
            details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
            details.endMap();
            // The order is fixed by polkit's method: subject, action, details, flags, cancellation
            // id. The flags must be unsigned, hence 0u, and with none set polkit is not allowed to
            // ask the user.
            check << QVariant::fromValue(subject) << tunnelbus::controlAction << QVariant::fromValue(details) << 0u << QString();
            // The message is complete before the clock starts, so only the call is measured.
            const auto begun = SteadyClock::now();
            const QDBusMessage reply = bus.call(check);
            if (i >= 20)
                polkitTimes.push_back(SteadyClock::now() - begun);
            // Reported once and not for all 120 calls. This part is a comparison only and leaves
            // the exit code alone.
            if (i == 0 && reply.type() == QDBusMessage::ErrorMessage)
                std::printf("polkit: %s\n", qPrintable(reply.errorMessage()));
        }
        std::printf("  (polkit's own answer: %.2f ms median; a reading rests on polkit's yes of the last 5 s)\n",
                    milliseconds(median(polkitTimes)));
    }

    // (2) Starts, through the service and directly.
    const QString config = acceptedConfig();
    Heard heard;
    // Connected before the first start, so no output line can come before there is a listener.
    bus.connect(tunnelbus::serviceName, tunnelbus::objectPath, tunnelbus::interfaceName, QStringLiteral("OutputAdded"),
                &heard, SLOT(output(QStringList)));
    std::vector<Duration> viaService, direct;
    // Eight rounds, of which round 0 is the warm-up and is dropped for both ways, leaving seven
    // samples each.
    for (int round = 0; round <= 7; ++round) {
        heard.started = false;
        const auto begun = SteadyClock::now();
        const QDBusMessage reply = bus.call(serviceCall(QStringLiteral("StartSingBox"), {config}));
        // The reply alone does not end the measurement: the wait then runs the event loop, through
        // which the signal reaches heard. When the call itself failed, the && skips the wait of up
        // to 10 s.
        const bool started = reply.type() == QDBusMessage::ReplyMessage && QTest::qWaitFor([&] { return heard.started; }, 10000);
        // Taken before Stop is called, so stopping is not part of the figure. Stop is sent before
        // the failure check too, so a start that gave no line in time is also told to end.
        const auto took = SteadyClock::now() - begun;
        bus.call(serviceCall(QStringLiteral("Stop")));
        if (!started) {
            std::printf("service: a start through the service failed: %s\n", qPrintable(reply.errorMessage()));
            return 1;
        }

        QProcess stand;
        // Starts empty and replaces the inherited environment, so the directly started program
        // sees these three variables and nothing of the bench's own.
        QProcessEnvironment environment;
        for (const char *name : {"ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", "ENABLE_DEPRECATED_TUN_ADDRESS_X",
                                 "ENABLE_DEPRECATED_WIREGUARD_OUTBOUND"})
            environment.insert(QString::fromLatin1(name), QStringLiteral("true"));
        stand.setProcessEnvironment(environment);
        const QString configPath = world.folder() + QStringLiteral("/direct.json");
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(config.toUtf8());
        // The file is complete before the direct clock starts. On the other side the configuration
        // travels inside the timed call, so what the service does with it counts as its added
        // cost.
        file.close();
        const auto directBegun = SteadyClock::now();
        stand.start(singbox, {QStringLiteral("run"), QStringLiteral("-c"), configPath});
        QByteArray output;
        const bool directStarted = QTest::qWaitFor(
            [&] {
                // The pieces are collected, since one read may end in the middle of the line that
                // is looked for.
                output += stand.readAllStandardOutput();
                return output.contains(startedLine);
            },
            10000);
        const auto directTook = SteadyClock::now() - directBegun;
        stand.terminate();
        stand.waitForFinished();
        if (!directStarted)
            return 1;
        if (round == 0)
            continue;
        viaService.push_back(took);
        direct.push_back(directTook);
    }
    // The difference of the two medians: 45 ms through the service and 25 ms directly make 20 ms
    // added, which is within the goal.
    const double added = milliseconds(median(viaService)) - milliseconds(median(direct));
    std::printf("service start (sing-box stand-in): through the service %.1f ms, directly %.1f ms: %.1f ms added "
                "(goal <= %.0f ms) %s\n",
                milliseconds(median(viaService)), milliseconds(median(direct)), added, startGoalMs,
                added <= startGoalMs ? "ok" : "MISSED");
    status |= added <= startGoalMs ? 0 : 1;

    // (3) The client's connect, kill switch off and on.
    if (::access(qPrintable(nft), X_OK) != 0) {
        // A skip here leaves the exit code as the first two parts set it.
        std::printf("kill switch connect: skipped (needs nft)\n");
    } else {
        qputenv("DUVUZERO_DOCUMENTS_DIR", (world.folder() + QStringLiteral("/documents")).toUtf8());
        SingBoxWindowsService client;
        // The client is handed the private bus connection, so its calls go to the service started
        // above.
        client.useTunnelService(std::make_unique<TunnelServiceClient>(bus));
        std::vector<Duration> switchOn, switchOff;
        for (int round = 0; round <= 9; ++round) {
            // The order turns around each round: on then off in round 0, off then on in round 1.
            // Neither setting is always measured first, so a slow drift does not favour one of
            // them.
            for (const bool on : {round % 2 == 0, round % 2 != 0}) {
                // The switch is set before the clock starts, so the figure holds the connect under
                // that setting and not the change of setting.
                const QDBusMessage set
                    = bus.call(serviceCall(QStringLiteral("SetKillSwitch"), {on, true}), QDBus::Block, 20000);
                if (set.type() != QDBusMessage::ReplyMessage) {
                    std::printf("kill switch connect: SetKillSwitch failed: %s\n", qPrintable(set.errorMessage()));
                    return 1;
                }
                const auto begun = SteadyClock::now();
                // QCoro::waitFor runs an event loop until the coroutine ends, so bus signals still
                // arrive meanwhile.
                const bool connected = QCoro::waitFor(client.startWithJson(config));
                const auto took = SteadyClock::now() - begun;
                // Stopped and waited for before the result is checked, so a failed start is
                // cleaned up too and the next round begins with the client stopped.
                QCoro::waitFor(client.stop());
                if (!connected) {
                    std::printf("kill switch connect: a start with the switch %s failed\n", on ? "on" : "off");
                    return 1;
                }
                if (round > 0)
                    (on ? switchOn : switchOff).push_back(took);
            }
        }
        // Switched off again while the service can still answer, as the kill below gives it no
        // chance to tidy up.
        bus.call(serviceCall(QStringLiteral("SetKillSwitch"), {false, true}), QDBus::Block, 20000);
        const double onMs = milliseconds(median(switchOn));
        const double offMs = milliseconds(median(switchOff));
        // With 600 ms off, the switch may cost up to 60 ms: 630 ms on gives 1.050x and passes, 690
        // ms gives 1.150x and is a miss.
        const double ratio = onMs / offMs;
        std::printf("kill switch connect (client through the service): on %.1f ms, off %.1f ms: %.3fx "
                    "(goal <= %.1fx) %s\n",
                    onMs, offMs, ratio, killSwitchGoalRatio, ratio <= killSwitchGoalRatio ? "ok" : "MISSED");
        status |= ratio <= killSwitchGoalRatio ? 0 : 1;
    }
    service.kill();
    // Waits until the process is gone, so it has ended before the bus world and its folder are
    // taken down.
    service.waitForFinished();
    return status;
}

#include "bench_service.moc"
