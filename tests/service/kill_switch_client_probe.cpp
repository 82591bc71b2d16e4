// kill_switch_client_probe: the client's real sing-box road with the kill
// switch on (stored as a user who turned it on would have it), run as the
// user it is started as, for the kill switch's tests through the service.
// Prints one line per finding:
//   "through-service yes|no", "kill-switch on|off", "state <state>",
//   "pid <pid>", then "ready", and waits for the tunnel to drop:
//   "blocked yes|no", "state <state>", "sing-box held yes|no", "bar <title>".
//   Then, on a line "off" on its standard input, it turns the switch off
//   as the Settings switch does, or on "disconnect" it disconnects as the
//   connect button does: "kill-switch on|off", "blocked yes|no",
//   "stored <value>". Last the client's log, one "log <line>" each.
#include "test_singbox_client_world.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SingboxClientWorld world;
    world.preferences->setBool(QStringLiteral("killSwitch"), true);
    world.preferences->setBool(QStringLiteral("allowLocalNetwork"), false);
    if (!world.startUp()) {
        say(QStringLiteral("error start-up"));
        return 1;
    }
    say(QStringLiteral("through-service %1").arg(yesNo(world.service.tunnelService())));
    QCoro::waitFor(world.vpn.syncKillSwitch());
    say(QStringLiteral("kill-switch %1").arg(world.vpn.killSwitchOn() ? "on" : "off"));

    world.toggle();
    if (!SingboxStandIn::waitUntil([&] { return !world.startRunning(); }))
        say(QStringLiteral("error the start did not end"));
    if (!world.stateIs(DuvuzEroStates::connected))
        say(QStringLiteral("error not connected"));
    say(QStringLiteral("state %1").arg(name(world.vpn.vpnState())));
    say(QStringLiteral("pid %1").arg(world.service.pid.value_or(0)));
    say(QStringLiteral("ready"));

    // The test kills the tunnel program now.
    const bool blocked = SingboxStandIn::waitUntil([&] { return world.vpn.blocked(); });
    say(QStringLiteral("blocked %1").arg(yesNo(blocked)));
    world.stateIs(DuvuzEroStates::disconnected);
    say(QStringLiteral("state %1").arg(name(world.vpn.vpnState())));
    // The process manager holds no program any more: a new start does not
    // stop the blocking first.
    say(QStringLiteral("sing-box held %1").arg(yesNo(world.service._isRunning || world.service.pid)));
    if (customSnackbar().shown())
        say(QStringLiteral("bar %1").arg(customSnackbar().title()));

    char line[64] = {};
    const std::string asked = std::fgets(line, sizeof line, stdin) ? std::string(line) : std::string();
    if (asked == "off\n" || asked == "disconnect\n") {
        if (asked == "off\n")
            QCoro::waitFor(world.vpn.setKillSwitch(false, world.vpn.allowLocalNetwork, ViewRef(&world.screen)));
        else
            QCoro::waitFor(world.vpn.disconnectSingbox());
        // The service tells this client the blocking has ended; when it
        // does not, the line below reports "blocked yes" and the test fails.
        if (!SingboxStandIn::waitUntil([&] { return !world.vpn.blocked(); }))
            say(QStringLiteral("the blocking did not end in time"));
        say(QStringLiteral("kill-switch %1").arg(world.vpn.killSwitchOn() ? "on" : "off"));
        say(QStringLiteral("blocked %1").arg(yesNo(world.vpn.blocked())));
        const std::optional<bool> stored = world.preferences->getBool(QStringLiteral("killSwitch"));
        say(QStringLiteral("stored %1").arg(stored ? (*stored ? "true" : "false") : "none"));
    }
    for (const QString &logLine : world.log.lines())
        say(QStringLiteral("log ") + logLine);
    return 0;
}
