// devpanel: the development panel as a program, for running the client
// against a local panel API (see README.md).

#include "dev_panel.h"
#include "esim_store.h"
#include "flag_pictures.h"
#include "openvpn_authority.h"
#include "server_config.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using duvuzero::devpanel::DevPanel;
using duvuzero::devpanel::DevPanelOptions;
using duvuzero::devpanel::EsimStore;
using duvuzero::devpanel::PanelState;

namespace {

// The client reads its keys from these variables too, so one environment
// keeps both sides in step.
QString fromEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

bool readPort(const QCommandLineParser &parser, const QString &option, quint16 &port)
{
    bool ok = false;
    const uint value = parser.value(option).toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

// Prints the sing-box server configuration for the accounts of the state
// file (read, never written: a panel may be running over it).
int printServerConfig(const QString &protocolName, const QString &stateFile, const QString &node)
{
    const auto protocol = duvuzero::devpanel::servedProtocolNamed(protocolName);
    if (!protocol) {
        std::fprintf(stderr, "devpanel: --print-server-config takes vless, vmess or wireguard\n");
        return 2;
    }
    PanelState state;
    if (stateFile.isEmpty()) {
        std::fprintf(stderr, "devpanel: without --state-file there are no accounts to serve\n");
    } else {
        duvuzero::devpanel::AccountFile file(stateFile);
        QString error;
        if (!file.load(state, &error)) {
            std::fprintf(stderr, "devpanel: cannot read the accounts: %s\n", qPrintable(error));
            return 1;
        }
        if (!QFile::exists(stateFile))
            std::fprintf(stderr, "devpanel: %s does not exist yet\n", qPrintable(stateFile));
    }
    const duvuzero::devpanel::ServerConfig config = duvuzero::devpanel::serverConfig(state, *protocol, node);
    for (const QString &note : config.notes)
        std::fprintf(stderr, "devpanel: %s\n", qPrintable(note));
    if (!config.error.isEmpty()) {
        std::fprintf(stderr, "devpanel: %s\n", qPrintable(config.error));
        return 1;
    }
    const std::string text = config.document.dump(2) + "\n";
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("devpanel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Development panel API on 127.0.0.1"));
    parser.addHelpOption();
    const QString portOption = QStringLiteral("port");
    const QString nodePortOption = QStringLiteral("node-port");
    parser.addOption({portOption, QStringLiteral("Panel API port (0: any free port)."), QStringLiteral("N"),
                      QStringLiteral("8000")});
    parser.addOption({nodePortOption, QStringLiteral("OpenVPN node management port (0: any free port)."),
                      QStringLiteral("N"), QStringLiteral("5000")});
    const QString esimPortOption = QStringLiteral("esim-port");
    parser.addOption({esimPortOption, QStringLiteral("Development eSIM store port (0: any free port)."),
                      QStringLiteral("N"), QStringLiteral("8001")});
    const QString stateFileOption = QStringLiteral("state-file");
    parser.addOption({stateFileOption,
                      QStringLiteral("Keep the accounts in this file across restarts (default: in memory only)."),
                      QStringLiteral("FILE")});
    const QString printOption = QStringLiteral("print-server-config");
    parser.addOption({printOption,
                      QStringLiteral("Print the sing-box server configuration (1.12 and later) for the accounts of "
                                     "--state-file of PROTOCOL (vless, vmess, wireguard), then exit."),
                      QStringLiteral("PROTOCOL")});
    const QString nodeOption = QStringLiteral("node");
    parser.addOption({nodeOption, QStringLiteral("With --print-server-config: only the accounts of this node address."),
                      QStringLiteral("ADDRESS")});
    parser.process(app);
    if (parser.isSet(printOption)) {
        return printServerConfig(parser.value(printOption), parser.value(stateFileOption),
                                 parser.value(nodeOption).trimmed());
    }

    DevPanelOptions options;
    options.appKey = fromEnvironment("DUVUZERO_APP_KEY", options.appKey);
    options.apiToken = fromEnvironment("DUVUZERO_API_TOKEN", options.apiToken);
    quint16 port = 0;
    quint16 esimPort = 0;
    if (!readPort(parser, portOption, port) || !readPort(parser, nodePortOption, options.nodeServicePort)
        || !readPort(parser, esimPortOption, esimPort)) {
        std::fprintf(stderr, "devpanel: a port is a number from 0 to 65535\n");
        return 2;
    }

    DevPanel panel(options);
    QString stateError;
    if (parser.isSet(stateFileOption) && !panel.keepAccountsIn(parser.value(stateFileOption), &stateError)) {
        std::fprintf(stderr, "devpanel: cannot keep the accounts: %s\n", qPrintable(stateError));
        return 1;
    }
    QTextStream out(stdout);
    panel.setTrafficLogger([&out](const QString &line) { out << line << Qt::endl; });
    if (panel.start(port) == 0) {
        std::fprintf(stderr, "devpanel: cannot listen on 127.0.0.1 port %u or %u\n", unsigned(port),
                     unsigned(options.nodeServicePort));
        return 1;
    }
    // The eSIM store is another service: it shares no state or credentials with the panel.
    EsimStore store;
    store.setTrafficLogger([&out](const QString &line) { out << "esim: " << line << Qt::endl; });
    if (store.start(esimPort) == 0) {
        std::fprintf(stderr, "devpanel: cannot listen on 127.0.0.1 port %u for the eSIM store\n", unsigned(esimPort));
        return 1;
    }
    if (duvuzero::devpanel::FlagPictures::shared().flagCount() == 0) {
        std::fprintf(stderr, "devpanel: no flag pictures in %s (scripts/setup fetches them); pictures answer 404\n",
                     qPrintable(duvuzero::devpanel::FlagPictures::shared().folder()));
    }
    // The first line is the base URL, for scripts that read it.
    out << panel.baseUrl() << Qt::endl;
    out << "node management service: " << panel.nodeServiceUrl() << Qt::endl;
    out << "eSIM store: " << store.apiUrl() << " (flags " << store.flagImageUrl() << ", checkout "
        << store.checkoutUrl() << ")" << Qt::endl;
    out << "OpenVPN node certificate: " << duvuzero::devpanel::OpenVpnAuthority::instance().nodeCertificatePath()
        << Qt::endl;
    out << "demo account: " << duvuzero::devpanel::PanelState::demoEmail << Qt::endl;
    return app.exec();
}
