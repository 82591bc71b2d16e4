/*
 * Runs the panel and the node service as two loopback HTTP servers over one shared state. Both
 * servers pass every request to serve, which records it, looks up a scripted fault and has the
 * matching router produce the reply. After each dispatch the accounts are saved if a file was set
 * with keepAccountsIn. Routes are registered once in the constructor, so start and stop can be
 * repeated without losing them or the state.
 */
#include "dev_panel.h"

#include "http_listener.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

namespace duvuzero::devpanel {

QString defaultAppKey()
{
    return QStringLiteral(DEVPANEL_DEFAULT_APP_KEY);
}

QString defaultApiToken()
{
    return QStringLiteral(DEVPANEL_DEFAULT_API_TOKEN);
}

// `_keys` is filled from `_options`, which works because `_options` is declared first. The base
// URL is passed as a function since the port is not known until start.
DevPanel::DevPanel(DevPanelOptions options)
    : _options(std::move(options)), _keys{_options.appKey, _options.apiToken}
{
    addServiceRoutes(_panelRoutes, _state, [this] { return baseUrl(); });
    addPictureRoutes(_panelRoutes);
    addAccountRoutes(_panelRoutes, _state, _keys);
    addProvisioningRoutes(_panelRoutes, _state, _keys);
    addNodeServiceRoutes(_nodeRoutes, _state, _keys);
}

DevPanel::~DevPanel()
{
    stop();
}

quint16 DevPanel::start(quint16 port)
{
    // A second call changes nothing: the port asked for is ignored and the current one returned.
    if (isRunning())
        return _port;
    _panelServer = listenOnLoopback(port, _port);
    _nodeServer = listenOnLoopback(_options.nodeServicePort, _nodePort);
    // If only one listener opened, stop closes it again, so the panel never runs by halves.
    if (!_panelServer || !_nodeServer) {
        stop();
        return 0;
    }
    _panelServer->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        serve(false, request, std::move(responder));
    });
    _nodeServer->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        serve(true, request, std::move(responder));
    });
    return _port;
}

void DevPanel::stop()
{
    // Destroying a server closes its connections and cancels its pending timers.
    _held.drop();
    _panelServer.reset();
    _nodeServer.reset();
    _port = 0;
    _nodePort = 0;
}

bool DevPanel::isRunning() const
{
    return _panelServer != nullptr;
}

quint16 DevPanel::port() const
{
    return _port;
}

QString DevPanel::baseUrl() const
{
    // Ends in a slash so that a relative path can be appended directly. Before start the port in
    // it is 0.
    return QStringLiteral("http://127.0.0.1:%1/api/").arg(_port);
}

quint16 DevPanel::nodeServicePort() const
{
    return _nodePort;
}

QString DevPanel::nodeServiceUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_nodePort);
}

QList<PanelRequest> DevPanel::requestsTo(const QByteArray &method, const QString &pathPattern) const
{
    return matchingRequests(_requests, method, pathPattern, [](const PanelRequest &request) { return request.apiPath(); });
}

void DevPanel::serve(bool toNodeService, const QHttpServerRequest &rawRequest, QHttpServerResponder &&responder)
{
    const PanelRequest request = captureRequest(rawRequest, toNodeService);
    // Recorded before any fault applies, so requests that are held or fail are listed too.
    _requests.append(request);
    const Fault fault = _faults.take(request.method, request.apiPath()).value_or(Fault{});
    QHttpServer *server = toNodeService ? _nodeServer.get() : _panelServer.get();
    answerUnderFault(
        fault, server, _held, std::move(responder),
        [this, request] {
            // The accounts are saved before the reply is returned, so a client that sees the
            // answer can rely on the save having been tried.
            PanelReply reply = (request.toNodeService ? _nodeRoutes : _panelRoutes).dispatch(request);
            saveAccounts();
            return reply;
        },
        [this, request](const QString &outcome) { logTraffic(request, outcome); });
}

bool DevPanel::keepAccountsIn(const QString &path, QString *error)
{
    auto file = std::make_unique<AccountFile>(path);
    if (!file->load(_state, error))
        return false;
    // Set only after a successful load, so a file that cannot be read leaves the earlier one in
    // use.
    _accountFile = std::move(file);
    return _accountFile->saveIfChanged(_state, error);
}

void DevPanel::saveAccounts()
{
    QString error;
    // A failed save does not alter the reply; it is reported to the traffic logger if there is
    // one.
    if (_accountFile && !_accountFile->saveIfChanged(_state, &error) && _trafficLogger)
        _trafficLogger(QStringLiteral("cannot keep the accounts in %1: %2").arg(_accountFile->path(), error));
}

void DevPanel::logTraffic(const PanelRequest &request, const QString &outcome) const
{
    if (_trafficLogger) {
        _trafficLogger(QStringLiteral("%1 %2%3 -> %4")
                           .arg(QString::fromLatin1(request.method), request.toNodeService ? QStringLiteral("node ") : QString(),
                                request.path, outcome));
    }
}

}  // namespace duvuzero::devpanel
