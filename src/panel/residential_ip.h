#pragma once
// The residential-IP ("Full Mask") HTTP proxy of a city. In the catalogue it
// only names the proxy; the credentials request fills in the credentials.
#include "core/json.h"

#include <QString>

namespace duvuzero {

struct ResidentialIp {
    qint64 id = 0;
    QString name;
    QString ip;
    QString port;
    // Credentials: never written to the log.
    QString username;
    QString password;

    static ResidentialIp fromJson(const Json &object);
    Json toJson() const;

    // This proxy with the address and credentials of `other`; keeps this
    // record's ip when `other` carries none.
    ResidentialIp withCredentials(const ResidentialIp &other) const;
};

} // namespace duvuzero
