// Times the dialect translation of the largest configuration the builder
// writes (VLESS behind a residential proxy, with ad blocking: every section,
// both rule sets) into the newest dialect, which takes every step: from the
// builder's text to the text sing-box is given (parse, translate, write), and
// the translation of the parsed document alone. Goal: the median of the
// whole road at most 1 ms.
#include "bench_timing.h"
#include "largest_singbox_config.h"
#include "provisioning/singbox_config.h"
#include "provisioning/singbox_dialect.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace duvuzero;
using namespace duvuzero::bench;

namespace {

constexpr double goalMicroseconds = 1000.0;

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const SingBoxRelease newest = *SingBoxRelease::parse(QStringLiteral("1.14.0"));
    const QString text = vlessConfiguration(residentialProxy());
    const Json document = Json::parse(toStdString(text));

    // Warms the allocator outside the timed rounds, and checks the road works.
    const TranslatedSingBoxConfig first = translateSingBoxConfig(text, newest);
    if (!first.ok()) {
        std::printf("dialect: the translation refused the configuration: %s\n", qPrintable(first.error));
        return 2;
    }

    std::vector<Duration> road;
    std::vector<Duration> translation;
    road.reserve(std::size_t(rounds));
    translation.reserve(std::size_t(rounds));
    qsizetype sink = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const QString written = translateSingBoxConfig(text, newest).text();
        const auto middle = std::chrono::steady_clock::now();
        const TranslatedSingBoxConfig translated = translateSingBoxConfig(document, newest);
        const auto end = std::chrono::steady_clock::now();
        road.push_back(middle - start);
        translation.push_back(end - middle);
        sink += written.size() + qsizetype(translated.document.size());
    }
    if (sink <= 0) {
        std::printf("dialect: empty translation\n");
        return 2;
    }

    const double roadUs = microseconds(median(road));
    const double translationUs = microseconds(median(translation));
    std::printf("dialect: VLESS with residential proxy and ad blocking into sing-box %s, median of %d rounds\n",
                qPrintable(newest.toString()), rounds);
    std::printf("  text to text:     %8.1f us (%lld bytes in, %lld out)\n", roadUs, (long long)text.size(),
                (long long)first.text().size());
    std::printf("  translation only: %8.1f us\n", translationUs);
    std::printf("  goal at most 1 ms (<= %.0f us): %s\n", goalMicroseconds, roadUs <= goalMicroseconds ? "PASS" : "MISS");
    return roadUs <= goalMicroseconds ? 0 : 1;
}
