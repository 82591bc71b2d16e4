#pragma once
// The system user the tunnel programs run as, and the switch to it in a
// started child: its own uid and gid, no other groups, no way to gain
// privileges, and of root's capabilities only those the tunnel needs.
#include <QProcess>
#include <QString>

#include <optional>
#include <vector>

namespace duvuzero {

struct TunnelAccount {
    QString name;
    uint uid = 0;
    uint gid = 0;
};

// The account named `name`; none, with `error` set, when there is no such
// user or it is root.
std::optional<TunnelAccount> lookUpTunnelAccount(const QString &name, QString *error);

// Makes `process`, when started by root, run as `account` holding exactly
// `capabilities` (CAP_* numbers) in its permitted, effective and ambient
// sets, so they survive the exec of a program without file capabilities.
// A child that cannot switch says why on its standard error and exits 127.
void runAsTunnelAccount(QProcess &process, const TunnelAccount &account, std::vector<int> capabilities);

} // namespace duvuzero
