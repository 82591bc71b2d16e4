#pragma once
// A real OpenVPN server in its own network namespace and an empty client
// namespace joined to it (ovpn_netns.sh), set up for one test and removed
// when it ends, even when the test fails. Names, ports and subnets are
// unique per run; every address used lives inside the two namespaces.
#include "core/json.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

namespace duvuzero::testing {

class NetnsTunnel {
public:
    // Why the tunnel cannot run here, or empty when it can.
    static QString missingPrerequisite()
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root to create network namespaces");
        if (::access("/dev/net/tun", R_OK | W_OK) != 0)
            return QStringLiteral("needs a usable /dev/net/tun");
        for (const char *tool : {"/usr/sbin/openvpn", "/usr/bin/openssl", "/usr/sbin/ip", "/usr/bin/ping"})
            if (::access(tool, X_OK) != 0)
                return QStringLiteral("needs %1 (scripts/setup installs it)").arg(QLatin1String(tool));
        return {};
    }

    NetnsTunnel() : m_run(static_cast<int>(::getpid() % 60000) + 1) {}
    ~NetnsTunnel() { down(); }
    NetnsTunnel(const NetnsTunnel &) = delete;
    NetnsTunnel &operator=(const NetnsTunnel &) = delete;

    // Starts the server that accepts `user` with `password` only.
    bool up(const QString &user, const QString &password)
    {
        return script({QStringLiteral("up"), serverDir(), QString::number(m_run), user}, password);
    }

    // Starts a server that asks for no password: the client profile carries
    // a client certificate and key inline, and no auth-user-pass.
    bool upWithClientCertificate()
    {
        return script({QStringLiteral("up"), serverDir(), QString::number(m_run), QStringLiteral("-")});
    }

    void down()
    {
        if (!m_down)
            script({QStringLiteral("down"), serverDir(), QString::number(m_run)});
        m_down = true;
    }

    QString clientNamespace() const { return QStringLiteral("qovc-%1").arg(m_run); }
    QString clientProfile() const { return read(QStringLiteral("client.ovpn")); }
    QString serverTunnelAddress() const { return read(QStringLiteral("server-tunnel-address")).trimmed(); }
    QString folder() const { return m_folder.path(); }
    // The client's end of the link to the server.
    QString clientDevice() const { return QStringLiteral("qvc-%1").arg(m_run); }
    // With OVPN_TEST_OUTSIDE=1 at up(): the outside host's addresses, and
    // the server's on its link to it (what the outside host sees of the tunnel).
    QString outsideAddress() const { return read(QStringLiteral("outside-address")).trimmed(); }
    QString outsideAddress6() const { return read(QStringLiteral("outside-address6")).trimmed(); }
    QString serverOutsideAddress() const { return read(QStringLiteral("server-outside-address")).trimmed(); }
    QString clientAddress() const { return read(QStringLiteral("client-address")).trimmed(); }
    QString clientAddress6() const { return read(QStringLiteral("client-address6")).trimmed(); }
    QString outsideNamespace() const { return QStringLiteral("qovo-%1").arg(m_run); }
    QString serverNamespace() const { return QStringLiteral("qovs-%1").arg(m_run); }
    QString serverLog() const { return read(QStringLiteral("server.log")); }

    // An asset folder whose "openvpn/QimOVPN" runs the built helper inside
    // the client namespace, for the client to unpack; false when it cannot be written.
    bool writeHelperAssets(const QString &assets) const
    {
        QDir().mkpath(assets + QStringLiteral("/openvpn"));
        QFile wrapper(assets + QStringLiteral("/openvpn/QimOVPN"));
        if (!wrapper.open(QIODevice::WriteOnly))
            return false;
        wrapper.write(QStringLiteral("#!/bin/sh\nexec /usr/sbin/ip netns exec %1 %2 \"$@\"\n")
                          .arg(clientNamespace(), QStringLiteral(QIMOVPN_PATH))
                          .toUtf8());
        wrapper.close();
        return wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The panel's answer to "vpn/get-openvpn" that serves this server's
    // client profile, with `extra` directives at its end.
    QByteArray accountAnswer(const QString &extra = {}) const
    {
        const Json answer{{"success", true}, {"data", (clientProfile() + extra).toStdString()}};
        return QByteArray::fromStdString(answer.dump());
    }

    // Runs a program inside the client namespace; its exit code (-1: did not finish).
    // Its standard input is closed at once; `output`, when given, receives its standard output.
    int inClient(const QStringList &command, int limitMs = 20000, QByteArray *output = nullptr) const
    {
        QProcess process;
        process.start(QStringLiteral("/usr/sbin/ip"), QStringList{"netns", "exec", clientNamespace()} + command);
        process.closeWriteChannel();
        if (!process.waitForFinished(limitMs)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private:
    QString serverDir() const { return m_folder.filePath(QStringLiteral("server")); }

    QString read(const QString &name) const
    {
        QFile file(serverDir() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool script(const QStringList &arguments, const QString &password = {})
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OVPN_TEST_PASSWORD"), password);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/bin/bash"), QStringList{QStringLiteral(OVPN_NETNS_SCRIPT)} + arguments);
        const bool done = process.waitForFinished(60000);
        m_down = m_down && arguments.front() != QLatin1String("up");
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    int m_run;
    bool m_down = false;
    QTemporaryDir m_folder;
};

} // namespace duvuzero::testing
