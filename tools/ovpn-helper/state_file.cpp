/*
 * Keeps the tunnel's state as a one-line JSON record and reads it back. The reader is strict: a
 * record that lacks a field, or has one of the wrong type, counts as no record.
 */
#include "state_file.h"

#include "helper_output.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace qimovpn {

bool writeTunnelState(const RuntimeDir &dir, const TunnelState &state)
{
    const Json record{{"state", state.name},
                      {"address", state.tunnelAddress},
                      {"waiting_for_credentials", state.waitingForCredentials}};
    // Written aside and renamed, so a reader never sees half a file.
    const std::string partial = dir.state() + ".new";
    // rename() replaces the old record in one step only within one file system, so the partial
    // file sits in the same folder.
    return writePrivateFile(partial, record.dump() + "\n") && std::rename(partial.c_str(), dir.state().c_str()) == 0;
}

std::optional<TunnelState> readTunnelState(const RuntimeDir &dir)
{
    std::ifstream file(dir.state());
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    // With false as the last argument, broken or empty text throws nothing and gives a value that
    // is not an object.
    const Json record = Json::parse(text.str(), nullptr, false);
    if (!record.is_object())
        return std::nullopt;
    const auto name = record.find("state");
    const auto address = record.find("address");
    const auto waiting = record.find("waiting_for_credentials");
    if (name == record.end() || !name->is_string() || address == record.end() || !address->is_string()
        || waiting == record.end() || !waiting->is_boolean())
        return std::nullopt;
    return TunnelState{name->get<std::string>(), address->get<std::string>(), waiting->get<bool>()};
}

} // namespace qimovpn
