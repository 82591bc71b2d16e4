#pragma once
// The development eSIM store: a stand-in for the outside eSIM store on its
// own loopback port, apart from the panel. It knows no panel credentials.
//
//   GET /api/esim/countries                       {"ok": true, "countries": [...]}
//   GET /api/esim/plans?country=C&limit=N         {"ok": true, "plans": [...]}
//   GET /w80/{code}.png                           a flag 80 px wide (lower-case code)
//   GET /images/{code}.png                        a destination picture (the flag as a banner)
//   GET /?country=C&plan=P                        the checkout page
#include "esim_catalogue.h"
#include "fault_script.h"
#include "http_listener.h"
#include "panel_request.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
QT_END_NAMESPACE

namespace duvuzero::devpanel {

class EsimStore {
public:
    EsimStore();
    ~EsimStore();
    EsimStore(const EsimStore &) = delete;
    EsimStore &operator=(const EsimStore &) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. Answers the port, or 0.
    quint16 start(quint16 port = 0);
    // Closes the listener and drops every pending answer.
    void stop();
    bool isRunning() const;
    quint16 port() const;

    QString apiUrl() const;        // "http://127.0.0.1:{port}/api/esim"
    QString flagImageUrl() const;  // "http://127.0.0.1:{port}/w80/"
    QString checkoutUrl() const;   // "http://127.0.0.1:{port}/"

    EsimCatalogue &catalogue() { return _catalogue; }
    // Patterns are paths without the leading "/" ("api/esim/plans", "w80/*").
    FaultScript &faults() { return _faults; }
    // The requests a Fault::hold() keeps; release() answers them.
    HeldAnswers &held() { return _held; }

    const QList<PanelRequest> &requests() const { return _requests; }
    QList<PanelRequest> requestsTo(const QByteArray &method, const QString &pathPattern) const;
    void clearRequests() { _requests.clear(); }

    // One line per answer ("GET /api/esim/countries -> 200"); no headers or bodies.
    void setTrafficLogger(std::function<void(const QString &)> logger) { _trafficLogger = std::move(logger); }

private:
    void serve(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    PanelReply answer(const PanelRequest &request) const;
    QString origin() const;

    EsimCatalogue _catalogue;
    FaultScript _faults;
    QList<PanelRequest> _requests;
    std::function<void(const QString &)> _trafficLogger;
    HeldAnswers _held;
    std::unique_ptr<QHttpServer> _server;
    quint16 _port = 0;
};

// The path of a store request without its leading "/".
QString storePath(const PanelRequest &request);

} // namespace duvuzero::devpanel
