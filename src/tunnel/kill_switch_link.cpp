#include "tunnel/kill_switch_link.h"

namespace duvuzero {

KillSwitchLink::~KillSwitchLink() = default;

ServiceKillSwitchLink::ServiceKillSwitchLink(TunnelServiceClient &client, QObject *parent)
    : KillSwitchLink(parent)
    , m_client(client)
{
    connect(&client, &TunnelServiceClient::statusChanged, this,
            [this](const TunnelServiceClient::Status &status) { emit tunnelStateChanged(status.state); });
}

QCoro::Task<> ServiceKillSwitchLink::setKillSwitch(bool enabled, bool allowLocalNetwork)
{
    co_await m_lifetime.guard(m_client.setKillSwitch(enabled, allowLocalNetwork));
}

QCoro::Task<QString> ServiceKillSwitchLink::tunnelState()
{
    const TunnelServiceClient::Status status = co_await m_lifetime.guard(m_client.status());
    co_return status.state;
}

} // namespace duvuzero
