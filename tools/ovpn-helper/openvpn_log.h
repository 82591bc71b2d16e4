#pragma once
// Why openvpn stopped, read from its own output: the line that says so, made
// fit for a one-line answer (no time stamp, printable, short, no key material).
#include <string>

namespace qimovpn {

// The reason in `output`, or empty when it names none.
std::string stopReason(const std::string &output);

// stopReason of the last 64 KiB of the log file at `path`.
std::string stopReasonFromLog(const std::string &path);

} // namespace qimovpn
