#pragma once
// What the tests of the tunnel service on a system bus world share: one
// call through the tunnel_call program as a user of the world, its answer
// line, and waiting for a process to end.
#include "support/system_bus_world.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace duvuzero::testing {

inline SystemBusWorld::User rootUser()
{
    return SystemBusWorld::User{QStringLiteral("root"), 0, 0};
}

// Whether `process` has ended within `limitMs`; also when it ended while an
// earlier wait let events run (waitForFinished() is false then).
inline bool processEnded(QProcess &process, int limitMs)
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, limitMs);
}

// The answer is the last line; Qt may warn before it.
inline QByteArray answerLine(const QByteArray &output)
{
    return output.trimmed().split('\n').last().trimmed();
}

// One call of `tunnelCall` with `arguments` as `user` (root runs it
// directly): its line of answer, "timeout" when it did not end in time.
inline QByteArray callTunnelAs(const SystemBusWorld &world, const SystemBusWorld::User &user,
                               const QString &tunnelCall, const QStringList &arguments)
{
    constexpr int limitMs = 30000;
    if (user.uid == 0) {
        QProcess probe;
        probe.setProcessEnvironment(world.environment());
        probe.start(tunnelCall, arguments);
        if (!probe.waitForFinished(limitMs))
            return "timeout";
        return answerLine(probe.readAllStandardOutput());
    }
    return answerLine(world.runAs(user, tunnelCall, arguments, limitMs).output);
}

// The sing-box stand-in `source` placed at `singbox` as an installed
// sing-box (root's, in a folder only root changes), and the service's
// configuration naming it, the world's tunnel user, `runtimeDir` and a cache
// folder of the world's: the configuration's path, empty when a step failed.
inline QString placeServiceWithSingBox(const SystemBusWorld &world, const QString &source, const QString &singbox,
                                       const QString &runtimeDir)
{
    if (!QDir().mkpath(QFileInfo(singbox).path()) || !QFile::copy(source, singbox))
        return {};
    QFile conf(world.folder() + QStringLiteral("/service.conf"));
    const QByteArray text = QStringLiteral("singbox = %1\ntunnel_user = %2\nruntime_dir = %3\ncache_dir = %4/cache\n")
                                .arg(singbox, world.tunnelUser().name, runtimeDir, world.folder())
                                .toUtf8();
    if (!conf.open(QIODevice::WriteOnly) || conf.write(text) != text.size())
        return {};
    return conf.fileName();
}

} // namespace duvuzero::testing
