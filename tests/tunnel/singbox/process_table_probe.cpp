// Looks at the process table as whoever runs it, for tests that need the
// view of another user: process-table-probe EXECUTABLE list|kill, or
// process-table-probe readable PID (whether /proc/PID/exe can be read).
// Prints its findings on standard output; exit code 2 for a wrong call.
#include "platform/process_table.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <unistd.h>

using duvuzero::ProcessTable;

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QByteArray first = argv[1];
    const QByteArray command = argv[2];
    try {
        if (first == "readable") {
            char target[4096];
            const QByteArray link = "/proc/" + command + "/exe";
            std::puts(::readlink(link.constData(), target, sizeof target) > 0 ? "yes" : "no");
            return 0;
        }
        const ProcessTable table(QFile::decodeName(first));
        if (command == "list") {
            for (const qint64 pid : table.list())
                std::printf("%lld\n", static_cast<long long>(pid));
            return 0;
        }
        if (command == "kill") {
            const ProcessTable::KillResult result = table.killAll();
            std::printf("%d\n%s\n", result.code, result.output.toLocal8Bit().constData());
            return 0;
        }
    } catch (const std::exception &error) {
        std::printf("error: %s\n", error.what());
        return 1;
    }
    return 2;
}
