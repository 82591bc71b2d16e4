/*
 * Reads an override from the environment in a test build, treating an empty variable as unset;
 * otherwise answers none.
 */
#include "test_overrides.h"

#include <cstdlib>

namespace qimovpn {

#ifdef QIMOVPN_TEST_BUILD
std::optional<std::string> testOverride(const char *variable)
{
    if (const char *value = std::getenv(variable); value && *value)
        return std::string(value);
    return std::nullopt;
}
#else
std::optional<std::string> testOverride(const char *)
{
    return std::nullopt;
}
#endif

} // namespace qimovpn
