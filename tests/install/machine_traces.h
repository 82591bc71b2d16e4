#pragma once
// What a package of ours can leave on the machine outside the users' own
// folders, read the same way before an install and after a purge: every
// path under /usr, /etc and /var whose path names duvuzero, the service's
// runtime folder, the tunnel user and its group.
#include <QString>
#include <QStringList>

namespace duvuzero::testing {

struct MachineTraces {
    QStringList paths; // sorted
    bool tunnelUser = false;
    bool tunnelGroup = false;

    // Paths not under any of `skipped` (folders of the clone, which may lie
    // under those roots).
    static MachineTraces read(const QStringList &skipped);
    // What `after` has that this has not, one line each.
    QStringList addedIn(const MachineTraces &after) const;
};

inline const QString tunnelUserName = QStringLiteral("duvuzero-tunnel");

} // namespace duvuzero::testing
