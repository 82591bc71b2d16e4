// DuvuzERO: the desktop VPN client. Reads its command line, hands over to a
// client already running for this user (and ends), or starts the application
// frame with its desktop shell (control socket, tray) and runs the event loop.
#include "app/deep_link_service.h"
#include "app/first_frame_report.h"
#include "app/start_up.h"
#include "desktop/application.h"
#include "desktop/command_line.h"
#include "desktop/desktop_shell.h"
#include "desktop/single_instance.h"

#include <QQuickWindow>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const duvuzero::CommandLine line = duvuzero::parseCommandLine(arguments);
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "duvuzero: %s\n\n%s", qPrintable(line.error), qPrintable(duvuzero::commandLineHelp()));
        return 2;
    }
    if (line.help || line.version) {
        const QString text = line.help ? duvuzero::commandLineHelp() : duvuzero::versionText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    duvuzero::InstanceClaim claim = duvuzero::claimInstance();
    // The hand-over needs no application object: the second start stays short.
    if (claim.role == duvuzero::InstanceClaim::Role::second)
        return duvuzero::handOver(claim, line);

    const auto app = duvuzero::makeApplication(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("DuvuzERO"));
    QGuiApplication::setOrganizationName(QStringLiteral("DuvuzERO"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.duvuzero.DuvuzERO"));

    for (const QString &link : line.links)
        duvuzero::DeepLinkService::instance().receive(QUrl(link));
    const auto frame = duvuzero::startApplication(
        [](QQuickWindow &window) {
            if (duvuzero::firstFrameReportRequested())
                duvuzero::reportFirstFrameAndQuit(window);
            else if (duvuzero::homeFrameReportRequested())
                duvuzero::reportHomeFrameAndQuit(window);
        },
        {}, !line.hidden);
    if (!frame->window)
        return 1;

    duvuzero::DesktopShell shell(*frame->vpnProvider, *frame->window, std::move(claim),
                                 duvuzero::DesktopShell::Options{line.hidden, [](const QStringList &links) {
                                                                     for (const QString &link : links)
                                                                         duvuzero::DeepLinkService::instance().receive(QUrl(link));
                                                                 }});
    return app->exec();
}
