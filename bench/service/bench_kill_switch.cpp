// bench_kill_switch: the kill switch's rules put in and taken out by the
// service's own code (one nft transaction each), in a network namespace of
// the bench's own (root only). Goal: each at most 50 ms.
#include "service/firewall.h"
#include "service/kill_switch_rules.h"
#include "bench_timing.h"

#include <QCoreApplication>

#include <sched.h>
#include <unistd.h>

#include <cstdio>

using namespace duvuzero;
using namespace duvuzero::bench;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr double goalMs = 50.0;
constexpr int rounds = 30;
const QString nft = QStringLiteral("/usr/sbin/nft");

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (::geteuid() != 0 || ::access(qPrintable(nft), X_OK) != 0) {
        std::printf("kill switch: skipped (needs root and nft)\n");
        return 0;
    }
    // Nothing of the machine's own ruleset is touched.
    if (::unshare(CLONE_NEWNET) != 0) {
        std::printf("kill switch: skipped (no network namespace of its own)\n");
        return 0;
    }
    // A tunnel with a few servers, both families, the local network allowed.
    const KillSwitchPlan plan{QStringLiteral("tun0"), 999,
                              {{QStringLiteral("192.0.2.10"), 443, {QStringLiteral("tcp")}},
                               {QStringLiteral("192.0.2.11"), 8443, {QStringLiteral("tcp"), QStringLiteral("udp")}},
                               {QStringLiteral("2001:db8::10"), 51820, {QStringLiteral("udp")}}},
                              true};
    QString error;
    const QString ruleset = killSwitchRuleset(plan, &error);
    const Firewall firewall(nft);
    std::vector<Duration> installs;
    std::vector<Duration> removals;
    for (int i = 0; i < rounds; ++i) {
        const auto begun = SteadyClock::now();
        error = firewall.install(ruleset);
        const auto installed = SteadyClock::now();
        if (error.isEmpty())
            error = firewall.remove();
        const auto removed = SteadyClock::now();
        if (!error.isEmpty()) {
            std::printf("kill switch: %s\n", qPrintable(error));
            return 1;
        }
        installs.push_back(installed - begun);
        removals.push_back(removed - installed);
    }
    int status = 0;
    for (const auto &[name, samples] : {std::pair{"install", installs}, std::pair{"removal", removals}}) {
        const double ms = milliseconds(median(samples));
        const double worst = milliseconds(*std::max_element(samples.begin(), samples.end()));
        const bool met = ms <= goalMs;
        std::printf("kill switch rule %s: %.1f ms median of %d, %.1f ms worst (goal <= %.0f ms) %s\n", name, ms,
                    rounds, worst, goalMs, met ? "ok" : "MISSED");
        status |= met ? 0 : 1;
    }
    return status;
}
