// What the tunnel user runs ends with its tunnel, through the service on a
// private system bus: a tunnel program of the test's own puts a process out
// of a stop's reach (a session of its own, a double fork, SIGTERM ignored),
// as a sing-box taken over by its server would; and the tunnel user's other
// processes, which the service never started, end too. Also where a pid
// namespace is refused (the service run under a seccomp filter), and where
// clone3 is refused as systemd's RestrictNamespaces= refuses it.
#include "support/system_bus_leftovers.h"
#include "support/system_bus_world.h"
#include "support/singbox_stand_in.h"
#include "tunnel_call_as.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <memory>
#include <signal.h>
#include <unistd.h>

using namespace duvuzero::testing;

class TestTunnelContainment : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SystemBusWorld> m_world;
    std::unique_ptr<QProcess> m_service;
    QByteArray m_serviceLog;

    QString runtimeFolder() const { return m_world->folder() + QStringLiteral("/run"); }
    QString programFolder() const { return m_world->folder() + QStringLiteral("/programs"); }

    // The service with the escaping program as its sing-box, run directly
    // or through seccomp_exec in `filter` mode.
    bool startService(const QString &filter)
    {
        const QString program = programFolder() + QStringLiteral("/sing-box");
        if (!QDir().mkpath(programFolder()) || !QFile::copy(QStringLiteral(ESCAPING_PROGRAM_PATH), program))
            return false;
        QFile conf(m_world->folder() + QStringLiteral("/service.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("singbox = %1\ntunnel_user = %2\nruntime_dir = %3\ncache_dir = %4/cache\n")
                       .arg(program, m_world->tunnelUser().name, runtimeFolder(), m_world->folder())
                       .toUtf8());
        conf.close();
        QStringList command{QStringLiteral(DUVUZERO_SERVICE_EXECUTABLE), QStringLiteral("--config"), conf.fileName()};
        if (!filter.isEmpty())
            command = QStringList{QStringLiteral(SECCOMP_EXEC_PATH), filter} + command;
        m_service = std::make_unique<QProcess>();
        m_service->setProcessEnvironment(m_world->environment());
        m_service->setProcessChannelMode(QProcess::MergedChannels);
        connect(m_service.get(), &QProcess::readyRead, this, [this] { m_serviceLog += m_service->readAll(); });
        m_service->start(command.takeFirst(), command);
        if (!m_service->waitForStarted(10000))
            return false;
        return QTest::qWaitFor([&] { return call(root(), {QStringLiteral("status")}).startsWith("ok "); }, 20000);
    }

    static SystemBusWorld::User root() { return rootUser(); }

    QByteArray call(const SystemBusWorld::User &user, const QStringList &arguments) const
    {
        return callTunnelAs(*m_world, user, QStringLiteral(TUNNEL_CALL_EXECUTABLE), arguments);
    }

    QJsonArray answer(const SystemBusWorld::User &user, const QStringList &arguments) const
    {
        const QByteArray line = call(user, arguments);
        return line.startsWith("ok ") ? QJsonDocument::fromJson(line.mid(3)).array() : QJsonArray();
    }

    // The tunnel's output so far, one line each.
    QStringList output() const
    {
        QStringList lines;
        const QJsonArray answered = answer(root(), {QStringLiteral("output"), QStringLiteral("0")}).at(0).toArray();
        for (const QJsonValue &line : answered)
            lines << line.toString();
        return lines;
    }

    // A configuration file any test user may read.
    QString configFile() const
    {
        const QString path = m_world->folder() + QStringLiteral("/config.json");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(acceptedConfig().toUtf8()) <= 0)
            return {};
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return path;
    }

    QList<qint64> tunnelProcesses() const { return worldparts::livingProcessesOf(m_world->tunnelUser().uid); }

    // Starts the tunnel as the allowed user; the program's pid, and the pid
    // of the process it put out of reach (0 when it did not say).
    std::pair<qint64, qint64> startEscapingTunnel()
    {
        const QByteArray started = call(m_world->allowedUser(), {QStringLiteral("start-singbox"), configFile()});
        if (started != "ok []") {
            qWarning("start: %s", started.constData());
            return {0, 0};
        }
        qint64 escaped = 0;
        const bool said = QTest::qWaitFor([&] {
            const QStringList lines = output();
            for (const QString &line : lines) {
                if (line.startsWith(QLatin1String("escaped ")))
                    escaped = line.mid(8).toLongLong();
            }
            return escaped > 0 && lines.contains(QStringLiteral("started"));
        }, 20000);
        return {answer(root(), {QStringLiteral("status")}).at(3).toInteger(), said ? escaped : 0};
    }

    // Ends the tunnel as `end` says: a stop by its owner, the program ends
    // on its own (exit code 3), or the service is killed; true once the
    // service says "down", or has gone.
    bool endTunnel(const QString &end, qint64 pid)
    {
        if (end == QLatin1String("kill the service")) {
            m_service->kill();
            return ended(*m_service);
        }
        if (end == QLatin1String("stop"))
            return call(m_world->allowedUser(), {QStringLiteral("stop")}) == "ok [true]"
                && answer(root(), {QStringLiteral("status")}).at(0).toString() == QLatin1String("down");
        if (::kill(static_cast<pid_t>(pid), SIGUSR1) != 0)
            return false;
        return QTest::qWaitFor([&] {
            const QJsonArray status = answer(root(), {QStringLiteral("status")});
            return status.at(0).toString() == QLatin1String("down") && status.at(4).toInt() == 3;
        }, 20000);
    }

    static QByteArray status(qint64 pid, const QByteArray &field)
    {
        return worldparts::statusField(pid, field).simplified();
    }

    static bool ended(QProcess &process) { return processEnded(process, 20000); }

