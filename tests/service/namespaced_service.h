#pragma once
// The tunnel service run inside a test's client network namespace
// (NetnsTunnel), on the world's private bus (SystemBusWorld), and the calls
// the namespace tests make to it. Its configuration is "service.conf" in the
// test's folder; it logs to "service.log" there. `ip netns exec` gives it
// mounts of its own, where the test's TUN node (if any) covers the
// machine's: openvpn opens /dev/net/tun as the tunnel user, and a container
// may not open the machine's node to every user (udev makes it 0666).
#include "service/tunnel_bus_names.h"
#include "support/system_bus_world.h"
#include "tunnel/openvpn/netns_tunnel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero::testing {

struct ServiceStatus {
    QString state;
    QString protocol;
    qint64 pid = 0;
    int exitCode = -1;
};

class NamespacedService {
public:
    static constexpr int limitMs = 30000;

    NamespacedService(const SystemBusWorld &world, const NetnsTunnel &tunnel, const QTemporaryDir &files,
                      QString servicePath, QString tunnelCallPath)
        : m_world(world)
        , m_tunnel(tunnel)
        , m_files(files)
        , m_servicePath(std::move(servicePath))
        , m_tunnelCallPath(std::move(tunnelCallPath))
    {
    }
    ~NamespacedService() { stop(); }

    QProcess &process() { return m_process; }

    // A TUN node every user may open, when the machine's is not one.
    [[nodiscard]] bool makeTunNodeIfNeeded()
    {
        struct stat machine {};
        if (::stat("/dev/net/tun", &machine) != 0)
            return false;
        if ((machine.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH))
            return true;
        m_tunNode = m_files.filePath(QStringLiteral("tun"));
        const QByteArray node = QFile::encodeName(m_tunNode);
        return ::mknod(node.constData(), S_IFCHR | 0666, machine.st_rdev) == 0 && ::chmod(node.constData(), 0666) == 0;
    }

    // True once it owns its name.
    [[nodiscard]] bool start()
    {
        m_process.setProcessEnvironment(m_world.environment());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_files.filePath(QStringLiteral("service.log")), QIODevice::Append);
        QStringList command{QStringLiteral("/usr/sbin/ip"), QStringLiteral("netns"), QStringLiteral("exec"),
                            m_tunnel.clientNamespace()};
        if (!m_tunNode.isEmpty()) {
            command << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                    << QStringLiteral("mount --bind \"$1\" /dev/net/tun && shift && exec \"$@\"")
                    << QStringLiteral("sh") << m_tunNode;
        }
        command << m_servicePath << QStringLiteral("--config") << m_files.filePath(QStringLiteral("service.conf"));
        m_process.start(command.takeFirst(), command);
        if (!m_process.waitForStarted(limitMs))
            return false;
        return QTest::qWaitFor(
            [&] {
                return m_process.state() == QProcess::Running
                    && QDBusConnection::systemBus().interface()->isServiceRegistered(tunnelbus::serviceName).value();
            },
            limitMs);
    }

    // SIGTERM, as systemd stops it; SIGKILL when that is not enough.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(limitMs)) {
            m_process.kill();
            m_process.waitForFinished(limitMs);
        }
    }

    // tunnel_call's answer (its last line; Qt may warn before it), run as
    // `user` (the allowed user by default).
    QString call(const QStringList &arguments, const SystemBusWorld::User *user = nullptr) const
    {
        const SystemBusWorld::Run run
            = m_world.runAs(user ? *user : m_world.allowedUser(), m_tunnelCallPath, arguments, 160000);
        return QString::fromUtf8(run.output.trimmed().split('\n').last()).trimmed();
    }

    // StartOpenVpn as the allowed user, the profile and password in files of theirs.
    QString startOpenVpn(const QString &profile, const QString &userName, const QString &password) const
    {
        const QString profilePath = m_files.filePath(QStringLiteral("client.ovpn"));
        const QString passwordPath = m_files.filePath(QStringLiteral("password"));
        for (const auto &[path, content] : {std::pair{profilePath, profile}, std::pair{passwordPath, password}}) {
            QFile file(path);
            const QByteArray bytes = content.toUtf8();
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
                || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
                || ::chown(QFile::encodeName(path).constData(), m_world.allowedUser().uid, m_world.allowedUser().gid) != 0)
                return QStringLiteral("(the test could not write %1)").arg(path);
        }
        return call({QStringLiteral("start-openvpn"), profilePath, userName, passwordPath});
    }

    // Asked as root, who sees any tunnel's program.
    ServiceStatus status() const
    {
        const QDBusMessage reply = QDBusConnection::systemBus().call(
            QDBusMessage::createMethodCall(tunnelbus::serviceName, tunnelbus::objectPath, tunnelbus::interfaceName,
                                           QStringLiteral("Status")),
            QDBus::Block, limitMs);
        const QVariantList values = reply.arguments();
        if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 5)
            return {QStringLiteral("(no answer: %1)").arg(reply.errorMessage()), {}, 0, -1};
        return {values.at(0).toString(), values.at(1).toString(), values.at(3).toLongLong(), values.at(4).toInt()};
    }

    QStringList outputLines() const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(tunnelbus::serviceName, tunnelbus::objectPath,
                                                           tunnelbus::interfaceName, QStringLiteral("Output"));
        call.setArguments({qint64(0)});
        const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, limitMs);
        return reply.arguments().value(0).toStringList();
    }

private:
    const SystemBusWorld &m_world;
    const NetnsTunnel &m_tunnel;
    const QTemporaryDir &m_files;
    QString m_servicePath;
    QString m_tunnelCallPath;
    QString m_tunNode;
    QProcess m_process;
};

} // namespace duvuzero::testing
