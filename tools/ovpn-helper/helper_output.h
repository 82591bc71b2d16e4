#pragma once
// What the helper prints: one JSON object per run (with --json), or the same
// members as "name: value" lines for a person at a terminal.
#include <nlohmann/json.hpp>

#include <string>

namespace qimovpn {

using Json = nlohmann::ordered_json;

// Prints `answer` and gives the exit code: 0 when "success" is true, else 1.
int finish(const Json &answer, bool asJson);

// {"success": false, "message": text}
Json failure(const std::string &message);

} // namespace qimovpn
