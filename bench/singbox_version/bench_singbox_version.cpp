// Times the version reader against the stand-in: the first read of a program
// file (a `sing-box version` run, each round on a fresh copy so nothing is
// cached) and a read answered from the cache. Goals: the median first read
// at most 20 ms, the median cached read at most 1 ms.
#include "bench_timing.h"
#include "core/singbox_version.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace duvuzero;
using namespace duvuzero::bench;

namespace {

constexpr double firstGoalMs = 20.0;
constexpr double cachedGoalMs = 1.0;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    QTemporaryDir folder;
    std::vector<Duration> first;
    std::vector<Duration> cached;
    for (int round = 0; round < rounds; ++round) {
        const QString program = folder.filePath(QStringLiteral("sing-box-%1").arg(round));
        if (!QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), program)) {
            std::printf("singbox_version: cannot copy the stand-in\n");
            return 2;
        }
        SingBoxVersionReader reader;
        const auto start = std::chrono::steady_clock::now();
        const SingBoxVersion version = QCoro::waitFor(reader.read(program));
        const auto middle = std::chrono::steady_clock::now();
        const SingBoxVersion again = QCoro::waitFor(reader.read(program));
        const auto end = std::chrono::steady_clock::now();
        if (!version.ok() || again.versionText() != version.versionText() || reader.runs() != 1) {
            std::printf("singbox_version: the stand-in was not read: %s\n", qPrintable(version.refusal));
            return 2;
        }
        first.push_back(middle - start);
        cached.push_back(end - middle);
    }
    const double firstMs = milliseconds(median(first));
    const double cachedMs = milliseconds(median(cached));
    std::printf("singbox_version: first read %.3f ms (goal <= %.0f ms), from the cache %.4f ms (goal <= %.0f ms), "
                "median of %d\n",
                firstMs, firstGoalMs, cachedMs, cachedGoalMs, rounds);
    return firstMs <= firstGoalMs && cachedMs <= cachedGoalMs ? 0 : 1;
}
