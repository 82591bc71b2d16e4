#pragma once
// The platform's refusal of the tunnel's privileges, as the OpenVPN engine
// raises it (code "PERMISSION_DENIED"): the tunnel service or polkit said no.
#include <stdexcept>
#include <string>

namespace duvuzero {

class PlatformPermissionError : public std::runtime_error {
public:
    explicit PlatformPermissionError(const std::string &message)
        : std::runtime_error(message)
    {
    }
    const char *code() const { return "PERMISSION_DENIED"; }
};

} // namespace duvuzero
