/*
 * Scans three system roots for paths that carry the product name in either letter case, looks up
 * the runtime folder and the tunnel account, and tells two such snapshots apart. read() sorts the
 * paths because addedIn() searches the earlier snapshot by bisection. Both snapshots need the same
 * skipped folders, or files of the clone show up as added.
 */
#include "machine_traces.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>

#include <algorithm>

namespace duvuzero::testing {

namespace {

bool isSkipped(const QString &path, const QStringList &skipped)
{
    // The slash keeps siblings in: skipping /usr/src/app covers /usr/src/app/x but not
    // /usr/src/app2.
    return std::any_of(skipped.begin(), skipped.end(), [&](const QString &folder) {
        return path == folder || path.startsWith(folder + QLatin1Char('/'));
    });
}

} // namespace

MachineTraces MachineTraces::read(const QStringList &skipped)
{
    MachineTraces traces;
    for (const QString &root : {QStringLiteral("/usr"), QStringLiteral("/etc"), QStringLiteral("/var")}) {
        // Links are listed, never followed; broken ones too (QDir::System).
        QDirIterator entries(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            if (path.contains(QLatin1String("duvuzero"), Qt::CaseInsensitive) && !isSkipped(path, skipped))
                traces.paths.append(path);
        }
    }
    const QFileInfo runtime(QStringLiteral("/run/duvuzero"));
    // exists() follows links and is false for a broken one, so isSymLink() catches that case.
    if (runtime.exists() || runtime.isSymLink())
        traces.paths.append(runtime.filePath());
    traces.paths.sort();
    const QByteArray user = tunnelUserName.toUtf8();
    traces.tunnelUser = ::getpwnam(user.constData()) != nullptr;
    traces.tunnelGroup = ::getgrnam(user.constData()) != nullptr;
    return traces;
}

QStringList MachineTraces::addedIn(const MachineTraces &after) const
{
    QStringList added;
    for (const QString &path : after.paths) {
        if (!std::binary_search(paths.begin(), paths.end(), path))
            added.append(path);
    }
    if (after.tunnelUser && !tunnelUser)
        added.append(QStringLiteral("user ") + tunnelUserName);
    if (after.tunnelGroup && !tunnelGroup)
        added.append(QStringLiteral("group ") + tunnelUserName);
    return added;
}

} // namespace duvuzero::testing
