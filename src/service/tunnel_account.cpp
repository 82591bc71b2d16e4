// The tunnel user.
#include "service/tunnel_account.h"

#include <pwd.h>

#include <vector>

namespace duvuzero {

std::optional<TunnelAccount> lookUpTunnelAccount(const QString &name, QString *error)
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    const int failed = ::getpwnam_r(name.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found);
    if (failed != 0 || !found) {
        *error = QStringLiteral("there is no user \"%1\" to run the tunnel programs as").arg(name);
        return std::nullopt;
    }
    if (found->pw_uid == 0 || found->pw_gid == 0) {
        *error = QStringLiteral("the tunnel user \"%1\" is root; the tunnel programs never run as root").arg(name);
        return std::nullopt;
    }
    return TunnelAccount{name, found->pw_uid, found->pw_gid};
}

} // namespace duvuzero
