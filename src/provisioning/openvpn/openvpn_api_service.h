#pragma once
// This installation's OpenVPN account: read or added on the panel, deleted on
// a node's own management service.
#include "panel/http_types.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace duvuzero {

class OpenVpnApiService {
public:
    // `ip`: the node address for the panel requests; for deleteUser the base
    // URL of the node's management service.
    explicit OpenVpnApiService(QString ip) : ip(std::move(ip)) {}

    // The profile text, adding the account first when the panel has none.
    QCoro::Task<QString> getOrCreateUserConfig(QString clientName, QString password);
    // The profile text, or none when the panel answers 404.
    QCoro::Task<std::optional<QString>> getUserConfig(QString clientName);
    // True once the panel accepted the account (200 or 201).
    QCoro::Task<bool> addUser(QString clientName, QString password);
    // True once the node's management service deleted the account (200 or 204).
    QCoro::Task<bool> deleteUser(QString clientName);

    HeaderList _headers() const;

    QString ip;
};

} // namespace duvuzero
