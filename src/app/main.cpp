// DuvuzERO: the desktop VPN client. Starts the application frame and runs
// the event loop.
#include "app/first_frame_report.h"
#include "app/start_up.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("DuvuzERO"));
    QGuiApplication::setOrganizationName(QStringLiteral("DuvuzERO"));

    const auto frame = duvuzero::startApplication([](QQuickWindow &window) {
        if (duvuzero::firstFrameReportRequested())
            duvuzero::reportFirstFrameAndQuit(window);
        else if (duvuzero::homeFrameReportRequested())
            duvuzero::reportHomeFrameAndQuit(window);
    });
    if (!frame->window)
        return 1;
    return app.exec();
}