private slots:
    void init()
    {
        if (const QString reason = SystemBusWorld::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_world = std::make_unique<SystemBusWorld>();
        QVERIFY2(m_world->start(), qPrintable(m_world->error()));
        m_serviceLog.clear();
    }

    void cleanup()
    {
        if (m_service && m_service->state() != QProcess::NotRunning) {
            m_service->kill();
            QVERIFY(ended(*m_service));
        }
        if (QTest::currentTestFailed())
            qWarning("the service said:\n%s", m_serviceLog.constData());
        m_service.reset();
        m_world.reset();
    }

    void escapedProcessEndsWithTheTunnel_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("ownNamespace");
        QTest::newRow("stopped") << QString() << QStringLiteral("stop") << true;
        QTest::newRow("ended on its own") << QString() << QStringLiteral("drop") << true;
        QTest::newRow("the service killed") << QString() << QStringLiteral("kill the service") << true;
        QTest::newRow("clone3 refused, stopped") << QStringLiteral("no-clone3") << QStringLiteral("stop") << true;
        QTest::newRow("no pid namespace, stopped") << QStringLiteral("no-pid-namespace") << QStringLiteral("stop")
                                                   << false;
        QTest::newRow("no pid namespace, ended on its own")
            << QStringLiteral("no-pid-namespace") << QStringLiteral("drop") << false;
    }

    // The process the program put out of reach runs as the tunnel user in a
    // session of its own until the tunnel ends, and not a moment after the
    // service says "down": the kernel ends it with the program's pid
    // namespace, or, without one, the service's sweep does and says so. A
    // service killed takes the program's namespace with it.
    void escapedProcessEndsWithTheTunnel()
    {
        QFETCH(QString, filter);
        QFETCH(QString, end);
        QFETCH(bool, ownNamespace);
        QVERIFY(startService(filter));
        const auto [pid, escaped] = startEscapingTunnel();
        QVERIFY(pid > 0);
        QVERIFY2(escaped > 0, qPrintable(output().join(u'\n')));
        QVERIFY(worldparts::processLives(escaped));
        QCOMPARE(status(escaped, "Uid").split(' ').value(0), QByteArray::number(m_world->tunnelUser().uid));
        QCOMPARE(status(escaped, "CapEff"), QByteArray("0000000000001000"));
        QCOMPARE(tunnelProcesses().size(), 2);
        const QByteArray pids = status(pid, "NSpid");

        QVERIFY(endTunnel(end, pid));
        if (end == QLatin1String("kill the service"))
            QVERIFY(QTest::qWaitFor([&] { return tunnelProcesses().isEmpty(); }, 20000));
        QVERIFY(!worldparts::processLives(escaped));
        QCOMPARE(tunnelProcesses(), QList<qint64>());
        // It ran as PID 1 of a namespace of its own, or was known by one pid alone.
        QCOMPARE(pids, ownNamespace ? QByteArray::number(pid) + " 1" : QByteArray::number(pid));
        const QStringList lines = output();
        const QString swept = QStringLiteral(
            "duvuzero-service: stopped 1 process(es) of the tunnel user that outlived the tunnel program");
        QCOMPARE(lines.contains(swept), !ownNamespace);
        const QString shared
            = QStringLiteral("duvuzero-service: sing-box runs without a pid namespace of its own (a pid namespace is "
                             "refused: Operation not permitted): what it leaves running is stopped when it ends");
        QCOMPARE(lines.contains(shared), !ownNamespace);
    }

    void otherProcessesOfTheTunnelUserEnd_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("stopped") << QStringLiteral("stop");
        QTest::newRow("ended on its own") << QStringLiteral("drop");
    }

    // A process of the tunnel user the service never started ends with the
    // tunnel; another user's process of the same name runs on.
    void otherProcessesOfTheTunnelUserEnd()
    {
        QFETCH(QString, end);
        QVERIFY(startService(QString()));
        const auto [pid, escaped] = startEscapingTunnel();
        QVERIFY(pid > 0 && escaped > 0);
        QProcess tunnelUsers, otherUsers;
        m_world->startAs(tunnelUsers, m_world->tunnelUser(), QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
        m_world->startAs(otherUsers, m_world->otherUser(), QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
        QVERIFY(tunnelUsers.waitForStarted(10000) && otherUsers.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return tunnelProcesses().size() == 3; }, 20000));

        QVERIFY(endTunnel(end, pid));
        QVERIFY(ended(tunnelUsers));
        QCOMPARE(tunnelProcesses(), QList<qint64>());
        QCOMPARE(otherUsers.state(), QProcess::Running);
        QVERIFY(output().contains(QStringLiteral(
            "duvuzero-service: stopped 1 process(es) of the tunnel user that outlived the tunnel program")));
        otherUsers.kill();
        QVERIFY(ended(otherUsers));
    }
};

QTEST_GUILESS_MAIN(TestTunnelContainment)
#include "test_tunnel_containment.moc"
