// service_openvpn_probe PROFILE USER PASSWORD_FILE: the client's OpenVPN
// engine run as the user it is started as, for the tunnel service's tests.
// It picks the tunnel service as the client does, connects, polls the
// status as the connect flow does until "Connected" (a minute at most),
// then disconnects. Prints "through-service yes|no", "accepted yes|no",
// "connected yes|no" and "after-disconnect <state>".
// service_openvpn_probe status: only reads the tunnel's state as the
// engine reports it, "status <state>".
#include "tunnel/ovpn_engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace duvuzero;

namespace {

void say(const char *what, bool yes)
{
    std::printf("%s %s\n", what, yes ? "yes" : "no");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("status")) {
        OVPNEngine engine;
        QCoro::waitFor(engine.initialize());
        const std::optional<WindowsVPNStatus> status = QCoro::waitFor(engine.getWindowsStatus());
        std::printf("status %s\n", status ? qPrintable(name(status->state)) : "none");
        return 0;
    }
    QFile profileFile(arguments.value(1));
    QFile passwordFile(arguments.value(3));
    QTemporaryDir data;
    if (!profileFile.open(QIODevice::ReadOnly) || !passwordFile.open(QIODevice::ReadOnly) || !data.isValid()) {
        std::printf("error cannot read the profile or the password, or make a folder\n");
        return 1;
    }
    // The client writes the profile into its data folder first.
    qputenv("DUVUZERO_DATA_DIR", QFile::encodeName(data.path()));

    OVPNEngine engine;
    QCoro::waitFor(engine.initialize());
    say("through-service", engine.service && engine.service->tunnelService());
    const bool accepted = QCoro::waitFor(engine.connectopenvpn(QString::fromUtf8(profileFile.readAll()),
                                                               QString::fromUtf8(passwordFile.readAll()),
                                                               arguments.value(2)));
    say("accepted", accepted);
    const bool connected = accepted && QTest::qWaitFor([&] {
        const std::optional<WindowsVPNStatus> status = QCoro::waitFor(engine.getWindowsStatus());
        return status && status->state == WindowsVPNState::connected;
    }, 60000);
    say("connected", connected);
    QCoro::waitFor(engine.disconnectOpenVpn());
    const std::optional<WindowsVPNStatus> after = QCoro::waitFor(engine.getWindowsStatus());
    std::printf("after-disconnect %s\n", after ? qPrintable(name(after->state)) : "none");
    return 0;
}
