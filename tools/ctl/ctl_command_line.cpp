#include "ctl_command_line.h"

namespace duvuzero {

CtlCommandLine parseCtlCommandLine(const QStringList &arguments)
{
    CtlCommandLine line;
    QStringList words;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--json"))
            line.json = true;
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            line.help = true;
        else if (argument == QLatin1String("--version"))
            line.version = true;
        else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1 && !argument.at(1).isDigit())
            line.error = QStringLiteral("unknown option %1").arg(argument);
        else
            words.append(argument);
    }
    if (!line.error.isEmpty() || line.help || line.version)
        return line;
    if (words.isEmpty()) {
        line.error = QStringLiteral("no command given");
        return line;
    }

    const QString command = words.takeFirst();
    ControlRequest request;
    qsizetype needed = 0;
    if (command == QLatin1String("status")) {
        request.command = ControlCommand::status;
    } else if (command == QLatin1String("connect")) {
        request.command = ControlCommand::connect;
    } else if (command == QLatin1String("disconnect")) {
        request.command = ControlCommand::disconnect;
    } else if (command == QLatin1String("protocol")) {
        request.command = ControlCommand::protocol;
        needed = 1;
    } else if (command == QLatin1String("location")) {
        request.command = ControlCommand::location;
        needed = 1;
    } else {
        line.error = QStringLiteral("unknown command %1").arg(command);
        return line;
    }
    if (words.size() != needed) {
        line.error = needed ? QStringLiteral("%1 needs one argument").arg(command)
                            : QStringLiteral("%1 takes no argument").arg(command);
        return line;
    }
    if (request.command == ControlCommand::protocol) {
        request.protocolName = words.first();
        if (request.protocolName.isEmpty() || request.protocolName.size() > controlLimits::maxProtocolNameLength) {
            line.error = QStringLiteral("protocol needs a protocol's name");
            return line;
        }
    } else if (request.command == ControlCommand::location) {
        bool number = false;
        request.locationId = words.first().toLongLong(&number);
        if (!number) {
            line.error = QStringLiteral("location needs a location's id (a whole number)");
            return line;
        }
    }
    line.request = request;
    return line;
}

QString ctlHelp()
{
    return QStringLiteral(
        "Usage: duvuzero-ctl COMMAND [ARGUMENT] [--json]\n"
        "\n"
        "Controls the DuvuzERO client running for this user.\n"
        "\n"
        "Commands:\n"
        "  status            the connection's state, protocol, location and since when\n"
        "  connect           connect at the selected location; ends when connected\n"
        "  disconnect        disconnect; ends when disconnected\n"
        "  protocol NAME     choose vless, vmess, wireguard or openvpn (while disconnected)\n"
        "  location ID       choose the location (city) with this id, as status shows it;\n"
        "                    a tunnel that is up moves there\n"
        "\n"
        "Options:\n"
        "  --json            print the client's answer as JSON\n"
        "  --help            print this help\n"
        "  --version         print the version\n"
        "\n"
        "Exit codes:\n"
        "  0  done\n"
        "  1  the client refused the command or it failed\n"
        "  2  wrong usage\n"
        "  3  no client is running (or it did not answer)\n");
}

} // namespace duvuzero
