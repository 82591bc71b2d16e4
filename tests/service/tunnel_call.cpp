// tunnel_call: one call to the tunnel service as the user it runs as, for
// tests. Prints one line: "ok <arguments as JSON>" or "error <name>: <text>".
//   tunnel_call start-singbox FILE | stop | status | output AFTER
//   tunnel_call kill-switch on|off [no-local]
//   tunnel_call start-openvpn PROFILE USER PASSWORD_FILE
//                           the password is read from a file (one final line
//                           feed dropped), never taken from a command line
//   tunnel_call status-per-line  one Status call per line read on standard
//                           input, on one connection; ends at end of input
//   tunnel_call listen MS   calls Watch, prints "listening", then one line
//                           "signal <name> <arguments as JSON>" per signal of
//                           the service's interface heard within MS ms
#include "service/tunnel_bus_names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

using namespace duvuzero;

namespace {

QByteArray asJson(const QVariantList &arguments)
{
    QJsonArray array;
    for (const QVariant &argument : arguments)
        array.append(QJsonValue::fromVariant(argument));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

int report(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::printf("error %s: %s\n", qPrintable(reply.errorName()), qPrintable(reply.errorMessage()));
        return 1;
    }
    std::printf("ok %s\n", asJson(reply.arguments()).constData());
    return 0;
}

class Listener : public QObject {
    Q_OBJECT
public slots:
    void heard(const QDBusMessage &signal)
    {
        std::printf("signal %s %s\n", qPrintable(signal.member()), asJson(signal.arguments()).constData());
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tunnelbus::registerErrorTypes();
    const QStringList arguments = app.arguments().mid(1);
    const QString command = arguments.value(0);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::printf("error no-bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    const auto call = [&](const QString &method, const QVariantList &values = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(tunnelbus::serviceName, tunnelbus::objectPath,
                                                              tunnelbus::interfaceName, method);
        message.setArguments(values);
        return bus.call(message, QDBus::Block, 30000);
    };
    if (command == QLatin1String("start-singbox")) {
        QFile file(arguments.value(1));
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("error no-file: %s\n", qPrintable(file.errorString()));
            return 1;
        }
        return report(call(QStringLiteral("StartSingBox"), {QString::fromUtf8(file.readAll())}));
    }
    if (command == QLatin1String("start-openvpn")) {
        QFile profile(arguments.value(1));
        QFile passwordFile(arguments.value(3));
        if (!profile.open(QIODevice::ReadOnly) || !passwordFile.open(QIODevice::ReadOnly)) {
            std::printf("error no-file: %s\n", qPrintable(profile.errorString() + passwordFile.errorString()));
            return 1;
        }
        QString password = QString::fromUtf8(passwordFile.readAll());
        if (password.endsWith(u'\n'))
            password.chop(1);
        return report(call(QStringLiteral("StartOpenVpn"),
                           {QString::fromUtf8(profile.readAll()), arguments.value(2), password}));
    }
    if (command == QLatin1String("kill-switch"))
        return report(call(QStringLiteral("SetKillSwitch"), {arguments.value(1) == QLatin1String("on"),
                                                             arguments.value(2) != QLatin1String("no-local")}));
    if (command == QLatin1String("stop"))
        return report(call(QStringLiteral("Stop")));
    if (command == QLatin1String("status"))
        return report(call(QStringLiteral("Status")));
    if (command == QLatin1String("output"))
        return report(call(QStringLiteral("Output"), {arguments.value(1).toLongLong()}));
    if (command == QLatin1String("status-per-line")) {
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
            report(call(QStringLiteral("Status")));
            std::fflush(stdout);
        }
        return 0;
    }
    if (command == QLatin1String("listen")) {
        Listener listener;
        for (const char *name : {"StatusChanged", "OutputAdded"}) {
            bus.connect(QString(), tunnelbus::objectPath, tunnelbus::interfaceName, QString::fromLatin1(name),
                        &listener, SLOT(heard(QDBusMessage)));
        }
        const QDBusMessage watched = call(QStringLiteral("Watch"));
        std::printf("listening %s\n", watched.type() == QDBusMessage::ErrorMessage ? "refused" : "watching");
        std::fflush(stdout);
        QTimer::singleShot(arguments.value(1).toInt(), &app, &QCoreApplication::quit);
        return app.exec();
    }
    std::printf("error usage: unknown command\n");
    return 2;
}

#include "tunnel_call.moc"
