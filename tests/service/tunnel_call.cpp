// A caller of the tunnel service on the system bus (the one
// DBUS_SYSTEM_BUS_ADDRESS names), run by the tests as a user of theirs:
//   tunnel_call start-singbox CONFIGURATION_FILE
//   tunnel_call start-openvpn PROFILE USER PASSWORD_FILE
//       the password is read from a file, never taken from a command line
//   tunnel_call stop
//   tunnel_call status
// Prints one line: "ok", "stopped true|false", "status STATE PROTOCOL PID
// EXIT_CODE", or "error <error name> <message>" (exit 1).
#include "service/tunnel_bus_names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>

#include <cstdio>

using namespace duvuzero;

namespace {

constexpr int callLimitMs = 150000;

int say(const QString &line, int exitCode)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
    return exitCode;
}

std::optional<QString> fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<QDBusError>();
    qRegisterMetaType<QDBusMessage>();
    const QStringList arguments = app.arguments().mid(1);
    const QString command = arguments.value(0);
    QVariantList callArguments;
    QString method;
    if (command == QLatin1String("start-singbox") && arguments.size() == 2) {
        const std::optional<QString> configuration = fileText(arguments.at(1));
        if (!configuration)
            return say(QStringLiteral("error unreadable %1").arg(arguments.at(1)), 2);
        method = QStringLiteral("StartSingBox");
        callArguments = {*configuration};
    } else if (command == QLatin1String("start-openvpn") && arguments.size() == 4) {
        const std::optional<QString> profile = fileText(arguments.at(1));
        std::optional<QString> password = fileText(arguments.at(3));
        if (!profile || !password)
            return say(QStringLiteral("error unreadable profile or password file"), 2);
        if (password->endsWith(u'\n'))
            password->chop(1);
        method = QStringLiteral("StartOpenVpn");
        callArguments = {*profile, arguments.at(2), *password};
    } else if (command == QLatin1String("stop") && arguments.size() == 1) {
        method = QStringLiteral("Stop");
    } else if (command == QLatin1String("status") && arguments.size() == 1) {
        method = QStringLiteral("Status");
    } else {
        return say(QStringLiteral("error usage: start-singbox FILE | start-openvpn PROFILE USER PASSWORD_FILE | stop | status"), 2);
    }

    QDBusMessage call = QDBusMessage::createMethodCall(tunnelbus::serviceName, tunnelbus::objectPath,
                                                       tunnelbus::interfaceName, method);
    call.setArguments(callArguments);
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, callLimitMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return say(QStringLiteral("error %1 %2").arg(reply.errorName(), reply.errorMessage()), 1);
    const QVariantList values = reply.arguments();
    if (command == QLatin1String("stop"))
        return say(QStringLiteral("stopped %1").arg(values.value(0).toBool() ? "true" : "false"), 0);
    if (command == QLatin1String("status")) {
        return say(QStringLiteral("status %1 %2 %3 %4")
                       .arg(values.value(0).toString(), values.value(1).toString())
                       .arg(values.value(3).toLongLong())
                       .arg(values.value(4).toInt()),
                   0);
    }
    return say(QStringLiteral("ok"), 0);
}
