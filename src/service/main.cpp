// duvuzero-service [--config FILE]: the privileged tunnel service on the
// system bus. Runs as root; the tunnel programs it starts do not.
#include "service/leftover_programs.h"
#include "service/resolv_conf_file.h"
#include "service/service_config.h"
#include "service/tunnel_account.h"
#include "service/tunnel_bus_names.h"
#include "service/tunnel_folder.h"
#include "service/tunnel_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace duvuzero;

namespace {

// Without its bus the service can neither be asked nor tell: it stops its
// tunnel (its programs end with it) and exits as failed, for systemd to
// start it again on a new bus.
class BusLoss : public QObject {
    Q_OBJECT
public slots:
    void lost()
    {
        std::fprintf(stderr, "duvuzero-service: the system bus has gone\n");
        QCoreApplication::exit(2);
    }
};

int fail(const QString &text)
{
    std::fprintf(stderr, "duvuzero-service: %s\n", qPrintable(text));
    return 1;
}

int stopSignals[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopSignals[0], &byte, 1);
}

// SIGTERM (systemd's stop) and SIGINT end the event loop, so the service
// ends its tunnel and undoes its DNS before it exits. The kill switch's
// rules and the mark of a tunnel meant to be up stay (fail closed): the
// service started again keeps blocking until it is told otherwise.
bool quitOnStopSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stopSignals) != 0)
        return false;
    auto *notifier = new QSocketNotifier(stopSignals[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tunnelbus::registerErrorTypes();
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--config"));
    const QString configPath = at > 0 ? arguments.value(at + 1) : ServiceConfig::defaultPath();
    if (::geteuid() != 0)
        return fail(QStringLiteral("must run as root"));
    QString error;
    const std::optional<ServiceConfig> config = readServiceConfig(configPath, &error);
    if (!config)
        return fail(error);
    const std::optional<TunnelAccount> account = lookUpTunnelAccount(config->tunnelUser, &error);
    if (!account)
        return fail(error);
    if (!QDir().mkpath(config->runtimeDir))
        return fail(QStringLiteral("cannot make %1").arg(config->runtimeDir));
    // Nothing of an earlier run stays: its programs, its tunnel's folder.
    if (const int stopped = stopLeftoverPrograms(account->uid))
        std::fprintf(stderr, "duvuzero-service: stopped %d program(s) left by an earlier run\n", stopped);
    // (A folder that stays is told here, and refuses every start until it goes.)
    TunnelFolders folders(config->runtimeDir);
    int removed = 0;
    if (!folders.removeAll(&error, &removed))
        std::fprintf(stderr, "duvuzero-service: %s\n", qPrintable(error));
    else if (removed > 0)
        std::fprintf(stderr, "duvuzero-service: removed %d tunnel folder(s) left by an earlier run\n", removed);
    // A resolver file still changed for a tunnel of that run gets its content back.
    ResolvConfFile resolvConf(config->resolvConf, ResolvConfFile::keptPathIn(config->runtimeDir));
    if (resolvConf.holdsKeptCopy()) {
        if (resolvConf.restore(&error))
            std::fprintf(stderr, "duvuzero-service: gave %s back the content an earlier run kept\n",
                         qPrintable(config->resolvConf));
        else
            std::fprintf(stderr, "duvuzero-service: %s\n", qPrintable(error));
    }
    if (!quitOnStopSignals(app))
        return fail(QStringLiteral("cannot handle stop signals"));

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("no system bus: %1").arg(bus.lastError().message()));
    TunnelService service(*config, bus);
    // Before any caller is served: blocking left by an earlier run is kept
    // or removed first.
    if (const QString note = service.takeOverFirewall(); !note.isEmpty())
        std::fprintf(stderr, "duvuzero-service: %s\n", qPrintable(note));
    if (!bus.registerObject(tunnelbus::objectPath, &service, QDBusConnection::ExportAllSlots))
        return fail(QStringLiteral("cannot export %1").arg(tunnelbus::objectPath));
    if (!bus.registerService(tunnelbus::serviceName))
        return fail(QStringLiteral("cannot own %1: %2").arg(tunnelbus::serviceName, bus.lastError().message()));
    BusLoss busLoss;
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), &busLoss, SLOT(lost()));
    return app.exec();
}

#include "main.moc"
