// The sing-box road's own cost, through the real controller, facade and
// process manager against the development panel in-process, with the
// stand-in as sing-box:
//  (1) toggle to `connected` (VLESS), median of 5 after one warm-up: the time
//      in our code, the fixed waits taken off. Before `connected` the path
//      has none; up to sing-box's own "connected" report it has the process
//      manager's 500 ms settle. Goal: at most 50 ms for the longer road.
//  (2) 50 connect/disconnect cycles after 5 warm-up ones: no stand-in and no
//      child process left over, open file descriptors flat (within 2),
//      resident memory growth at most 2 MB. The fixed waits (the 500 ms
//      settle, the disconnect's 5 s wait for a terminal status) pass on a
//      clock moved 10 ms per turn of the event loop, so the cycles take
//      seconds, not minutes; the child processes run in real time.
#include "app/first_frame_report.h"
#include "bench_timing.h"
#include "core/manual_clock.h"
#include "test_singbox_client_world.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::bench;
using namespace duvuzero::testing;

namespace {

constexpr double goalMs = 50.0;
constexpr Millis settle{500};
constexpr int timedRounds = 5;
constexpr int warmUpCycles = 5;
constexpr int cycles = 50;
constexpr int fdSlack = 2;
constexpr long long rssGoalKb = 2048;

int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Processes whose parent is this one, zombies included.
int childProcesses()
{
    int children = 0;
    const QString self = QString::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold blanks, so read after its ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1())
            ++children;
    }
    return children;
}

// Calls `seen` at each "connected" report of the process manager, before the controller hears it.
void onReportedConnected(SingboxClientWorld &world, std::function<void()> seen)
{
    const auto controllerCallback = world.service.statusCallback;
    world.service.statusCallback = [controllerCallback, seen](const QString &status, bool connected) {
        if (status == QLatin1String("connected"))
            seen();
        controllerCallback(status, connected);
    };
}

bool startedUp(SingboxClientWorld &world)
{
    if (world.startUp())
        return true;
    std::printf("singbox: the development panel or its catalogue is missing\n");
    return false;
}

// (1) on the real clock.
int toggleToConnected()
{
    SingboxClientWorld world;
    if (!startedUp(world))
        return 2;
    std::optional<std::chrono::steady_clock::time_point> reportedAt;
    onReportedConnected(world, [&] { reportedAt = std::chrono::steady_clock::now(); });

    std::vector<Duration> toState;
    std::vector<Duration> toReport;
    for (int round = 0; round <= timedRounds; ++round) {
        reportedAt.reset();
        const auto start = std::chrono::steady_clock::now();
        world.toggle();
        const auto connectedAt = std::chrono::steady_clock::now();
        if (world.vpn.vpnState() != DuvuzEroStates::connected || !SingboxStandIn::waitUntil([&] { return reportedAt.has_value(); })) {
            std::printf("singbox: round %d did not connect\n", round);
            return 2;
        }
        if (round > 0) { // the first registers the account on the panel
            toState.push_back(connectedAt - start);
            toReport.push_back(*reportedAt - start - settle);
        }
        world.toggle();
        if (world.vpn.vpnState() != DuvuzEroStates::disconnected) {
            std::printf("singbox: round %d did not disconnect\n", round);
            return 2;
        }
    }
    const double stateMs = milliseconds(median(toState));
    const double reportMs = milliseconds(median(toReport));
    std::printf("singbox: toggle to connected through the controller, the stand-in as sing-box, median of %d\n", timedRounds);
    std::printf("  toggle to `connected` (no fixed wait on the way):        %8.2f ms\n", stateMs);
    std::printf("  toggle to sing-box's own report, less the 500 ms settle: %8.2f ms\n", reportMs);
    const bool met = std::max(stateMs, reportMs) <= goalMs;
    std::printf("  goal at most %.0f ms: %s\n", goalMs, met ? "PASS" : "MISS");
    return met ? 0 : 1;
}

// Turns the event loop until `done`, moving `clock` 10 ms a turn; false after a minute of real time.
[[nodiscard]] bool drive(ManualClock &clock, const std::function<bool()> &done)
{
    QElapsedTimer real;
    real.start();
    while (!done()) {
        if (real.elapsed() > 60000)
            return false;
        QTest::qWait(1); // fixed pace on purpose: the child processes run in real time, 1 ms per 10 ms on the clock
        clock.advance(Millis(10));
    }
    return true;
}

// (2) on a manual clock moved by drive().
int cyclesLeaveNothing()
{
    ManualClock clock; // outlives the world, whose timers run on it
    SingboxClientWorld world;
    if (!startedUp(world))
        return 2;
    std::optional<ScopedClock> scoped;
    scoped.emplace(clock);
    bool reported = false;
    onReportedConnected(world, [&] { reported = true; });
    auto cycle = [&]() -> bool {
        bool done = false;
        reported = false;
        world.vpn.lastToggleAt.reset();
        auto on = detail::track(world.vpn.toggleVpn(ViewRef()), &done);
        if (!drive(clock, [&] { return done && reported; }) || world.vpn.vpnState() != DuvuzEroStates::connected)
            return false;
        done = false;
        world.vpn.lastToggleAt.reset();
        auto off = detail::track(world.vpn.toggleVpn(ViewRef()), &done);
        return drive(clock, [&] { return done; }) && world.vpn.vpnState() == DuvuzEroStates::disconnected;
    };

    for (int i = 0; i < warmUpCycles; ++i) {
        if (!cycle()) {
            std::printf("singbox: warm-up cycle %d failed\n", i);
            return 2;
        }
    }
    world.log.clear();
    const int fdsBefore = openDescriptors();
    const long long rssBefore = residentKb();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < cycles; ++i) {
        if (!cycle()) {
            std::printf("singbox: cycle %d failed\n", i);
            return 2;
        }
        world.log.clear(); // the capture would grow for itself
    }
    const Duration took = std::chrono::steady_clock::now() - start;
    const int fdsAfter = openDescriptors();
    const long long rssAfter = residentKb();
    const size_t standIns = world.standIn.running().size();
    const int children = childProcesses();

    const bool processesMet = standIns == 0 && children == 0;
    const bool fdsMet = std::abs(fdsAfter - fdsBefore) <= fdSlack;
    const bool rssMet = rssAfter - rssBefore <= rssGoalKb;
    std::printf("singbox: %d connect/disconnect cycles through the controller (%.1f s), after %d warm-up cycles\n", cycles,
                milliseconds(took) / 1000.0, warmUpCycles);
    std::printf("  stand-ins running after: %zu, child processes: %d, goal none: %s\n", standIns, children,
                processesMet ? "PASS" : "MISS");
    std::printf("  open descriptors: %d before, %d after, goal within %d: %s\n", fdsBefore, fdsAfter, fdSlack,
                fdsMet ? "PASS" : "MISS");
    std::printf("  resident memory: %lld kB before, %lld kB after, growth %lld kB, goal at most %lld kB: %s\n",
                rssBefore, rssAfter, rssAfter - rssBefore, rssGoalKb, rssMet ? "PASS" : "MISS");
    return processesMet && fdsMet && rssMet ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("DUVUZERO_LOG_QUIET"))
        qputenv("DUVUZERO_LOG_QUIET", "1");
    const int timing = toggleToConnected();
    const int leaks = cyclesLeaveNothing();
    return std::max(timing, leaks);
}
