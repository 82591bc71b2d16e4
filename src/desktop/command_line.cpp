/*
 * Walks the arguments once, left to right, and sorts each into a flag, a Qt option to skip, a link
 * or an error. The first error ends the walk, and whatever was gathered before it stays in the
 * result, so a caller has to look at the error first. The order of the tests matters, since the
 * general dash tests would otherwise catch the specific options.
 */
#include "desktop/command_line.h"

#include "control/control_protocol.h"

#include <QSet>

namespace duvuzero {

namespace {

// Qt's own options that take a value in the next argument.
bool qtOptionWithValue(const QString &argument)
{
    static const QSet<QString> options{
        QStringLiteral("-platform"), QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"),
        QStringLiteral("-plugin"), QStringLiteral("-style"), QStringLiteral("-stylesheet"),
        QStringLiteral("-session"), QStringLiteral("-display"), QStringLiteral("-geometry"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"), QStringLiteral("-qwindowicon"),
        QStringLiteral("-name"), QStringLiteral("-title")};
    return options.contains(argument);
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            // The walk goes on after --version or --help, so a bad argument further along still
            // sets the error.
            line.version = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.help = true;
        } else if (argument == QLatin1String("--hidden")) {
            line.hidden = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            // Tested before the single dash, so a Qt option spelled with two dashes is refused,
            // not skipped.
            line.error = QStringLiteral("unknown option %1").arg(argument);
            return line;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // Steps over the value too: for "-platform offscreen" at positions 1 and 2, the walk
            // resumes at 3. Other single-dash options are skipped alone.
            if (qtOptionWithValue(argument))
                ++i;
        } else if (argument.startsWith(QLatin1String("duvuzero:"), Qt::CaseInsensitive)) {
            // Normalises the scheme to lower case and leaves the rest as typed: mid(8) drops the
            // eight letters, so "DUVUZERO:Abc" becomes "duvuzero:Abc".
            const QString link = QStringLiteral("duvuzero") + argument.mid(8);
            if (!acceptableLink(link)) {
                line.error = QStringLiteral("not a usable duvuzero: link");
                return line;
            }
            // Checked before appending, so the list never exceeds maxLinks.
            if (line.links.size() >= controlLimits::maxLinks) {
                line.error = QStringLiteral("too many links");
                return line;
            }
            line.links.append(link);
        } else {
            line.error = QStringLiteral("unexpected argument %1").arg(argument);
            return line;
        }
    }
    return line;
}

QString commandLineHelp()
{
    return QStringLiteral(
        "Usage: duvuzero [--hidden] [duvuzero://LINK ...]\n"
        "       duvuzero --version | --help\n"
        "\n"
        "DuvuzERO, the desktop VPN client. One client runs per user: a second\n"
        "start brings the running client's window to the front and hands it the\n"
        "links given, then ends.\n"
        "\n"
        "  --hidden    start in the system tray without showing the window\n"
        "  --version   print the version and end\n"
        "  --help      print this help and end\n"
        "\n"
        "The running client is controlled from the command line with duvuzero-ctl.\n");
}

QString versionText()
{
    // The inner QStringLiteral requires DUVUZERO_VERSION to be a string literal at compile time.
    return QStringLiteral("DuvuzERO %1\n").arg(QStringLiteral(DUVUZERO_VERSION));
}

} // namespace duvuzero
