#pragma once
// systemd-resolved as the service's DNS tests see it: a bus daemon of the
// test's own, and a stand-in resolve1 on it that records the per-link calls
// it receives and can hold its answers back until the test lets them go.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace duvuzero::testing {

// A bus daemon of the test's own.
class PrivateBus {
public:
    // Why there can be none here, or empty.
    static QString unavailableReason()
    {
        return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
            ? QStringLiteral("needs dbus-daemon (Debian package dbus-daemon)")
            : QString();
    }

    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
        if (m_daemon.waitForStarted(10000) && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    bool isValid() const { return !m_address.isEmpty(); }

    QDBusConnection connect(const QString &name)
    {
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// The calls a stand-in systemd-resolved received.
class FakeResolved : public QDBusVirtualObject {
public:
    struct Call {
        QString method;
        int interfaceIndex = -1;
        QStringList values;
    };

    QList<Call> calls;
    // Methods answered with UnknownMethod, as an older resolved does.
    QStringList missing;
    // Methods whose answers wait for release().
    QStringList held;

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (missing.contains(message.member())) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
            return true;
        }
        Call call{message.member(), message.arguments().value(0).toInt(), {}};
        if (message.member() == QLatin1String("SetLinkDNS"))
            call.values = addresses(message.arguments().value(1).value<QDBusArgument>());
        else if (message.member() == QLatin1String("SetLinkDomains"))
            call.values = domains(message.arguments().value(1).value<QDBusArgument>());
        else if (message.member() == QLatin1String("SetLinkDefaultRoute"))
            call.values << (message.arguments().value(1).toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        calls << call;
        if (held.contains(message.member()))
            m_waiting << message;
        else
            connection.send(message.createReply());
        return true;
    }

    // Answers the calls held back; false when none was.
    bool release(QDBusConnection connection)
    {
        const bool any = !m_waiting.isEmpty();
        held.clear();
        for (const QDBusMessage &message : std::exchange(m_waiting, {}))
            connection.send(message.createReply());
        return any;
    }

    QStringList methods() const
    {
        QStringList names;
        for (const Call &call : calls)
            names << call.method;
        return names;
    }

    // Registers it as org.freedesktop.resolve1 on `connection`.
    bool serveOn(QDBusConnection connection)
    {
        return connection.registerVirtualObject(QStringLiteral("/org/freedesktop/resolve1"), this)
            && connection.registerService(QStringLiteral("org.freedesktop.resolve1"));
    }

private:
    QList<QDBusMessage> m_waiting;

    static QStringList addresses(const QDBusArgument &argument)
    {
        QStringList out;
        argument.beginArray();
        while (!argument.atEnd()) {
            int family = 0;
            QByteArray bytes;
            argument.beginStructure();
            argument >> family >> bytes;
            argument.endStructure();
            out << QStringLiteral("%1:%2").arg(family).arg(QString::fromLatin1(bytes.toHex()));
        }
        argument.endArray();
        return out;
    }

    static QStringList domains(const QDBusArgument &argument)
    {
        QStringList out;
        argument.beginArray();
        while (!argument.atEnd()) {
            QString name;
            bool routeOnly = true;
            argument.beginStructure();
            argument >> name >> routeOnly;
            argument.endStructure();
            out << QStringLiteral("%1:%2").arg(name, routeOnly ? QStringLiteral("route") : QStringLiteral("search"));
        }
        argument.endArray();
        return out;
    }
};

} // namespace duvuzero::testing
