#pragma once
// A connection controller whose four flows only record that they ran. A
// "holding" connect keeps running (and keeps isConnecting set) until the
// clock passes an hour; disconnects take `disconnectTime` on the clock.
#include "connection/vpn_provider.h"
#include "core/clock.h"

#include <QStringList>

namespace duvuzero::testing {

class RecordingVpnProvider : public VpnProvider {
public:
    using VpnProvider::_blockStartedEvents;
    using VpnProvider::_selectedServer;
    using VpnProvider::_selectedSubServer;
    using VpnProvider::_vpnState;

    QStringList calls;
    bool holdConnect = false;
    Millis disconnectTime{0};

protected:
    QCoro::Task<> connectVmessVlessWireGuard(ViewRef) override
    {
        record(QStringLiteral("connectVmessVlessWireGuard"));
        _vpnState = DuvuzEroStates::connecting;
        isConnecting = true;
        co_await hold();
    }
    QCoro::Task<> disconnectSingbox() override
    {
        record(QStringLiteral("disconnectSingbox"));
        co_await disconnect();
    }
    QCoro::Task<bool> connectOpenVpn(ViewRef) override
    {
        record(QStringLiteral("connectOpenVpn"));
        co_await hold();
        co_return true;
    }
    QCoro::Task<> disconnectOpenVpn() override
    {
        record(QStringLiteral("disconnectOpenVpn"));
        co_await disconnect();
    }

private:
    void record(const QString &flow) { calls.append(flow); }

    QCoro::Task<> hold()
    {
        if (holdConnect)
            co_await Clock::instance().sleep(std::chrono::hours(1));
    }

    QCoro::Task<> disconnect()
    {
        if (disconnectTime.count() > 0)
            co_await Clock::instance().sleep(disconnectTime);
        _vpnState = DuvuzEroStates::disconnected;
        calls.append(QStringLiteral("disconnected"));
    }
};

} // namespace duvuzero::testing
