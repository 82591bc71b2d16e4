// duvuzero-ctl: sends one command to the DuvuzERO client running for this
// user over its control socket and prints the answer. Exit codes: see ctlHelp().
#include "control/control_client.h"
#include "control/runtime_folder.h"
#include "ctl_command_line.h"
#include "ctl_output.h"


#include <cstdio>

using namespace duvuzero;

namespace {

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// Connecting and disconnecting end when the tunnel has: sing-box may try
// several endpoints first.
ControlCallTimes timesFor(ControlCommand command)
{
    switch (command) {
    case ControlCommand::status:
        return ControlCallTimes{250, 5000};
    default:
        return ControlCallTimes{250, 180000};
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // No application object: nothing here needs an event loop.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CtlCommandLine line = parseCtlCommandLine(arguments);
    if (line.help) {
        print(stdout, ctlHelp());
        return ctlExit::ok;
    }
    if (line.version) {
        print(stdout, QStringLiteral("duvuzero-ctl %1\n").arg(QStringLiteral(DUVUZERO_VERSION)));
        return ctlExit::ok;
    }
    if (!line.request) {
        print(stderr, QStringLiteral("duvuzero-ctl: %1\n\n").arg(line.error) + ctlHelp());
        return ctlExit::usage;
    }

    QString why;
    const std::optional<QString> socket = userControlSocket(&why);
    if (!socket) {
        print(stderr, QStringLiteral("duvuzero-ctl: no usable runtime folder: %1\n").arg(why));
        return ctlExit::noClient;
    }
    const ControlCallResult result = callControl(*socket, *line.request, timesFor(line.request->command));
    switch (result.end) {
    case ControlCallEnd::noClient:
        print(stderr, QStringLiteral("duvuzero-ctl: no DuvuzERO client is running\n"));
        return ctlExit::noClient;
    case ControlCallEnd::noAnswer:
    case ControlCallEnd::badAnswer:
        print(stderr, QStringLiteral("duvuzero-ctl: %1\n").arg(result.detail));
        return ctlExit::noClient;
    case ControlCallEnd::answered:
        break;
    }
    const bool ok = result.reply.value("ok", false);
    if (line.json)
        print(stdout, ctlJsonText(result.reply));
    else
        print(ok ? stdout : stderr, ctlPlainText(result.reply, line.request->command == ControlCommand::status));
    return ok ? ctlExit::ok : ctlExit::failed;
}
