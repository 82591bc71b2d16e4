#include "tunnel_commands.h"

#include "management.h"
#include "runtime_dir.h"
#include "state_file.h"
#include "system_check.h"

#include <csignal>
#include <thread>

namespace qimovpn {

namespace {

using namespace std::chrono_literals;

// Waits until `pid` has ended; true when it did within `limit`.
bool awaitEnd(pid_t pid, std::chrono::milliseconds limit)
{
    const Deadline deadline = after(limit);
    while (processAlive(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool awaitSupervisorEnd(const RuntimeDir &dir, std::chrono::milliseconds limit)
{
    const Deadline deadline = after(limit);
    while (supervisorRunning(dir)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace

Json tunnelStatus()
{
    const RuntimeDir dir = runtimeDir();
    const auto pid = ownOpenvpn(dir);
    std::optional<TunnelState> state;
    if (pid) {
        // The supervisor holds openvpn's interface and keeps the record. With
        // no record (the supervisor is gone, or it is one of an earlier
        // version that let go of the interface after the start) openvpn
        // itself is asked.
        if (supervisorRunning(dir))
            state = readTunnelState(dir);
        if (!state)
            state = queryState(dir.socket(), 2s);
    }
    const bool connected = state && state->connected();
    const AdapterInfo adapter = adapterInfo(adapterName);
    return Json{{"success", true},
                {"connected", connected},
                {"process_running", pid.has_value()},
                {"pid", pid ? Json(*pid) : Json(nullptr)},
                {"adapter_name", adapterName},
                {"ip_address", connected ? state->tunnelAddress : std::string()},
                {"adapter_status", pid && adapter.exists && adapter.up ? "Up" : "Down"},
                {"openvpn_state", state ? state->name : std::string()},
                {"waiting_for_credentials", state && state->waitingForCredentials},
                {"drivers_installed", tunUsable()}};
}

Json disconnectTunnel()
{
    const RuntimeDir dir = runtimeDir();
    const auto pid = ownOpenvpn(dir);
    if (!pid) {
        // A supervisor that lost its openvpn ends by itself; nothing else of ours runs.
        awaitSupervisorEnd(dir, 2s);
        return Json{{"success", true}, {"message", "No tunnel was running"}};
    }
    // SIGTERM is openvpn's orderly end (it says goodbye to the server, as
    // "signal SIGTERM" on its interface would, which the supervisor holds);
    // signals go to this verified openvpn only.
    ::kill(*pid, SIGTERM);
    bool ended = awaitEnd(*pid, 8s);
    if (!ended) {
        ::kill(*pid, SIGKILL);
        ended = awaitEnd(*pid, 2s);
    }
    if (!awaitSupervisorEnd(dir, 3s) || !ended)
        return Json{{"success", false}, {"message", "openvpn did not stop"}};
    dir.removeTunnelFiles();
    return Json{{"success", true}, {"message", "Disconnected"}};
}

} // namespace qimovpn
