// Start-up benchmark. Launches the client and the bare window N times each,
// offscreen, and reads the line each prints on its first frame:
// "first-frame ms=<since process start> rss-kb=<resident set>". Prints the
// medians and checks the goals: time to first frame at most 1.5 x the bare
// window's, resident memory at most 1.3 x. With DUVUZERO_BENCH_INSTALLED_CLIENT
// naming an installed client (scripts/bench installs one into a temporary
// prefix), it is measured beside the build tree's and must match it: no more
// than 10 % slower or larger.
#include "bench_environment.h"
#include "bench_timing.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using duvuzero::bench::median;

constexpr double timeGoal = 1.5;
constexpr double memoryGoal = 1.3;
constexpr double installedGoal = 1.1;
constexpr int runTimeLimitMs = 30000;

struct Sample {
    double firstFrameMs;
    double residentKb;
    double wallMs; // launch to report, seen from here
};

struct Program {
    const char *name;
    QString path;
    std::vector<Sample> samples;
};

QProcessEnvironment environmentFor(const QTemporaryDir &home)
{
    QProcessEnvironment env = privateHomeEnvironment(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DUVUZERO_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    return env;
}

std::optional<Sample> runOnce(const QString &path, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer wall;
    wall.start();
    process.start(path, {});
    if (!process.waitForStarted(runTimeLimitMs))
        return std::nullopt;
    static const QRegularExpression report(QStringLiteral(R"(first-frame ms=(\d+) rss-kb=(\d+))"));
    QByteArray output;
    while (wall.elapsed() < runTimeLimitMs) {
        if (process.waitForReadyRead(200))
            output += process.readAllStandardOutput();
        const auto match = report.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            const double wallMs = double(wall.elapsed());
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished();
            }
            return Sample{match.captured(1).toDouble(), match.captured(2).toDouble(), wallMs};
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    std::fprintf(stderr, "bench_startup: %s gave no report; stderr:\n%s\n", qPrintable(path),
                 process.readAllStandardError().constData());
    process.kill();
    process.waitForFinished();
    return std::nullopt;
}

double medianOf(const std::vector<Sample> &samples, double Sample::*field)
{
    std::vector<double> values;
    for (const Sample &sample : samples)
        values.push_back(sample.*field);
    return median(values);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 7;
    const QStringList args = app.arguments();
    const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
    if (runsAt > 0 && runsAt + 1 < args.size())
        runs = std::max(1, args.at(runsAt + 1).toInt());

    Program client{"client", qEnvironmentVariable("DUVUZERO_BENCH_CLIENT", QStringLiteral(DUVUZERO_CLIENT)), {}};
    Program bare{"bare window", qEnvironmentVariable("DUVUZERO_BENCH_BARE", QStringLiteral(DUVUZERO_BARE_WINDOW)), {}};
    Program installed{"installed", qEnvironmentVariable("DUVUZERO_BENCH_INSTALLED_CLIENT"), {}};
    std::vector<Program *> programs{&client, &bare};
    if (!installed.path.isEmpty())
        programs.push_back(&installed);

    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "bench_startup: no temporary folder\n");
        return 2;
    }
    QProcessEnvironment env = environmentFor(home);
    // Each client finds the assets beside its own program.
    env.remove(QStringLiteral("DUVUZERO_ASSETS_DIR"));

    // One unmeasured run each fills the file and QML caches, as on any start after the first.
    for (Program *program : programs) {
        if (!runOnce(program->path, env))
            return 2;
    }
    // Interleaved, so a busy moment of the machine hits both alike.
    for (int i = 0; i < runs; ++i) {
        for (Program *program : programs) {
            const auto sample = runOnce(program->path, env);
            if (!sample)
                return 2;
            program->samples.push_back(*sample);
        }
    }

    std::printf("start-up, median of %d offscreen runs (software rendering):\n", runs);
    for (const Program *program : programs) {
        std::printf("  %-12s first frame %6.0f ms (launch to report %6.0f ms)  rss %7.0f kB\n", program->name,
                    medianOf(program->samples, &Sample::firstFrameMs), medianOf(program->samples, &Sample::wallMs),
                    medianOf(program->samples, &Sample::residentKb));
    }
    const double timeRatio =
        medianOf(client.samples, &Sample::firstFrameMs) / medianOf(bare.samples, &Sample::firstFrameMs);
    const double memoryRatio =
        medianOf(client.samples, &Sample::residentKb) / medianOf(bare.samples, &Sample::residentKb);
    const bool timeMet = timeRatio <= timeGoal;
    const bool memoryMet = memoryRatio <= memoryGoal;
    std::printf("  time to first frame: %.2fx the bare window (goal <= %.1fx)  %s\n", timeRatio, timeGoal,
                timeMet ? "PASS" : "MISS");
    std::printf("  resident memory:     %.2fx the bare window (goal <= %.1fx)  %s\n", memoryRatio, memoryGoal,
                memoryMet ? "PASS" : "MISS");
    bool installedMet = true;
    if (!installed.path.isEmpty()) {
        const double installedTime =
            medianOf(installed.samples, &Sample::firstFrameMs) / medianOf(client.samples, &Sample::firstFrameMs);
        const double installedMemory =
            medianOf(installed.samples, &Sample::residentKb) / medianOf(client.samples, &Sample::residentKb);
        installedMet = installedTime <= installedGoal && installedMemory <= installedGoal;
        std::printf("  installed client:    %.2fx the build tree's time, %.2fx its memory (goal <= %.1fx)  %s\n",
                    installedTime, installedMemory, installedGoal, installedMet ? "PASS" : "MISS");
    }
    return timeMet && memoryMet && installedMet ? 0 : 1;
}
