#pragma once
// For flow tests of the sing-box connect and disconnect: a facade that
// records what the flows ask of it, and a controller whose flows and state
// the test reaches directly.
#include "connection/vpn_provider.h"
#include "core/clock.h"
#include "panel/api_services.h"
#include "support/clock_drive.h"
#include "support/panel_fixture.h"

#include <QStringList>
#include <QTest>

namespace duvuzero::testing {

class RecordingSingbox : public NetworkSingbox {
public:
    RecordingSingbox() : NetworkSingbox(unusedService()) {}

    QString status = QStringLiteral("stopped"); // what getVPNStatus answers
    bool stopsOnDisconnect = true;             // a disconnect makes it "stopped"
    bool failDisconnect = false;
    QStringList calls;
    QStringList configs;
    StatusCallback callback;
    std::function<void()> permissionCallback;

    void init() override { calls.append(QStringLiteral("init")); }
    QCoro::Task<> connect(QString config) override
    {
        calls.append(QStringLiteral("connect"));
        configs.append(config);
        co_return;
    }
    QCoro::Task<> disconnect() override
    {
        calls.append(QStringLiteral("disconnect"));
        if (failDisconnect)
            throw std::runtime_error("stop refused");
        if (stopsOnDisconnect)
            status = QStringLiteral("stopped");
        co_return;
    }
    QCoro::Task<QString> getVPNStatus() override { co_return QString(status); } // a copy: co_return may move
    void setStatusCallback(StatusCallback installed) override { callback = std::move(installed); }
    void setPermissionDeniedCallback(std::function<void()> installed) override { permissionCallback = std::move(installed); }
    Unsubscribe onStatusChanged(StatusListener listener) override
    {
        m_listener = std::move(listener);
        return [this] { m_listener = nullptr; };
    }
    // Delivers a record on the status stream to whoever listens.
    void emitRecord(const StatusRecord &record)
    {
        if (m_listener)
            m_listener(record);
    }
    bool hasListener() const { return static_cast<bool>(m_listener); }

private:
    static SingBoxWindowsService &unusedService()
    {
        static SingBoxWindowsService service;
        return service;
    }
    StatusListener m_listener;
};

class SingboxFlowProvider : public VpnProvider {
public:
    using VpnProvider::_blockStartedEvents;
    using VpnProvider::_selectedServer;
    using VpnProvider::_selectedSubServer;
    using VpnProvider::_vpnState;
    using VpnProvider::connectVmessVlessWireGuard;
    using VpnProvider::disconnectSingbox;

    explicit SingboxFlowProvider(NetworkSingbox &facade) { singbox = &facade; }

    // What start-up does with the sing-box back-end: start it, then register the status callback.
    void initSingbox()
    {
        _startSingbox();
        _registerSingboxStatusCallback();
    }
};

namespace detail {
inline QCoro::Task<> track(QCoro::Task<> flow, bool *done)
{
    co_await std::move(flow);
    *done = true;
}
} // namespace detail

// Runs a flow to its end, at most `limit` on the manual clock, which moves
// in small steps while the flow waits on nothing but the clock.
[[nodiscard]] inline bool finish(PanelFixture &world, QCoro::Task<> flow, Millis step = Millis(20), Millis limit = Millis(100000))
{
    bool done = false;
    auto running = detail::track(std::move(flow), &done);
    return drive(world.clock, [&] { return done; }, limit, step);
}

// The catalogue of `vpn`'s protocol from the development panel, for a guest.
[[nodiscard]] inline bool fetchCatalogue(PanelFixture &world, VpnProvider &vpn)
{
    ApiServices::resetFetchSpacing();
    return finish(world, vpn.getServersPlease(true), Millis(100), Millis(30000)) && !vpn.servers.empty();
}

} // namespace duvuzero::testing
