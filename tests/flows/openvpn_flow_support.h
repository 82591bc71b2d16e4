#pragma once
// Pieces of the OpenVPN flow tests: an engine that records what the flow
// asks and answers statuses from a script, a controller that exposes the
// two flows, and a catalogue whose endpoints are nodes of the development
// panel on the loopback address. The flows are driven with drive()
// (support/clock_drive.h).
#include "connection/vpn_provider.h"
#include "dev_panel.h"
#include "support/clock_drive.h"
#include "support/panel_fixture.h"
#include "tunnel/permission_error.h"

#include <QCoreApplication>
#include <QTest>

#include <deque>
#include <functional>

namespace duvuzero::testing {

using namespace std::chrono_literals;

inline WindowsVPNStatus reported(bool connected, Json processRunning = false)
{
    WindowsVPNStatus status;
    status.connected = connected;
    status.state = connected ? WindowsVPNState::connected : WindowsVPNState::disconnected;
    status.processRunning = std::move(processRunning);
    return status;
}

class RecordingEngine : public OVPNEngine {
public:
    QStringList calls;
    QStringList profiles;
    QStringList passwords;
    bool acceptConnect = true;
    // connect raises the platform's refusal (the tunnel service said no).
    bool refusePermission = false;
    // Answers of getWindowsStatus in order; `steady` once they ran out.
    std::deque<std::optional<WindowsVPNStatus>> statuses;
    std::optional<WindowsVPNStatus> steady = reported(false);
    // How long each status request takes on the clock, in order; none once they ran out.
    std::deque<Millis> statusDelays;
    Millis disconnectTime{0};
    int statusCalls = 0;
    WindowsStatusStream stream;

    int count(const QString &call) const { return static_cast<int>(calls.count(call)); }

    QCoro::Task<> initialize() override
    {
        calls << QStringLiteral("initialize");
        co_return;
    }
    QCoro::Task<bool> connectopenvpn(QString profile, QString password, QString username) override
    {
        calls << QStringLiteral("connect");
        profiles << profile;
        passwords << password;
        Q_UNUSED(username);
        if (refusePermission)
            throw PlatformPermissionError("not authorised to control the VPN tunnel");
        co_return acceptConnect;
    }
    QCoro::Task<> disconnectOpenVpn() override
    {
        calls << QStringLiteral("disconnect");
        if (disconnectTime.count() > 0)
            co_await Clock::instance().sleep(disconnectTime);
    }
    QCoro::Task<std::optional<WindowsVPNStatus>> getWindowsStatus() override
    {
        ++statusCalls;
        // The answer is taken when asked, whenever it arrives.
        // A copy: QCoro moves from an lvalue handed to co_return.
        std::optional<WindowsVPNStatus> next = steady;
        if (!statuses.empty()) {
            next = statuses.front();
            statuses.pop_front();
        }
        if (!statusDelays.empty()) {
            const Millis delay = statusDelays.front();
            statusDelays.pop_front();
            co_await Clock::instance().sleep(delay);
        }
        co_return next;
    }
    WindowsStatusStream *windowsStatusStream() override { return &stream; }
};

class FlowProvider : public VpnProvider {
public:
    using VpnProvider::_blockStartedEvents;
    using VpnProvider::_vpnState;
    using VpnProvider::connectOpenVpn;
    using VpnProvider::disconnectOpenVpn;

    RecordingEngine *engine = nullptr;

    FlowProvider()
    {
        auto recording = std::make_unique<RecordingEngine>();
        engine = recording.get();
        ovpnEngine = std::move(recording);
        protocol = Protocols::openvpn;
    }
};

inline VpsServer endpointAt(const QString &ip, const QString &role)
{
    VpsServer endpoint;
    endpoint.ipAddress = ip;
    endpoint.domain = ip;
    endpoint.role = role;
    return endpoint;
}

// One location with one city whose group holds `endpoints`.
inline std::vector<Server> catalogueWith(std::vector<VpsServer> endpoints)
{
    VpsGroup group;
    group.servers = std::move(endpoints);
    SubServer city;
    city.id = 1;
    city.vpsGroup = group;
    Server location;
    location.id = 1;
    location.subServers = std::vector<SubServer>{city};
    return {location};
}

// Makes `ip` a node of the panel's OpenVPN catalogue, with the node
// management service of the panel behind it.
inline void makePanelNode(devpanel::DevPanel &panel, const QString &ip)
{
    Json servers = *panel.state().servers(QStringLiteral("wg_openvpn"));
    servers.at(0).at("sub_servers").at(0).at("vps_group").at("servers").at(0)["ip_address"] = ip.toStdString();
    panel.state().setServers(QStringLiteral("wg_openvpn"), servers);
}


// Runs a flow without waiting; `finished` and `result` tell how it ended.
struct StartedFlow {
    bool finished = false;
    bool result = false;
};

inline QCoro::Task<> runInto(QCoro::Task<bool> task, std::shared_ptr<StartedFlow> run)
{
    run->result = co_await std::move(task);
    run->finished = true;
}

inline QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<StartedFlow> run)
{
    co_await std::move(task);
    run->finished = true;
}

template<typename Task>
std::shared_ptr<StartedFlow> start(Task task)
{
    auto run = std::make_shared<StartedFlow>();
    [[maybe_unused]] auto running = runInto(std::move(task), run);
    return run;
}

} // namespace duvuzero::testing
