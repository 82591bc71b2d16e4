// Times filterSrvList over a catalogue of 5,000 locations with a one-letter
// search text, against a plain copy of the same list sorted by name.
#include "bench_timing.h"
#include "catalogue_text.h"
#include "connection/vpn_provider.h"
#include "panel/server_list.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace duvuzero;
using namespace duvuzero::bench;

namespace {

constexpr double goal = 3.0;

// Takes the callable as its own type instead of a std::function, so no indirect call is added to
// the time measured.
template<typename Work>
Duration timed(Work &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is no number, and max lifts that and negatives to 1, so the
    // medians always have at least one sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const bench::CatalogueShape shape;
    VpnProvider vpn;
    vpn.servers = parseServerList(Json::parse(bench::catalogueText(shape)));
    vpn.searchQuery = QStringLiteral("a");

    std::vector<Duration> filter;
    std::vector<Duration> plain;
    size_t shown = 0;
    for (int round = 0; round < rounds; ++round) {
        // The two kinds of work alternate within a round, so a drift in the machine's speed
        // touches both medians.
        filter.push_back(timed([&] { vpn.filterSrvList(); }));
        shown = vpn.filteredServers.size();
        plain.push_back(timed([&] {
            // The copy is made inside the timed work and sorted in place of the list itself. Each
            // round so sorts from the catalogue's own order, never from an already sorted list.
            std::vector<Server> copy = vpn.servers;
            std::sort(copy.begin(), copy.end(), [](const Server &a, const Server &b) { return a.name < b.name; });
            // Uses the sorted copy for something that is printed later, so the compiler cannot
            // drop the work. It adds 0 for a list with entries, which leaves the count right.
            shown += copy.empty() ? 1 : 0;
        }));
    }

    const double filterMs = milliseconds(median(filter));
    const double plainMs = milliseconds(median(plain));
    const double ratio = filterMs / plainMs;
    std::printf("filter: %zu locations, search \"a\" keeps %zu, median of %d rounds\n", vpn.servers.size(), shown,
                rounds);
    std::printf("  (a) plain copy and sort: %.2f ms\n", plainMs);
    std::printf("  (b) filterSrvList:       %.2f ms\n", filterMs);
    std::printf("  ratio b/a: %.2fx, goal at most %.1fx: %s\n", ratio, goal, ratio <= goal ? "PASS" : "MISS");
    return ratio <= goal ? 0 : 1;
}
