#pragma once
// What the development panel and the development eSIM store share about
// answering HTTP: a loopback listener, the request log entry of a request,
// and answering under a fault.
#include "fault_script.h"
#include "panel_request.h"

#include <QString>

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;
QT_END_NAMESPACE

namespace duvuzero::devpanel {

// Listens on 127.0.0.1; port 0 takes a free one. No server when it cannot.
std::unique_ptr<QHttpServer> listenOnLoopback(quint16 port, quint16 &boundPort);

// The requests by method ("*" for any) and path pattern (see apiPathPattern),
// matched against the path `pathOf` gives.
QList<PanelRequest> matchingRequests(const QList<PanelRequest> &requests, const QByteArray &method,
                                     const QString &pathPattern, QString (*pathOf)(const PanelRequest &));

PanelRequest captureRequest(const QHttpServerRequest &request, bool toNodeService = false);

// The requests a Fault::hold() keeps unanswered until the test lets them go,
// so a test decides exactly when an answer arrives without any timing.
class HeldAnswers {
public:
    HeldAnswers();
    ~HeldAnswers();
    HeldAnswers(const HeldAnswers &) = delete;
    HeldAnswers &operator=(const HeldAnswers &) = delete;

    void hold(QHttpServerResponder &&responder, std::function<PanelReply()> answer,
              std::function<void(const QString &)> log);
    // Held requests whose connection is still open.
    int count() const;
    // Answers every held request as usual (the request takes effect now);
    // one whose connection closed meanwhile is dropped.
    void release();
    // Forgets them unanswered (the listener stops).
    void drop();

private:
    struct Held;
    QList<std::shared_ptr<Held>> _held;
};

// Answers a request as `fault` says: never (hang), later (hold, into
// `held`), by closing the connection, with the scripted answer, as a
// stream (drip, oversize), or with `answer()`; a delay runs on `server`'s timers, so destroying the server
// cancels it. `log` gets the outcome ("200", "404 (scripted)", "connection
// closed", "no answer").
void answerUnderFault(const Fault &fault, QHttpServer *server, HeldAnswers &held, QHttpServerResponder &&responder,
                      std::function<PanelReply()> answer, std::function<void(const QString &)> log);

} // namespace duvuzero::devpanel
