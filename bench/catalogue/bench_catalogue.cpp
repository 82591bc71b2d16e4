// Compares reading a catalogue of 5,000 locations into records with reading
// the same bytes into a JSON tree alone. Goal: records cost at most 2.0x.
#include "bench_timing.h"
#include "catalogue_text.h"

#include "core/json.h"
#include "panel/server_list.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace duvuzero;
using namespace duvuzero::bench;

namespace {

// Limit for the ratio of the two medians. Both sides include the parse, so 2.0 lets the records
// take as long again as the parse itself.
constexpr double goal = 2.0;

// Only the reading is timed: the tree and the records are released afterwards.
Duration timeTree(const std::string &text, std::size_t &sink)
{
    const auto start = std::chrono::steady_clock::now();
    Json tree = Json::parse(text);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    sink += tree["servers"].size();
    return elapsed;
}

Duration timeRecords(const std::string &text, std::size_t &sink)
{
    const auto start = std::chrono::steady_clock::now();
    // Parses afresh inside the timed span, so what this takes beyond timeTree is the cost of
    // parseServerList.
    Json tree = Json::parse(text);
    std::vector<Server> servers = parseServerList(tree);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    sink += servers.size();
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    // At least one round, since median() indexes into its samples; text that is not a number
    // counts as 0 and so also gives one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const bench::CatalogueShape shape;
    const std::string text = bench::catalogueText(shape);

    std::size_t sink = 0;
    // Warm-up: both durations are dropped, but the locations still count in sink.
    timeTree(text, sink);
    timeRecords(text, sink);

    std::vector<Duration> tree;
    std::vector<Duration> records;
    // The two readings alternate, so a slow spell of the machine falls on both.
    for (int round = 0; round < rounds; ++round) {
        tree.push_back(timeTree(text, sink));
        records.push_back(timeRecords(text, sink));
    }
    // Each call adds the number of locations it read, warm-up included: 15 rounds of 5,000
    // locations give 2 * 16 * 5,000 = 160,000. Anything else means a reading lost or added
    // locations, and the times would not compare.
    if (sink != std::size_t(2 * (rounds + 1) * shape.locations)) {
        std::printf("catalogue: unexpected location count\n");
        return 2;
    }

    const double treeMs = milliseconds(median(tree));
    const double recordsMs = milliseconds(median(records));
    const double ratio = recordsMs / treeMs;
    std::printf("catalogue: %d locations, %d cities, %.1f MB, median of %d rounds\n", shape.locations,
                shape.locations * shape.citiesPerLocation, double(text.size()) / 1e6, rounds);
    std::printf("  (a) JSON tree only:      %8.1f ms\n", treeMs);
    std::printf("  (b) JSON tree + records: %8.1f ms\n", recordsMs);
    std::printf("  ratio b/a: %.2fx, goal at most %.1fx: %s\n", ratio, goal, ratio <= goal ? "PASS" : "MISS");
    return ratio <= goal ? 0 : 1;
}
