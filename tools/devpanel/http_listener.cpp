/*
 * Joins QHttpServer to the panel's own requests and replies and carries out faults. captureRequest
 * copies a request in, answerUnderFault chooses between now, later, held and never, and act does
 * the sending. The answer callback runs only when a normal reply is due, so a scripted, closed,
 * streamed or hanging request never has its effect.
 */
#include "http_listener.h"

#include "streamed_answer.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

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

// Moves the responder away, so it can serve one reply only.
void writeReply(QHttpServerResponder &responder, const PanelReply &reply)
{
    QHttpServerResponse response(reply.contentType, reply.body,
                                 static_cast<QHttpServerResponse::StatusCode>(reply.status));
    response.setHeader("Cache-Control", reply.cacheControl);
    response.write(std::move(responder));
}

void act(const Fault &fault, QHttpServerResponder &responder, const std::function<PanelReply()> &answer,
         const std::function<void(const QString &)> &log)
{
    switch (fault.kind) {
    case Fault::Kind::Close:
        log(QStringLiteral("connection closed"));
        // abort cuts the connection at once, so the client gets no status line.
        responder.socket()->abort();
        return;
    case Fault::Kind::Answer:
        log(QString::number(fault.status) + QStringLiteral(" (scripted)"));
        writeReply(responder, PanelReply{fault.status, fault.body, fault.contentType});
        return;
    case Fault::Kind::Drip:
    case Fault::Kind::Oversize:
        // Streaming works on the bare socket and bypasses writeReply.
        streamAnswer(fault, responder.socket(), log);
        return;
    // answerUnderFault settles Hang and Hold before calling here, and release passes a plain
    // Fault, so in practice this is the normal answer.
    case Fault::Kind::Normal:
    case Fault::Kind::Hang:
    case Fault::Kind::Hold:
        break;
    }
    const PanelReply reply = answer();
    log(QString::number(reply.status));
    writeReply(responder, reply);
}

} // namespace

// Port 0 lets the system choose. On failure the result is null and boundPort is 0, whatever it
// held before.
std::unique_ptr<QHttpServer> listenOnLoopback(quint16 port, quint16 &boundPort)
{
    auto server = std::make_unique<QHttpServer>();
    boundPort = server->listen(QHostAddress::LocalHost, port);
    if (boundPort == 0)
        server.reset();
    return server;
}

// pathOf gives the form of the path that the pattern is matched against. Unlike in a fault rule,
// an empty method is no wildcard here; "*" is.
QList<PanelRequest> matchingRequests(const QList<PanelRequest> &requests, const QByteArray &method,
                                     const QString &pathPattern, QString (*pathOf)(const PanelRequest &))
{
    const QRegularExpression pattern = apiPathPattern(pathPattern);
    QList<PanelRequest> matching;
    for (const PanelRequest &request : requests) {
        const bool methodMatches = method == "*" || method.compare(request.method, Qt::CaseInsensitive) == 0;
        if (methodMatches && pattern.match(pathOf(request)).hasMatch())
            matching.append(request);
    }
    return matching;
}

PanelRequest captureRequest(const QHttpServerRequest &request, bool toNodeService)
{
    PanelRequest captured;
    captured.method = methodName(request.method());
    // The decoded path serves matching, while the encoded one keeps what decoding loses: "a%2Fb"
    // reads as "a/b" here and stays "a%2Fb" there.
    captured.path = request.url().path(QUrl::FullyDecoded);
    captured.encodedPath = request.url().path(QUrl::FullyEncoded);
    captured.query = request.query();
    for (const auto &[name, value] : request.headers())
        captured.headers.append({name, value});
    captured.body = request.body();
    captured.toNodeService = toNodeService;
    return captured;
}

// A request waiting for release. The QPointer turns null once the socket is destroyed, so open can
// be asked at any later time.
struct HeldAnswers::Held {
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
    std::function<PanelReply()> answer;
    std::function<void(const QString &)> log;

    bool open() const { return socket && socket->isOpen(); }
};

HeldAnswers::HeldAnswers() = default;

HeldAnswers::~HeldAnswers() = default;

void HeldAnswers::hold(QHttpServerResponder &&responder, std::function<PanelReply()> answer,
                       std::function<void(const QString &)> log)
{
    // Read before the responder is moved into the entry.
    QPointer<QTcpSocket> socket = responder.socket();
    _held.append(std::make_shared<Held>(Held{std::move(responder), socket, std::move(answer), std::move(log)}));
}

// Entries whose client has left are not counted, though they stay in the list until release or
// drop.
int HeldAnswers::count() const
{
    return static_cast<int>(std::count_if(_held.cbegin(), _held.cend(), [](const auto &held) { return held->open(); }));
}

// The callbacks are discarded without being run, so nothing is answered or logged.
void HeldAnswers::drop()
{
    _held.clear();
}

void HeldAnswers::release()
{
    // The list is emptied first, so a callback that holds or releases again works on a new list
    // and not on the one being walked.
    const QList<std::shared_ptr<Held>> released = std::exchange(_held, {});
    for (const std::shared_ptr<Held> &held : released) {
        // Answers are made now, in the order the requests were held. A client that has left is
        // passed over without running its callback.
        if (held->open())
            act(Fault{}, held->responder, held->answer, held->log);
    }
}

void answerUnderFault(const Fault &fault, QHttpServer *server, HeldAnswers &held, QHttpServerResponder &&responder,
                      std::function<PanelReply()> answer, std::function<void(const QString &)> log)
{
    if (fault.kind == Fault::Kind::Hang) {
        // The responder is dropped unused: the connection stays open and silent.
        log(QStringLiteral("no answer"));
        return;
    }
    // Like Hang, decided before any delay is looked at, so a held request is in the list at once.
    if (fault.kind == Fault::Kind::Hold) {
        held.hold(std::move(responder), std::move(answer), std::move(log));
        return;
    }
    // Only an undelayed normal answer is sent from within the handler. The other kinds go through
    // the timer even at a delay of 0 and act once control is back in the event loop.
    if (fault.kind == Fault::Kind::Normal && fault.delayMs == 0) {
        act(fault, responder, answer, log);
        return;
    }
    // The socket may be gone when the delay is over.
    auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket = pending->socket();
    // With the server as the timer's context, destroying it cancels the call, so callbacks that
    // capture the server's owner do not run after the server is gone.
    QTimer::singleShot(fault.delayMs, server, [fault, pending, socket, answer = std::move(answer), log = std::move(log)]() {
        // A client that hung up during the delay causes neither an answer nor a log line.
        if (!socket || !socket->isOpen())
            return;
        act(fault, *pending, answer, log);
    });
}

} // namespace duvuzero::devpanel
