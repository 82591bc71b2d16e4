#pragma once
// What the OpenVPN helper needs for one node: the account's user name and
// password and the profile text. Credentials: never written to the log.
#include <QString>

namespace duvuzero {

struct OpenVpnUserConfig {
    QString username;
    QString password;
    QString config;
};

} // namespace duvuzero
