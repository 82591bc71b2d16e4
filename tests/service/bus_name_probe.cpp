// A tiny client of the system bus (the one DBUS_SYSTEM_BUS_ADDRESS names)
// for the tests of the tunnel service's bus policy:
//   bus_name_probe own
//       asks for the name org.duvuzero.Tunnel1. Prints "owned" and answers
//       every method call on /org/duvuzero/Tunnel1 until it is stopped, or
//       prints "refused <error name>" and exits with 1.
//   bus_name_probe call INTERFACE METHOD
//       calls METHOD of INTERFACE on that object of that name. Prints
//       "answered" (exit 0) or "error <error name>" (exit 1).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

const QString serviceName = QStringLiteral("org.duvuzero.Tunnel1");
const QString objectPath = QStringLiteral("/org/duvuzero/Tunnel1");

// Answers whatever reaches it: the bus decides what may.
class Answerer : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        connection.send(message.createReply(QStringLiteral("answered by the probe")));
        return true;
    }
};

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Qt DBus hands these through queued signals when a call fails; known
    // up front, they make no "invalid type" complaints.
    qRegisterMetaType<QDBusError>();
    qRegisterMetaType<QDBusMessage>();
    const QStringList arguments = app.arguments().mid(1);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        say(QStringLiteral("error ") + bus.lastError().name() + u' ' + bus.lastError().message());
        return 2;
    }
    if (arguments == QStringList{QStringLiteral("own")}) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
            serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid()) {
            say(QStringLiteral("refused ") + reply.error().name());
            return 1;
        }
        if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            say(QStringLiteral("refused: the name has another owner"));
            return 1;
        }
        Answerer answerer;
        bus.registerVirtualObject(objectPath, &answerer);
        say(QStringLiteral("owned"));
        return app.exec();
    }
    if (arguments.size() == 3 && arguments.first() == QStringLiteral("call")) {
        const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, arguments[1], arguments[2]);
        const QDBusMessage reply = bus.call(call, QDBus::Block, 20000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            say(QStringLiteral("answered"));
            return 0;
        }
        say(QStringLiteral("error ") + reply.errorName());
        return 1;
    }
    std::fputs("usage: bus_name_probe own | bus_name_probe call INTERFACE METHOD\n", stderr);
    return 2;
}
