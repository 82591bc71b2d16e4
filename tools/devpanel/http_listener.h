#pragma once
// What the development panel and the development eSIM store share about
// answering HTTP: a loopback listener, the request log entry of a request,
// and answering under a fault.
#include "fault_script.h"
#include "panel_request.h"

#include <QString>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
QT_END_NAMESPACE

namespace duvuzero::devpanel {

// Listens on 127.0.0.1; port 0 takes a free one. No server when it cannot.
std::unique_ptr<QHttpServer> listenOnLoopback(quint16 port, quint16 &boundPort);

// The requests by method ("*" for any) and path pattern (see apiPathPattern),
// matched against the path `pathOf` gives.
QList<PanelRequest> matchingRequests(const QList<PanelRequest> &requests, const QByteArray &method,
                                     const QString &pathPattern, QString (*pathOf)(const PanelRequest &));

PanelRequest captureRequest(const QHttpServerRequest &request, bool toNodeService = false);

// Answers a request as `fault` says: never (hang), by closing the
// connection, with the scripted answer, or with `answer()`; a delay runs on
// `server`'s timers, so destroying the server cancels it. `log` gets the
// outcome ("200", "404 (scripted)", "connection closed", "no answer").
void answerUnderFault(const Fault &fault, QHttpServer *server, QHttpServerResponder &&responder,
                      std::function<PanelReply()> answer, std::function<void(const QString &)> log);

} // namespace duvuzero::devpanel
