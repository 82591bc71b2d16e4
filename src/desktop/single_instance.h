#pragma once
// One client per user. The first start takes a lock in the user's runtime
// folder and holds it while it runs (a lock left by a client that died is
// taken over); it then listens on the control socket beside it. A later start
// finds the lock held, hands its request to the running client over that
// socket (raise the window, the links for the deep-link queue) and ends.
#include "desktop/command_line.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace duvuzero {

struct InstanceClaim {
    enum class Role {
        first,  // this start is the running client; it holds the lock
        second, // another client of this user runs
        alone,  // the runtime folder is unsafe: run without lock and socket
    };
    Role role = Role::alone;
    QString socketPath;
    std::unique_ptr<QLockFile> lock;
    QString why; // for `alone`
};

InstanceClaim claimInstance();

// The second start's part: hands the command line to the running client.
// Answers the exit code (0 when it took it).
int handOver(const InstanceClaim &claim, const CommandLine &line);

} // namespace duvuzero
