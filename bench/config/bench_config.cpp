// Times building one VLESS configuration with a residential proxy, the
// heaviest of the generated documents, and its re-indenting before it is
// written. Goal: the median build stays well under 1 ms.
#include "bench_timing.h"
#include "largest_singbox_config.h"
#include "provisioning/singbox_config.h"
#include "tunnel/network_singbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace duvuzero;
using namespace duvuzero::bench;

namespace {

// Compared with the median build alone, and strictly: exactly 1000 us is a miss.
constexpr double goalMicroseconds = 1000.0;

} // namespace

int main(int argc, char **argv)
{
    const int builds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const std::optional<ResidentialIp> proxy = residentialProxy();

    // Loads the settings and warms the allocator outside the timed builds.
    qsizetype sink = vlessConfiguration(proxy).size();

    std::vector<Duration> build;
    std::vector<Duration> format;
    build.reserve(std::size_t(builds));
    format.reserve(std::size_t(builds));
    for (int round = 0; round < builds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const QString text = vlessConfiguration(proxy);
        const auto built = std::chrono::steady_clock::now();
        const QString formatted = NetworkSingbox::_formatJson(text);
        const auto end = std::chrono::steady_clock::now();
        build.push_back(built - start);
        format.push_back(end - built);
        sink += text.size() + formatted.size();
    }
    if (sink <= 0) {
        std::printf("config: empty configuration\n");
        return 2;
    }

    const double buildUs = microseconds(median(build));
    const double formatUs = microseconds(median(format));
    std::printf("config: VLESS with residential proxy, median of %d builds\n", builds);
    std::printf("  build:       %8.1f us\n", buildUs);
    std::printf("  re-indent:   %8.1f us\n", formatUs);
    std::printf("  build goal well under 1 ms (< %.0f us): %s\n", goalMicroseconds,
                buildUs < goalMicroseconds ? "PASS" : "MISS");
    return buildUs < goalMicroseconds ? 0 : 1;
}
