// What a hostile or broken OpenVPN helper prints for "status --json" and
// "check --json", read through the client's bounded parse into its status
// and check records. A record is read exactly when the text is an object
// whose known members have their types (or are null or absent); the state
// follows "connected"; the log line names the state and stays in proportion
// to the input.
#include "fuzz_check.h"
#include "tunnel/openvpn_status.h"

#include <stdexcept>
#include <utility>
#include <vector>

using namespace duvuzero;

namespace {

using Typed = std::vector<std::pair<const char *, Json::value_t>>;

const Typed statusMembers = {{"connected", Json::value_t::boolean},
                             {"adapter_status", Json::value_t::string},
                             {"adapter_name", Json::value_t::string},
                             {"ip_address", Json::value_t::string},
                             {"drivers_installed", Json::value_t::boolean}};
const Typed checkMembers = {{"drivers_installed", Json::value_t::boolean}, {"success", Json::value_t::boolean},
                            {"message", Json::value_t::string},         {"is_admin", Json::value_t::boolean},
                            {"openvpn_found", Json::value_t::boolean},  {"driver_installer_found", Json::value_t::boolean},
                            {"adapter_name", Json::value_t::string}};

bool wellTyped(const Json &value, const Typed &members)
{
    if (!value.is_object())
        return false;
    for (const auto &[key, type] : members) {
        const auto found = value.find(key);
        if (found != value.end() && !found->is_null() && found->type() != type)
            return false;
    }
    return true;
}

template<typename Read>
bool readsWithoutError(Read read)
{
    try {
        read();
        return true;
    } catch (const std::runtime_error &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Json value = parseOutsideJson(fuzz::bytes(data, size));

    WindowsVPNStatus status;
    const bool statusRead = readsWithoutError([&] { status = WindowsVPNStatus::fromJson(value); });
    FUZZ_CHECK(statusRead == wellTyped(value, statusMembers), "a status is read exactly when its members have their types");
    if (statusRead) {
        FUZZ_CHECK(status.connected == (value.value("connected", Json()) == true), "connected is the member's value");
        FUZZ_CHECK((status.state == WindowsVPNState::connected) == status.connected, "the state follows connected");
        FUZZ_CHECK(!status.isProcessRunning() || status.processRunning == true, "only true counts as running");
        const QString line = status.toString();
        FUZZ_CHECK(line.contains(name(status.state)), "the log line names the state");
        FUZZ_CHECK(line.size() <= qsizetype(size) * 6 + 200, "the log line stays in proportion to the input");
    }

    WindowsCheckResult check;
    const bool checkRead = readsWithoutError([&] { check = WindowsCheckResult::fromJson(value); });
    FUZZ_CHECK(checkRead == wellTyped(value, checkMembers), "a check is read exactly when its members have their types");
    if (checkRead)
        FUZZ_CHECK(check.driversInstalled == (value.value("drivers_installed", Json()) == true),
                   "drivers_installed is the member's value");
    return 0;
}
