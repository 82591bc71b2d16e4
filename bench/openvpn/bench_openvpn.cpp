// The OpenVPN helper's cost and a real tunnel's connect time, between two
// network namespaces made for the run (tests/tunnel/openvpn/ovpn_netns.sh).
//  (1) "status --json" against a running tunnel, against starting /bin/true:
//      goal at most 5x (the flow runs it every second while connecting).
//  (2) toggle to `connected` through the real controller, engine and
//      helper, less the flow's fixed 3 s delay: printed.
#include "bench_timing.h"
#include "flows/openvpn_flow_support.h"
#include "netns_tunnel.h"

#include "connection/vpn_provider.h"
#include "core/clock.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "dev_panel.h"
#include "provisioning/openvpn/openvpn_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace duvuzero;
using namespace duvuzero::bench;
using namespace duvuzero::testing;

namespace {

// The bound applies to the median status time divided by the median time of /bin/true. Only
// statusCost tests it; the toggle figures are printed without a limit.
constexpr double goal = 5.0;
constexpr int rounds = 30;

// The clock starts before the process is spawned and stops after it has ended, so a sample holds
// spawn, run and exit together. No environment is set here: the child inherits this process's own,
// which is how the timed helper sees the QIMOVPN_RUNTIME_DIR that main puts there.
Duration timeRun(const QString &program, const QStringList &arguments)
{
    QProcess process;
    const auto start = std::chrono::steady_clock::now();
    process.start(program, arguments);
    process.waitForFinished(10000);
    return std::chrono::steady_clock::now() - start;
}

// Polls done() and runs this thread's pending events between checks, so coroutines and replies
// that live on this thread can move on while it waits. The condition is tested before the
// deadline, so one that already holds returns true without running any event. The deadline is
// looked at only between checks: a done() that blocks, such as one running a process, can carry
// the wait past limitMs.
[[nodiscard]] bool waitFor(const std::function<bool()> &done, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Asks the helper once and returns what it printed. A helper that prints nothing gives an empty
// string, which the polling in statusCost reads as not connected yet.
QString statusOutput(const QString &runtime)
{
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QIMOVPN_RUNTIME_DIR"), runtime);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QIMOVPN_PATH), {QStringLiteral("status"), QStringLiteral("--json")});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// (1): a tunnel started by the helper itself, then status against /bin/true.
int statusCost(NetnsTunnel &tunnel, const QString &user, const QString &password, const QString &runtime)
{
    // The connect runs inside the client namespace, while the status calls below run outside it
    // and share only the runtime folder with it. The timed samples therefore carry no cost of
    // entering a namespace.
    QProcess connect;
    connect.start(QStringLiteral("/usr/sbin/ip"),
                  {"netns", "exec", tunnel.clientNamespace(), QStringLiteral(QIMOVPN_PATH), "connect", "--json", "-c",
                   tunnel.folder() + "/server/client.ovpn", "-u", user});
    // The password goes in on standard input rather than as an argument, which would show in the
    // process list. The write is only queued here and goes out during waitForFinished; closing the
    // channel then gives the helper an end of input after that one line.
    connect.write(password.toUtf8() + '\n');
    connect.closeWriteChannel();
    connect.waitForFinished(30000);
    // The tunnel counts as up when status says so, not when the connect command ends. The match is
    // on the exact text, so it depends on the helper writing its JSON without a space after the
    // colon. The result 2 stands for a run that could not be measured, apart from 1 for a missed
    // goal.
    if (!waitFor([&] { return statusOutput(runtime).contains(QLatin1String("\"connected\":true")); }, 20000)) {
        std::printf("openvpn: the helper's tunnel did not come up\n");
        return 2;
    }
    std::vector<Duration> status;
    std::vector<Duration> baseline;
    // Each round takes one sample of both programs, so a change in the machine's load during the
    // run falls on both medians alike.
    for (int round = 0; round < rounds; ++round) {
        status.push_back(timeRun(QStringLiteral(QIMOVPN_PATH), {"status", "--json"}));
        baseline.push_back(timeRun(QStringLiteral("/bin/true"), {}));
    }
    // Taken down before the second part, which brings up a tunnel of its own in the same client
    // namespace.
    tunnel.inClient({QStringLiteral(QIMOVPN_PATH), "disconnect", "--json"});
    const double statusMs = milliseconds(median(status));
    const double baselineMs = milliseconds(median(baseline));
    // With medians of 1.20 ms for /bin/true and 4.80 ms for status the ratio is 4.00x and passes;
    // at 6.60 ms it is 5.50x and the function returns 1.
    const double ratio = statusMs / baselineMs;
    std::printf("openvpn: helper status against a running tunnel, median of %d\n", rounds);
    std::printf("  (a) /bin/true:           %8.2f ms\n", baselineMs);
    std::printf("  (b) QimOVPN status:      %8.2f ms\n", statusMs);
    std::printf("  ratio b/a: %.2fx, goal at most %.1fx: %s\n", ratio, goal, ratio <= goal ? "PASS" : "MISS");
    return ratio <= goal ? 0 : 1;
}

// (2): the program's own path, with the development panel serving the
// namespace server's profile and the helper run inside the client namespace.
int toggleToConnected(NetnsTunnel &tunnel, QTemporaryDir &folder)
{
    devpanel::DevPanel panel;
    panel.start();
    // The address is read from the started panel and put in the environment before the reload, so
    // the settings read there can pick it up.
    qputenv("DUVUZERO_PANEL_API_URL", panel.baseUrl().toUtf8());
    Settings::reload();
    makePanelNode(panel, QStringLiteral("127.0.0.1"));
    panel.faults().always("POST", QStringLiteral("vpn/get-openvpn"),
                          devpanel::Fault::answer(200, tunnel.accountAnswer()));
    const QString assets = folder.filePath(QStringLiteral("assets"));
    tunnel.writeHelperAssets(assets);
    qputenv("DUVUZERO_ASSETS_DIR", assets.toUtf8());
    // Both folders lie in the run's temporary folder and are named in the environment before the
    // provider is made.
    qputenv("DUVUZERO_DATA_DIR", folder.filePath(QStringLiteral("data")).toUtf8());

    VpnProvider vpn;
    vpn.protocol = Protocols::openvpn;
    vpn.servers = catalogueWith({endpointAt(QStringLiteral("127.0.0.1"), QStringLiteral("primary"))});

    bool finished = false;
    // The captures live in this lambda object, not in the coroutine's frame, so it has to stay a
    // named local that outlives both runs. Each call starts a new coroutine on the same flag.
    auto toggle = [&]() -> QCoro::Task<> {
        co_await vpn.toggleVpn(ViewRef());
        finished = true;
    };
    // A QCoro task begins to run as soon as it is called, so the time has to be taken before
    // toggle().
    const auto start = std::chrono::steady_clock::now();
    auto running = toggle();
    // The end of the coroutine says only that the toggle is over, so the provider's state is
    // checked as well.
    const bool connected = waitFor([&] { return finished; }, 60000) && vpn.vpnState() == DuvuzEroStates::connected;
    const Duration toConnected = std::chrono::steady_clock::now() - start;
    // One answered ping shows that traffic crosses the tunnel, which the connected state alone
    // does not. Without a connection no ping is sent, as the && stops first. Each try waits up to
    // a second for its answer.
    const bool tunnelUp = connected && waitFor([&] {
        return tunnel.inClient({"/usr/bin/ping", "-c", "1", "-W", "1", tunnel.serverTunnelAddress()}) == 0;
    }, 20000);
    const Duration toPing = std::chrono::steady_clock::now() - start;
    // The flag still holds true from the first toggle when that one finished; left so, the wait
    // below would return at once. The second toggle comes before the results are judged, so the
    // way back is also taken when the ping failed.
    finished = false;
    auto back = toggle();
    const bool down = waitFor([&] { return finished; }, 30000);
    if (!tunnelUp) {
        std::printf("openvpn: the controller's tunnel did not come up\n");
        return 2;
    }
    if (!down) {
        std::printf("openvpn: the controller's tunnel did not go down\n");
        return 2;
    }
    std::printf("openvpn: toggle through the controller over a real tunnel, less the fixed 3 s delay\n");
    // Both figures count from the same start, so the ping's includes the connect. A measured 4,200
    // ms is printed as 1200 ms.
    std::printf("  toggle to connected:     %8.0f ms\n", milliseconds(toConnected) - 3000.0);
    std::printf("  toggle to first ping:    %8.0f ms\n", milliseconds(toPing) - 3000.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A machine that lacks what the run needs ends with 0, so a skip does not count as a failure.
    const QString missing = NetnsTunnel::missingPrerequisite();
    if (!missing.isEmpty()) {
        std::printf("openvpn: skipped, %s\n", qPrintable(missing));
        return 0;
    }
    // Declared before the preferences that keep their files in it, so it is destroyed, and the
    // folder removed, after them.
    QTemporaryDir folder;
    Preferences preferences(folder.filePath(QStringLiteral("preferences.json")),
                            folder.filePath(QStringLiteral("data/preferences.key")));
    ScopedPreferences scopedPreferences(preferences);
    const QString password = QStringLiteral("bench-password-5c1e");
    preferences.setString(QStringLiteral("password"), password);
    const QString runtime = folder.filePath(QStringLiteral("run"));
    // Set for the whole process, before any helper is started, so that the connect, the timed
    // status calls and statusOutput all use one runtime folder.
    qputenv("QIMOVPN_RUNTIME_DIR", runtime.toUtf8());

    NetnsTunnel tunnel;
    const QString user = OpenVpnService::getUsernameWithPlatform();
    if (!tunnel.up(user, password)) {
        std::printf("openvpn: the namespace server did not start\n");
        return 2;
    }
    const int status = statusCost(tunnel, user, password, runtime);
    const int toggle = toggleToConnected(tunnel, folder);
    // Both parts run whatever the first returns, and the worse result becomes the exit code: a
    // missed goal (1) with a tunnel that did not come up (2) gives 2.
    return std::max(status, toggle);
}
