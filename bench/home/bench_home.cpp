// Home benchmarks.
// 1. Start-up of a returning user (token and consent stored) to the first
//    frame of Home, against the bare window's first frame: goal <= 2 x.
// 2. Under Xvfb with the software renderer: the client's CPU time idle on
//    Home, connected, with the pulse running, against a bare window running
//    the same pulse over the same seconds: goal <= 1.2 x in each of three
//    samples; then with the client's window hidden: goal <= 0.5 % of a core.
#include "bench_environment.h"
#include "bench_timing.h"
#include "core/preferences.h"
#include "support/singbox_stand_in.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using duvuzero::bench::median;

constexpr double startUpGoal = 2.0;
constexpr double pulseGoal = 1.2;
constexpr double hiddenGoalPercent = 0.5;
constexpr int runTimeLimitMs = 30000;

QProcessEnvironment baseEnvironment(const QTemporaryDir &home, const QString &panelUrl)
{
    QProcessEnvironment env = privateHomeEnvironment(home);
    env.insert(QStringLiteral("DUVUZERO_ASSETS_DIR"), QStringLiteral(DUVUZERO_ASSETS));
    // A loopback port nobody listens on: the start-up's catalogue request is
    // refused at once, so the figure is the client's own work.
    env.insert(QStringLiteral("DUVUZERO_PANEL_API_URL"), panelUrl);
    return env;
}

// A returning user: consent given and an account token stored, as the client
// stores them; with `connectedSince`, a VLESS tunnel recorded as connected then.
void storeReturningUser(const QTemporaryDir &home, std::optional<QDateTime> connectedSince = std::nullopt)
{
    QDir().mkpath(home.filePath(QStringLiteral("config")));
    QDir().mkpath(home.filePath(QStringLiteral("data")));
    duvuzero::Preferences preferences(home.filePath(QStringLiteral("config/preferences.json")),
                                      home.filePath(QStringLiteral("data/preferences.key")));
    preferences.setString(QStringLiteral("app_account_token"), QStringLiteral("bench-account"));
    preferences.setBool(QStringLiteral("user_consent_accepted"), true);
    if (connectedSince) {
        preferences.setString(QStringLiteral("connectTime"),
                              connectedSince->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        preferences.setString(QStringLiteral("connectedProtocol"), QStringLiteral("vless"));
    }
}

QString refusedPanelUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/api/").arg(port);
}

std::optional<double> firstFrameMs(const QString &path, QProcessEnvironment env, const QString &mode)
{
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DUVUZERO_REPORT_FIRST_FRAME"), mode);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(path, {});
    if (!process.waitForStarted(runTimeLimitMs))
        return std::nullopt;
    static const QRegularExpression report(QStringLiteral(R"(first-frame ms=(\d+))"));
    QByteArray output;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < runTimeLimitMs && process.state() != QProcess::NotRunning) {
        if (process.waitForReadyRead(200))
            output += process.readAllStandardOutput();
        const auto match = report.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished();
            return match.captured(1).toDouble();
        }
    }
    std::fprintf(stderr, "bench_home: %s gave no report\n%s\n", qPrintable(path),
                 process.readAllStandardError().constData());
    process.kill();
    process.waitForFinished();
    return std::nullopt;
}

// User plus system CPU time of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of the whole line; the list starts at field 3.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Percent of one core used by each process over the same `seconds`, so a
// change of load on the machine meets all of them alike.
std::vector<double> corePercents(const std::vector<qint64> &pids, int seconds)
{
    std::vector<double> before;
    for (qint64 pid : pids)
        before.push_back(cpuSeconds(pid));
    QThread::sleep(seconds);
    std::vector<double> percents;
    for (std::size_t i = 0; i < pids.size(); ++i)
        percents.push_back((cpuSeconds(pids[i]) - before[i]) * 100.0 / seconds);
    return percents;
}

class Xvfb {
public:
    bool start()
    {
        for (int display = 90; display < 110; ++display) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
                continue;
            m_display = QStringLiteral(":%1").arg(display);
            m_process.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                                     QStringLiteral("1024x900x24"), QStringLiteral("-nolisten"),
                                                     QStringLiteral("tcp")});
            if (!m_process.waitForStarted(5000))
                return false;
            for (int wait = 0; wait < 50; ++wait) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
                    return true;
                QThread::msleep(100);
            }
            return false;
        }
        return false;
    }
    ~Xvfb()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished();
    }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// Unmaps every top-level window whose _NET_WM_PID is `pid`: the window is
// hidden as when its owner hides it.
int hideWindowsOf(const QString &display, qint64 pid)
{
    xcb_connection_t *connection = xcb_connect(display.toUtf8().constData(), nullptr);
    if (xcb_connection_has_error(connection))
        return 0;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 11, "_NET_WM_PID"), nullptr);
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    int hidden = 0;
    if (atom && tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_property_reply_t *property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, children[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (property && xcb_get_property_value_length(property) == 4
                && *static_cast<quint32 *>(xcb_get_property_value(property)) == quint32(pid)) {
                xcb_unmap_window(connection, children[i]);
                ++hidden;
            }
            free(property);
        }
    }
    xcb_flush(connection);
    free(tree);
    free(atom);
    xcb_disconnect(connection);
    return hidden;
}

