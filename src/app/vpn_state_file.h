#pragma once
// A process-wide singleton without state; the splash screen obtains it once
// during its start-up check.
namespace duvuzero {

class VpnStateFile {
public:
    static VpnStateFile &instance();

    VpnStateFile(const VpnStateFile &) = delete;
    VpnStateFile &operator=(const VpnStateFile &) = delete;

private:
    VpnStateFile() = default;
};

} // namespace duvuzero
