#pragma once
// What the connection controller needs of the tunnel service for the kill
// switch: setting it, the service's word on its tunnel ("blocked" while a
// dropped tunnel's rules keep the internet closed), and each change of that
// word. Without a tunnel service (a root or development run, where the
// client runs the programs itself) there is no firewall and no link.
#include "tunnel/tunnel_service_client.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace duvuzero {

class KillSwitchLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~KillSwitchLink() override;

    // Each throws TunnelServiceError when the service refuses or is gone.
    virtual QCoro::Task<> setKillSwitch(bool enabled, bool allowLocalNetwork) = 0;
    // The service's state now: "down", "connecting", "connected" or "blocked".
    virtual QCoro::Task<QString> tunnelState() = 0;

signals:
    void tunnelStateChanged(const QString &state);
};

// The link through a client of the tunnel service, which outlives it.
class ServiceKillSwitchLink final : public KillSwitchLink {
    Q_OBJECT

public:
    explicit ServiceKillSwitchLink(TunnelServiceClient &client, QObject *parent = nullptr);

    QCoro::Task<> setKillSwitch(bool enabled, bool allowLocalNetwork) override;
    QCoro::Task<QString> tunnelState() override;

private:
    TunnelServiceClient &m_client;
    Lifetime m_lifetime;
};

} // namespace duvuzero
