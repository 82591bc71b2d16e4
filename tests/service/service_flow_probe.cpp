// service_flow_probe: the client's real sing-box road (controller, facade,
// process manager, the development panel in-process) run as the user it is
// started as, for the tunnel service's tests. It picks the tunnel service as
// the client does. Prints one line per finding:
//   "through-service yes|no", "state <state>", "bar <title>", "pid <pid>",
//   then the client's log, one "log <line>" each.
//   service_flow_probe connect             start-up, a tap: connected or a bar
//   service_flow_probe connect-and-wait    connect, then wait for the tunnel
//                                          to drop: "dropped <state>"
//   service_flow_probe restore-disconnect  start-up as after a connection
//                                          made earlier (restored), a tap
#include "connection/connect_time.h"
#include "test_singbox_client_world.h"

#include <QCoreApplication>

#include <cstdio>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString command = app.arguments().value(1);
    SingboxClientWorld world;
    if (command == QLatin1String("restore-disconnect")) {
        world.preferences->setString(keys::connectTime, storedTimeText(Clock::instance().now() - 1min));
        world.preferences->setString(keys::connectedProtocol, QStringLiteral("vless"));
    }
    const int barsBefore = customSnackbar().serial();
    if (!world.startUp()) {
        say(QStringLiteral("error start-up"));
        return 1;
    }
    say(QStringLiteral("through-service %1").arg(world.service.tunnelService() ? "yes" : "no"));
    if (command == QLatin1String("restore-disconnect"))
        say(QStringLiteral("restored %1").arg(name(world.vpn.vpnState())));
    world.toggle();
    if (command.startsWith(QLatin1String("connect"))) {
        // The tap returns once sing-box is on its way; its start ends with
        // "connected" or "error", and a refused one with its bar.
        if (!SingboxStandIn::waitUntil([&] { return !world.startRunning(); }))
            say(QStringLiteral("error the start did not end"));
        if (customSnackbar().serial() > barsBefore && !world.stateIs(DuvuzEroStates::disconnected))
            say(QStringLiteral("error still %1 after the bar").arg(name(world.vpn.vpnState())));
    }
    if (customSnackbar().serial() > barsBefore)
        say(QStringLiteral("bar %1").arg(customSnackbar().title()));
    say(QStringLiteral("state %1").arg(name(world.vpn.vpnState())));
    say(QStringLiteral("pid %1").arg(world.service.pid.value_or(0)));
    if (command == QLatin1String("connect-and-wait")) {
        world.stateIs(DuvuzEroStates::disconnected);
        say(QStringLiteral("dropped %1").arg(name(world.vpn.vpnState())));
    }
    // The client's log last, for a test that fails.
    for (const QString &line : world.log.lines())
        say(QStringLiteral("log ") + line);
    return 0;
}
