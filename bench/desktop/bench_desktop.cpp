// Desktop benchmarks, against one client running offscreen in a private home:
// 1. a second start of the client with a link, handing over and ending,
//    launch to exit: goal <= 100 ms (median);
// 2. `duvuzero-ctl status`, launch to exit: goal <= 20 ms (median);
// 3. for reference: the status request alone over the control socket, and
//    the floor of any start on this machine: /bin/true and
//    `duvuzero-ctl --version` (which loads the same libraries and asks no one).
#include "bench_environment.h"
#include "bench_timing.h"
#include "control/control_client.h"
#include "control/runtime_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using duvuzero::bench::median;

constexpr double handOverGoalMs = 100;
constexpr double statusGoalMs = 20;

// Launch to exit of one run; none when it failed.
std::optional<double> timedRun(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_desktop: %s %s failed: %s\n", qPrintable(program), qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

bool report(const char *what, const std::vector<double> &samples, double goal)
{
    const double value = median(samples);
    std::printf("%s: %.1f ms median of %zu (goal <= %.0f ms) %s\n", what, value, samples.size(), goal,
                value <= goal ? "ok" : "MISSED");
    return value <= goal;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
    const int runs = runsAt > 0 && runsAt + 1 < args.size() ? std::max(1, args.at(runsAt + 1).toInt()) : 15;

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    QProcessEnvironment env = privateHomeEnvironment(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A loopback port nobody listens on: the client's panel requests fail at once.
    env.insert(QStringLiteral("DUVUZERO_PANEL_API_URL"), QStringLiteral("http://127.0.0.1:9/api/"));

    QProcess client;
    client.setProcessEnvironment(env);
    client.start(QStringLiteral(DUVUZERO_CLIENT), {});
    if (!client.waitForStarted())
        return 2;
    // Up once its control socket answers.
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
    const std::optional<QString> socket = duvuzero::userControlSocket();
    if (!socket)
        return 2;
    duvuzero::ControlRequest status;
    if (duvuzero::callControl(*socket, status, duvuzero::ControlCallTimes{30000, 30000}).end
        != duvuzero::ControlCallEnd::answered) {
        std::fprintf(stderr, "bench_desktop: the client did not answer\n");
        return 2;
    }
    QThread::sleep(1); // the first frame and the start-up's requests are over

    std::vector<double> handOver, ctlStatus, request, bareTrue, ctlVersion;
    for (int i = 0; i <= runs; ++i) {
        const auto second = timedRun(QStringLiteral(DUVUZERO_CLIENT), {QStringLiteral("duvuzero://bench/open")}, env);
        const auto ctl = timedRun(QStringLiteral(DUVUZERO_CTL), {QStringLiteral("status"), QStringLiteral("--json")}, env);
        QElapsedTimer timer;
        timer.start();
        const bool answered = duvuzero::callControl(*socket, status).end == duvuzero::ControlCallEnd::answered;
        const double requestMs = double(timer.nsecsElapsed()) / 1e6;
        const auto trueRun = timedRun(QStringLiteral("/bin/true"), {}, env);
        const auto version = timedRun(QStringLiteral(DUVUZERO_CTL), {QStringLiteral("--version")}, env);
        if (!second || !ctl || !answered || !trueRun || !version)
            return 2;
        if (i == 0)
            continue; // the first run fills the file caches
        handOver.push_back(*second);
        ctlStatus.push_back(*ctl);
        request.push_back(requestMs);
        bareTrue.push_back(*trueRun);
        ctlVersion.push_back(*version);
    }
    client.kill();
    client.waitForFinished();

    bool met = report("second start handing over and ending", handOver, handOverGoalMs);
    met = report("duvuzero-ctl status, launch to exit", ctlStatus, statusGoalMs) && met;
    std::printf("status request alone over the socket: %.2f ms median of %zu\n", median(request), request.size());
    std::printf("start floor here: /bin/true %.1f ms, duvuzero-ctl --version %.1f ms (medians)\n", median(bareTrue),
                median(ctlVersion));
    return met ? 0 : 1;
}
