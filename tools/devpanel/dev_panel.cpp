#include "dev_panel.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace duvuzero::devpanel {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

PanelRequest capture(const QHttpServerRequest &request, bool toNodeService)
{
    PanelRequest captured;
    captured.method = methodName(request.method());
    captured.path = request.url().path(QUrl::FullyDecoded);
    captured.encodedPath = request.url().path(QUrl::FullyEncoded);
    captured.query = request.query();
    for (const auto &[name, value] : request.headers())
        captured.headers.append({name, value});
    captured.body = request.body();
    captured.toNodeService = toNodeService;
    return captured;
}

void writeReply(QHttpServerResponder &responder, const PanelReply &reply)
{
    QHttpServerResponse response(reply.contentType, reply.body,
                                 static_cast<QHttpServerResponse::StatusCode>(reply.status));
    response.setHeader("Cache-Control", "no-store");
    response.write(std::move(responder));
}

std::unique_ptr<QHttpServer> listenOnLoopback(quint16 port, quint16 &boundPort)
{
    auto server = std::make_unique<QHttpServer>();
    boundPort = server->listen(QHostAddress::LocalHost, port);
    if (boundPort == 0)
        server.reset();
    return server;
}

}  // namespace

QString defaultAppKey()
{
    return QStringLiteral(DEVPANEL_DEFAULT_APP_KEY);
}

QString defaultApiToken()
{
    return QStringLiteral(DEVPANEL_DEFAULT_API_TOKEN);
}

DevPanel::DevPanel(DevPanelOptions options)
    : _options(std::move(options)), _keys{_options.appKey, _options.apiToken}
{
    addServiceRoutes(_panelRoutes, _state);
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
    if (isRunning())
        return _port;
    _panelServer = listenOnLoopback(port, _port);
    _nodeServer = listenOnLoopback(_options.nodeServicePort, _nodePort);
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
    const QRegularExpression pattern = apiPathPattern(pathPattern);
    QList<PanelRequest> matching;
    for (const PanelRequest &request : _requests) {
        const bool methodMatches = method == "*" || method.compare(request.method, Qt::CaseInsensitive) == 0;
        if (methodMatches && pattern.match(request.apiPath()).hasMatch())
            matching.append(request);
    }
    return matching;
}

void DevPanel::serve(bool toNodeService, const QHttpServerRequest &rawRequest, QHttpServerResponder &&responder)
{
    const PanelRequest request = capture(rawRequest, toNodeService);
    _requests.append(request);
    const Fault fault = _faults.take(request.method, request.apiPath()).value_or(Fault{});

    if (fault.kind == Fault::Kind::Hang) {
        // The responder is dropped unused: the connection stays open and silent.
        logTraffic(request, QStringLiteral("no answer"));
        return;
    }
    if (fault.kind == Fault::Kind::Normal && fault.delayMs == 0) {
        act(request, fault, responder);
        return;
    }
    // Later actions run from the server's own timers, so stop() cancels them;
    // the socket may be gone by then.
    auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket = pending->socket();
    QHttpServer *server = toNodeService ? _nodeServer.get() : _panelServer.get();
    QTimer::singleShot(fault.delayMs, server, [this, request, fault, pending, socket]() {
        if (!socket || !socket->isOpen())
            return;
        act(request, fault, *pending);
    });
}

void DevPanel::act(const PanelRequest &request, const Fault &fault, QHttpServerResponder &responder)
{
    switch (fault.kind) {
    case Fault::Kind::Close:
        logTraffic(request, QStringLiteral("connection closed"));
        responder.socket()->abort();
        return;
    case Fault::Kind::Answer:
        logTraffic(request, QString::number(fault.status) + QStringLiteral(" (scripted)"));
        writeReply(responder, PanelReply{fault.status, fault.body, fault.contentType});
        return;
    case Fault::Kind::Normal:
    case Fault::Kind::Hang:
        break;
    }
    const PanelReply reply = (request.toNodeService ? _nodeRoutes : _panelRoutes).dispatch(request);
    logTraffic(request, QString::number(reply.status));
    writeReply(responder, reply);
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
