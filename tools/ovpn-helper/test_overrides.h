#pragma once
// The places a test build of the helper may take from its environment: a
// stand-in openvpn (QIMOVPN_OPENVPN), a stand-in TUN device
// (QIMOVPN_TUN_DEVICE) and a private runtime folder (QIMOVPN_RUNTIME_DIR).
// Each executable links its own definition: the helper that is bundled and
// installed answers none for every name, so nothing in its environment
// chooses what it runs, opens or writes; the test build (compiled with
// QIMOVPN_TEST_BUILD) reads the variable.
#include <optional>
#include <string>

namespace qimovpn {

std::optional<std::string> testOverride(const char *variable);

} // namespace qimovpn
