#pragma once
// The system user the tunnel programs run as (contained_process.h makes a
// started child switch to it).
#include <QString>

#include <optional>

namespace duvuzero {

struct TunnelAccount {
    QString name;
    uint uid = 0;
    uint gid = 0;
};

// The account named `name`; none, with `error` set, when there is no such
// user or it is root.
std::optional<TunnelAccount> lookUpTunnelAccount(const QString &name, QString *error);

} // namespace duvuzero
