#pragma once

#include "account_file.h"
#include "fault_script.h"
#include "http_listener.h"
#include "panel_request.h"
#include "panel_routes.h"
#include "panel_state.h"
#include "router.h"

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

// The application key and API token of the client's build defaults.
QString defaultAppKey();
QString defaultApiToken();

struct DevPanelOptions {
    QString appKey = defaultAppKey();
    QString apiToken = defaultApiToken();
    quint16 nodeServicePort = 0;  // 0: any free port
};

// The development panel: the panel API on one loopback port and the
// OpenVPN node management service on another, over one in-memory state.
// Lives on the thread that created it and answers through its event loop.
class DevPanel {
public:
    explicit DevPanel(DevPanelOptions options = {});
    ~DevPanel();
    DevPanel(const DevPanel &) = delete;
    DevPanel &operator=(const DevPanel &) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. Answers the panel's
    // port, or 0 when either listener could not be opened.
    quint16 start(quint16 port = 0);
    // Closes both listeners and drops every pending answer.
    void stop();
    bool isRunning() const;

    quint16 port() const;
    QString baseUrl() const;  // "http://127.0.0.1:{port}/api/"
    quint16 nodeServicePort() const;
    QString nodeServiceUrl() const;  // "http://127.0.0.1:{port}"
    const DevPanelOptions &options() const { return _options; }

    PanelState &state() { return _state; }
    // Keeps the accounts in `path` from now on: the file's accounts replace
    // the present ones (when it exists), and every answer that changed an
    // account writes it. False, with the reason, when it cannot be read.
    bool keepAccountsIn(const QString &path, QString *error = nullptr);
    FaultScript &faults() { return _faults; }
    // The requests a Fault::hold() keeps; release() answers them.
    HeldAnswers &held() { return _held; }

    // Every request received so far, in order of arrival.
    const QList<PanelRequest> &requests() const { return _requests; }
    // Requests by method ("*" for any) and path pattern (see apiPathPattern).
    QList<PanelRequest> requestsTo(const QByteArray &method, const QString &pathPattern) const;
    void clearRequests() { _requests.clear(); }

    // Receives one line per answer ("POST /api/login -> 200"); no headers or bodies.
    void setTrafficLogger(std::function<void(const QString &)> logger) { _trafficLogger = std::move(logger); }

private:
    void serve(bool toNodeService, const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void logTraffic(const PanelRequest &request, const QString &outcome) const;
    void saveAccounts();

    DevPanelOptions _options;
    PanelKeys _keys;
    PanelState _state;
    std::unique_ptr<AccountFile> _accountFile;
    FaultScript _faults;
    Router _panelRoutes;
    Router _nodeRoutes;
    QList<PanelRequest> _requests;
    std::function<void(const QString &)> _trafficLogger;
    HeldAnswers _held;
    std::unique_ptr<QHttpServer> _panelServer;
    std::unique_ptr<QHttpServer> _nodeServer;
    quint16 _port = 0;
    quint16 _nodePort = 0;
};

}  // namespace duvuzero::devpanel
