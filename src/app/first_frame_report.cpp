/*
 * Measures start-up from inside the process. One environment variable selects the mode, so the two
 * request tests are never both true. The report waits for a swapped frame, then combines process
 * age and resident memory, both read from /proc, into one line and quits.
 */
#include "app/first_frame_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace duvuzero {

bool firstFrameReportRequested()
{
    return qEnvironmentVariable("DUVUZERO_REPORT_FIRST_FRAME") == QLatin1String("1");
}

bool homeFrameReportRequested()
{
    return qEnvironmentVariable("DUVUZERO_REPORT_FIRST_FRAME") == QLatin1String("home");
}

long long millisSinceProcessStart()
{
    // Field 22 of /proc/self/stat is the start time in clock ticks after boot;
    // the command name in field 2 may hold blanks, so count from its ')'.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The last ')' is used because the command name may itself contain one; adding 2 also skips
    // the blank after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The cut line begins at field 3, so field 22 has index 19.
    constexpr int startTimeField = 22 - 3;
    if (fields.size() <= startTimeField)
        return -1;
    const double startSeconds =
        fields.at(startTimeField).toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    // This clock also counts from boot, so the two can be subtracted: 500 ticks at 100 per second
    // give 5.0 s, and a clock at 5.25 s yields 250 ms.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowSeconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    return static_cast<long long>((nowSeconds - startSeconds) * 1000.0);
}

long long residentKb()
{
    // /proc files report no size, so read them whole rather than testing atEnd().
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

void reportFirstFrameAndQuit(QQuickWindow &window)
{
    // On the heap because the lambda needs the connection to disconnect itself, after this
    // function has returned.
    auto *connection = new QMetaObject::Connection;
    *connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [connection] {
            QObject::disconnect(*connection);
            delete connection;
            std::printf("first-frame ms=%lld rss-kb=%lld\n", millisSinceProcessStart(), residentKb());
            std::fflush(stdout);
            // With a threaded render loop this lambda runs on the render thread, so the quit is
            // queued to the application's thread.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

} // namespace duvuzero
