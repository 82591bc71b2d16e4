#pragma once
// Shared by the fuzz targets: the input as text, and invariant checks that
// stop the run like a crash, so libFuzzer keeps the input that broke them.
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace duvuzero::fuzz {

[[noreturn]] inline void invariantViolated(const char *condition, const char *what, const char *file, int line)
{
    std::fprintf(stderr, "INVARIANT VIOLATED at %s:%d: %s (%s)\n", file, line, what, condition);
    std::abort();
}

inline std::string_view bytes(const std::uint8_t *data, std::size_t size)
{
    return std::string_view(reinterpret_cast<const char *>(data), size);
}

inline QString text(const std::uint8_t *data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// The JSON text `value` writes, read back through the client's own parse.
inline Json throughText(const Json &value)
{
    return parseOutsideJson(value.dump());
}

} // namespace duvuzero::fuzz

#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::duvuzero::fuzz::invariantViolated(#condition, what, __FILE__, __LINE__);             \
    } while (false)