struct Running {
    QProcess process;
    ~Running()
    {
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString &name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at > 0 && at + 1 < args.size() ? std::max(1, args.at(at + 1).toInt()) : fallback;
    };
    const int runs = option(QStringLiteral("--runs"), 5);
    const int seconds = option(QStringLiteral("--seconds"), 20);
    const int idleSamples = option(QStringLiteral("--idle-samples"), 3);

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    storeReturningUser(home);
    const QProcessEnvironment env = baseEnvironment(home, refusedPanelUrl());
    const QString client = QStringLiteral(DUVUZERO_CLIENT);
    int status = 0;

    // 1. Start-up to Home.
    std::vector<double> clientMs, bareMs;
    for (int i = 0; i <= runs; ++i) {
        const auto clientSample = firstFrameMs(client, env, QStringLiteral("home"));
        const auto bareSample = firstFrameMs(QStringLiteral(DUVUZERO_BARE_WINDOW), env, QStringLiteral("1"));
        if (!clientSample || !bareSample)
            return 2;
        if (i == 0)
            continue; // the first run fills the caches
        clientMs.push_back(*clientSample);
        bareMs.push_back(*bareSample);
    }
    const double startRatio = median(clientMs) / median(bareMs);
    std::printf("home start-up (returning user): client %.0f ms to the first frame of Home, bare window %.0f ms: "
                "%.2f x (goal <= %.1f x) %s\n",
                median(clientMs), median(bareMs), startRatio, startUpGoal, startRatio <= startUpGoal ? "ok" : "MISSED");
    status |= startRatio <= startUpGoal ? 0 : 1;

    // 2. Idle on Home under Xvfb, connected: the sing-box stand-in runs as
    // the earlier run's sing-box, and the client restores the connection.
    duvuzero::testing::SingboxStandIn standIn;
    standIn.setVariable("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", QStringLiteral("true"));
    standIn.setVariable("ENABLE_DEPRECATED_TUN_ADDRESS_X", QStringLiteral("true"));
    standIn.startLeftover(duvuzero::testing::acceptedConfig());
    storeReturningUser(home, QDateTime::currentDateTime().addSecs(-600));
    Xvfb xvfb;
    if (!xvfb.start()) {
        std::printf("home idle: Xvfb did not start; skipped\n");
        return status;
    }
    QProcessEnvironment shown = env;
    // The client finds the earlier run's sing-box in the stand-in's data
    // folder, and there the key that opens the stored account.
    QFile::copy(home.filePath(QStringLiteral("data/preferences.key")), standIn.dataFolder() + QStringLiteral("/preferences.key"));
    shown.insert(QStringLiteral("DUVUZERO_DATA_DIR"), standIn.dataFolder());
    shown.insert(QStringLiteral("DISPLAY"), xvfb.display());
    shown.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    Running pulse;
    pulse.process.setProcessEnvironment(shown);
    pulse.process.start(QStringLiteral(DUVUZERO_PULSE_WINDOW), {});
    Running clientRun;
    clientRun.process.setProcessEnvironment(shown);
    clientRun.process.start(client, {});
    if (!pulse.process.waitForStarted() || !clientRun.process.waitForStarted())
        return 2;
    QThread::sleep(5); // start-up, routing to Home and the slide are over
    // Several samples in a row: the goal holds for each, not for their mean.
    const char *state = standIn.running().empty() ? "sing-box stand-in not running"
                                                  : "connected over the sing-box stand-in";
    for (int sample = 1; sample <= idleSamples; ++sample) {
        const std::vector<double> percents
            = corePercents({clientRun.process.processId(), pulse.process.processId()}, seconds);
        const double ratio = percents[0] / std::max(percents[1], 0.01);
        std::printf("home idle %d/%d (%s, pulse running): client %.2f %% of a core, bare pulse window %.2f %%: "
                    "%.2f x (goal <= %.1f x) %s\n",
                    sample, idleSamples, state, percents[0], percents[1], ratio, pulseGoal,
                    ratio <= pulseGoal ? "ok" : "MISSED");
        status |= ratio <= pulseGoal ? 0 : 1;
    }

    const int hidden = hideWindowsOf(xvfb.display(), clientRun.process.processId());
    QThread::sleep(1);
    const double hiddenPercent = corePercents({clientRun.process.processId()}, seconds)[0];
    std::printf("home idle, window hidden (%d window%s): client %.2f %% of a core (goal <= %.1f %%) %s\n", hidden,
                hidden == 1 ? "" : "s", hiddenPercent, hiddenGoalPercent,
                hidden > 0 && hiddenPercent <= hiddenGoalPercent ? "ok" : "MISSED");
    status |= hidden > 0 && hiddenPercent <= hiddenGoalPercent ? 0 : 1;
    return status;
}
