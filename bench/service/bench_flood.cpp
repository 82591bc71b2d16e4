// The tunnel service while a user polkit refuses floods it, on a private
// system bus with polkitd (root only):
//  (1) the service's CPU time (utime + stime of /proc/PID/stat, all its
//      threads) per refused StartSingBox, one call after another from one
//      connection, for a configuration of 1 KiB and 1 MiB (refused by
//      polkit) and 30 MB (over the limit, refused at once). Beside it the
//      same message sent to a method the service does not have: Qt answers
//      that itself, so its CPU time is what libdbus and Qt spend reading and
//      decoding the message before any code of the service runs. Goal: at
//      most 1 ms of the service's own per call (all of it for the sizes Qt
//      decodes cheaply).
//  (2) an allowed user's Status round trip (median of 300, one connection)
//      while the refused user floods from 200 connections with small calls
//      and from 8 with 1 MiB and 30 MB configurations. Goal: at most 5 ms.
#include "support/system_bus_world.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace duvuzero::testing;

namespace {

constexpr double ownGoalMs = 1.0;
constexpr double statusGoalMs = 5.0;
constexpr int statusCalls = 100;

// The service's CPU time so far, all threads, in ms.
double cpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The fields after the command's closing parenthesis, which may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line (11 and 12 here, from 0).
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Flooder {
    const SystemBusWorld &world;

    QStringList floodArguments(const QString &method, qint64 size, int connections, int inFlight, int total,
                               int seconds, bool warm) const
    {
        QStringList arguments{QStringLiteral("flood"),   method,
                              QString::number(size),     QString::number(connections),
                              QString::number(inFlight), QString::number(total),
                              QString::number(seconds)};
        if (warm)
            arguments << QStringLiteral("warm");
        return arguments;
    }

    // One refused caller's calls one after another; the first answer's kind.
    QString run(const QString &method, qint64 size, int total) const
    {
        const SystemBusWorld::Run ran = world.runAs(world.otherUser(), QStringLiteral(CALL_FLOODER_EXECUTABLE),
                                                    floodArguments(method, size, 1, 1, total, 600, true), 660000);
        const QList<QByteArray> lines = ran.output.trimmed().split('\n');
        return lines.size() > 1 ? QString::fromUtf8(lines.value(1).split(' ').value(0)) : QString::fromUtf8(ran.output);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (const QString reason = SystemBusWorld::unavailableReason(); !reason.isEmpty()) {
        std::printf("service flood: skipped (%s)\n", qPrintable(reason));
        return 0;
    }
    SystemBusWorld world;
    if (!world.start()) {
        std::printf("service flood: the private bus did not start: %s\n", qPrintable(world.error()));
        return 1;
    }
    const QString programs = world.folder() + QStringLiteral("/programs");
    QDir().mkpath(programs);
    QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), programs + QStringLiteral("/sing-box"));
    QFile conf(world.folder() + QStringLiteral("/service.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return 1;
    conf.write(QStringLiteral("singbox = %1/sing-box\ntunnel_user = %2\nruntime_dir = %3/run\n")
                   .arg(programs, world.tunnelUser().name, world.folder())
                   .toUtf8());
    conf.close();
    QProcess service;
    service.setProcessEnvironment(world.environment());
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(QStringLiteral(DUVUZERO_SERVICE_EXECUTABLE), {QStringLiteral("--config"), conf.fileName()});
    const Flooder flooder{world};
    const auto statusOf = [&](const SystemBusWorld::User &user, int count) {
        return world
            .runAs(user, QStringLiteral(CALL_FLOODER_EXECUTABLE),
                   {QStringLiteral("status-times"), QString::number(count)}, 120000)
            .output;
    };
    if (!service.waitForStarted()
        || !QTest::qWaitFor([&] { return statusOf(world.allowedUser(), 1).contains("failed 0"); }, 20000)) {
        std::printf("service flood: the service did not answer\n");
        return 1;
    }
    const qint64 pid = service.processId();
    int status = 0;

    // (1) CPU per refused call.
    struct Size {
        const char *name;
        qint64 bytes;
        int calls;
    };
    for (const Size &size : {Size{"1 KiB", 1024, 4000}, Size{"1 MiB", 1 << 20, 400}, Size{"30 MB", 30000000, 40}}) {
        const double before = cpuMs(pid);
        const QString refusal = flooder.run(QStringLiteral("start-singbox"), size.bytes, size.calls);
        const double total = (cpuMs(pid) - before) / size.calls;
        const double beforeQt = cpuMs(pid);
        flooder.run(QStringLiteral("unknown"), size.bytes, size.calls);
        const double qtOnly = (cpuMs(pid) - beforeQt) / size.calls;
        const double own = std::max(0.0, total - qtOnly);
        const bool met = own <= ownGoalMs;
        std::printf("service refused call, %s (%s): %.3f ms of service CPU per call, mean of %d (goal <= %.0f ms) %s\n"
                    "  of which libdbus and Qt reading and decoding the message before any code of the service "
                    "runs: %.3f ms; the service's own: %.3f ms (goal <= %.0f ms) %s\n",
                    size.name, qPrintable(refusal.section(QLatin1Char('.'), -1)), total, size.calls, ownGoalMs,
                    total <= ownGoalMs ? "ok" : "MISSED", qtOnly, own, ownGoalMs, met ? "ok" : "MISSED");
        status |= met ? 0 : 1;
    }

    // (2) The allowed user's Status while the refused user floods: small
    // calls alone, then with large ones, and the same floods sent to a
    // method the service does not have (what the bus's queue to the
    // service costs by itself: the bus hands each connection its messages
    // in order, so a small call waits behind the large ones queued before it).
    struct Mix {
        int connections;
        int inFlight;
        bool large;
        QString method;
    };
    for (const Mix &mix :
         {Mix{20, 2, false, QStringLiteral("start-singbox")}, Mix{100, 4, false, QStringLiteral("start-singbox")},
          Mix{200, 16, false, QStringLiteral("start-singbox")}, Mix{200, 16, true, QStringLiteral("start-singbox")},
          Mix{200, 16, true, QStringLiteral("unknown")}}) {
        std::vector<std::unique_ptr<QProcess>> floods;
        const auto flood = [&](const QString &method, qint64 size, int connections, int inFlight) {
            floods.push_back(std::make_unique<QProcess>());
            world.startAs(*floods.back(), world.otherUser(), QStringLiteral(CALL_FLOODER_EXECUTABLE),
                          flooder.floodArguments(method, size, connections, inFlight, 100000000, 60, false));
        };
        // Half the connections read, half start with a small configuration.
        flood(mix.method == QLatin1String("unknown") ? mix.method : QStringLiteral("status"), 0, mix.connections / 2,
              mix.inFlight);
        flood(mix.method, 2000, mix.connections / 2, mix.inFlight);
        if (mix.large) {
            flood(mix.method, 1 << 20, 4, 2);
            flood(mix.method, 30000000, 4, 1);
        }
        // The flood under way first.
        QTest::qWait(2000);
        const QByteArray times = statusOf(world.allowedUser(), statusCalls);
        const bool stillFlooding = std::all_of(
            floods.begin(), floods.end(), [](const auto &process) { return process->state() == QProcess::Running; });
        for (const auto &process : floods) {
            process->kill();
            process->waitForFinished();
        }
        // "status median-us X max-us Y failed Z"
        const QList<QByteArray> words = times.trimmed().split('\n').last().split(' ');
        const double medianMs = words.value(2).toDouble() / 1000.0;
        const bool met
            = words.value(0) == "status" && words.value(6) == "0" && medianMs <= statusGoalMs && stillFlooding;
        const QString what
            = QStringLiteral("%1 connections with %2 calls waiting each%3%4")
                  .arg(mix.connections)
                  .arg(mix.inFlight)
                  .arg(mix.large ? QStringLiteral(", and 8 with 1 MiB and 30 MB configurations") : QString())
                  .arg(mix.method == QLatin1String("unknown")
                           ? QStringLiteral(", all to a method the service does not have")
                           : QString());
        std::printf("service status while a refused user floods (%s): %.2f ms median of %d, %.1f ms worst, %s failed "
                    "(goal <= %.0f ms) %s\n",
                    qPrintable(what), medianMs, statusCalls, words.value(4).toDouble() / 1000.0,
                    words.value(6).constData(), statusGoalMs, met ? "ok" : "MISSED");
        if (!stillFlooding)
            std::printf("  (a flood ended before the Status calls did)\n");
        status |= met || mix.method == QLatin1String("unknown") ? 0 : 1;
        // The service's queue drained before the next.
        QTest::qWaitFor([&] { return statusOf(world.allowedUser(), 1).contains("failed 0"); }, 60000);
    }
    service.kill();
    service.waitForFinished();
    return status;
}
