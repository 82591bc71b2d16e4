#include "tunnel/openvpn_status.h"

#include <stdexcept>

namespace duvuzero {

namespace {

// The member's value, or none when absent or null; throws when it is present
// with another type than `expected`.
const Json *member(const Json &object, const char *key, Json::value_t expected)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    if (found->type() != expected)
        throw std::runtime_error(std::string("\"") + key + "\" has the wrong type");
    return &*found;
}

bool flag(const Json &object, const char *key)
{
    const Json *value = member(object, key, Json::value_t::boolean);
    return value && value->get<bool>();
}

QString text(const Json &object, const char *key, const QString &absent)
{
    const Json *value = member(object, key, Json::value_t::string);
    return value ? toQString(value->get<std::string>()) : absent;
}

void requireObject(const Json &object)
{
    if (!object.is_object())
        throw std::runtime_error("the answer is not a JSON object");
}

} // namespace

QString name(WindowsVPNState state)
{
    switch (state) {
    case WindowsVPNState::disconnected:
        return QStringLiteral("Disconnected");
    case WindowsVPNState::connecting:
        return QStringLiteral("Connecting");
    case WindowsVPNState::connected:
        return QStringLiteral("Connected");
    case WindowsVPNState::disconnecting:
        return QStringLiteral("Disconnecting");
    }
    return {};
}

WindowsVPNStatus WindowsVPNStatus::fromJson(const Json &object)
{
    requireObject(object);
    WindowsVPNStatus status;
    status.connected = flag(object, "connected");
    status.state = status.connected ? WindowsVPNState::connected : WindowsVPNState::disconnected;
    if (const auto running = object.find("process_running"); running != object.end() && !running->is_null())
        status.processRunning = *running;
    if (const auto pid = object.find("pid"); pid != object.end() && !pid->is_null())
        status.pid = *pid;
    status.adapterStatus = text(object, "adapter_status", QStringLiteral("Unknown"));
    // Read and not kept; the wrong type still fails the report.
    text(object, "adapter_name", {});
    text(object, "ip_address", {});
    flag(object, "drivers_installed");
    return status;
}

WindowsVPNStatus WindowsVPNStatus::connecting()
{
    return WindowsVPNStatus{WindowsVPNState::connecting, false, true, std::nullopt, QStringLiteral("Connecting")};
}

WindowsVPNStatus WindowsVPNStatus::disconnecting()
{
    return WindowsVPNStatus{WindowsVPNState::disconnecting, false, true, std::nullopt,
                            QStringLiteral("Disconnecting")};
}

WindowsVPNStatus WindowsVPNStatus::down()
{
    return WindowsVPNStatus{WindowsVPNState::disconnected, false, false, std::nullopt, QStringLiteral("Down")};
}

QString WindowsVPNStatus::toString() const
{
    return QStringLiteral("WindowsVPNStatus(state: %1, connected: %2, processRunning: %3, pid: %4, adapterStatus: %5)")
        .arg(name(state), connected ? QStringLiteral("true") : QStringLiteral("false"),
             toQString(processRunning.dump()), pid ? toQString(pid->dump()) : QStringLiteral("null"), adapterStatus);
}

WindowsCheckResult WindowsCheckResult::fromJson(const Json &object)
{
    requireObject(object);
    WindowsCheckResult result;
    result.driversInstalled = flag(object, "drivers_installed");
    // Read with their types and not kept.
    flag(object, "success");
    text(object, "message", {});
    flag(object, "is_admin");
    flag(object, "openvpn_found");
    flag(object, "driver_installer_found");
    text(object, "adapter_name", QStringLiteral("Unknown"));
    return result;
}

} // namespace duvuzero
