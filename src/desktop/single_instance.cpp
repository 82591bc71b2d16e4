/*
 * Uses a file lock to decide whether this start runs the client or passes its request on. The
 * claim owns the lock and destroying it releases the lock, so the first client has to keep its
 * claim for as long as it runs. handOver() needs the socket path of a claim whose role is second.
 */
#include "desktop/single_instance.h"

#include "control/control_client.h"
#include "control/runtime_folder.h"

#include <cstdio>
#include <unistd.h>

namespace duvuzero {

InstanceClaim claimInstance()
{
    InstanceClaim claim;
    const std::optional<QString> folder = userRuntimeFolder(&claim.why);
    // The role stays at its default `alone`, with no socket path and no lock.
    if (!folder)
        return claim;
    claim.socketPath = controlSocketPath(*folder);
    claim.lock = std::make_unique<QLockFile>(instanceLockPath(*folder));
    // Held for the whole run: only a lock whose process is gone is stale.
    claim.lock->setStaleLockTime(0);
    // A timeout of 0 means one try without waiting, so a second start learns its role at once.
    if (claim.lock->tryLock(0)) {
        claim.role = InstanceClaim::Role::first;
    } else if (claim.lock->error() == QLockFile::LockFailedError) {
        claim.role = InstanceClaim::Role::second;
        claim.lock.reset();
    } else {
        claim.why = QStringLiteral("cannot write the instance lock");
        claim.lock.reset();
    }
    return claim;
}

int handOver(const InstanceClaim &claim, const CommandLine &line)
{
    ControlRequest request;
    request.command = ControlCommand::activate;
    request.show = !line.hidden;
    request.links = line.links;
    // The running client may still be starting: it listens once its window is made.
    const ControlCallResult result = callControl(claim.socketPath, request, ControlCallTimes{10000, 5000});
    // Being answered is not enough: a reply that refuses the request, or has no "ok", also ends in
    // exit code 1.
    if (result.end == ControlCallEnd::answered && result.reply.value("ok", false))
        return 0;
    std::fprintf(stderr, "duvuzero: a client runs already but did not take the request: %s\n",
                 qPrintable(result.detail.isEmpty() ? toQString(result.reply.value("error", std::string())) : result.detail));
    return 1;
}

} // namespace duvuzero
