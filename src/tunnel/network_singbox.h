#pragma once
// The facade the connection controller talks to for sing-box: it keeps a
// connect and a disconnect from running over each other and answers whether
// sing-box runs. Its methods are virtual so flow tests can record them.
#include "core/lifetime.h"
#include "tunnel/sing_box_windows_service.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace duvuzero {

class NetworkSingbox {
public:
    using StatusCallback = SingBoxWindowsService::StatusCallback;
    // One record of the status stream; "status" holds the state text.
    using StatusRecord = QVariantMap;
    using StatusListener = std::function<void(const StatusRecord &)>;
    // Ends a subscription to the status stream.
    using Unsubscribe = std::function<void()>;

    explicit NetworkSingbox(SingBoxWindowsService &service);
    virtual ~NetworkSingbox();
    NetworkSingbox(const NetworkSingbox &) = delete;
    NetworkSingbox &operator=(const NetworkSingbox &) = delete;

    // The process-wide facade over the process-wide service.
    static NetworkSingbox &instance();

    // First call only: starts the service's init without waiting for it.
    virtual void init();
    // Completes when sing-box started; fails with "Failed to start Windows SingBox".
    virtual QCoro::Task<> connect(QString config);
    virtual QCoro::Task<> disconnect();
    // "started" when sing-box runs, else "stopped".
    virtual QCoro::Task<QString> getVPNStatus();
    virtual void setStatusCallback(StatusCallback callback);
    virtual void setPermissionDeniedCallback(std::function<void()> callback);
    // The status stream: every status the service reports, as a record with
    // "status" (the text) and "connected" (the flag), after the status callback.
    virtual Unsubscribe onStatusChanged(StatusListener listener);

    // `text` re-indented with two spaces per level, members in their order;
    // text that does not parse as JSON comes back unchanged.
    static QString _formatJson(const QString &text);

    SingBoxWindowsService &service;
    bool isInitialized = false;
    bool isConnecting = false;
    bool isDisconnecting = false;

private:
    struct StatusRelay;
    // Puts the relay in as the service's status callback (once); a callback
    // the service already had stays the status callback until one is set.
    void relayStatus();

    std::shared_ptr<StatusRelay> m_relay;
    // Last: marks the facade gone before its members go (tests make facades
    // of their own).
    Lifetime m_lifetime;
};

} // namespace duvuzero
