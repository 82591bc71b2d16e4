/*
 * Joins this installation's client name and password with the profile obtained for a node.
 * Fetching takes the bare node address, while deleting takes a base URL, which managementBaseUrl
 * makes from a checked address and the process-wide port. Both use the name with its platform
 * suffix, so they refer to the same account.
 */
#include "provisioning/openvpn/openvpn_service.h"

#include "provisioning/provisioning_preferences.h"
#include "provisioning/node_address.h"
#include "provisioning/openvpn/openvpn_api_service.h"
#include "provisioning/provisioning_error.h"

namespace duvuzero {

namespace {

constexpr quint16 defaultNodeServicePort = 5000;

quint16 &configuredNodeServicePort()
{
    // Shared by the whole process and not kept between runs; a change affects only base URLs built
    // afterwards.
    static quint16 port = defaultNodeServicePort;
    return port;
}

} // namespace

QCoro::Task<OpenVpnUserConfig> OpenVpnService::getUserConfig(QString nodeAddress)
{
    co_return co_await fetchOrCreateUserConfig(std::move(nodeAddress));
}

QCoro::Task<OpenVpnUserConfig> OpenVpnService::fetchOrCreateUserConfig(QString nodeAddress)
{
    OpenVpnUserConfig account;
    account.username = getUsernameWithPlatform();
    account.password = getPassword();
    // Lives in the coroutine's frame, so it outlasts the awaited call that reads its ip.
    OpenVpnApiService api(nodeAddress);
    account.config = co_await api.getOrCreateUserConfig(account.username, account.password);
    co_return account;
}

QCoro::Task<bool> OpenVpnService::deleteUser(QString base)
{
    try {
        OpenVpnApiService api(base);
        co_return co_await api.deleteUser(getUsernameWithPlatform());
    } catch (...) {
        // Wrapping here as well covers a failure to obtain the user name.
        rethrowWrapped(QStringLiteral("Error deleting user: "));
    }
}

QString OpenVpnService::managementBaseUrl(const QString &nodeAddress)
{
    // Checked first because the address is pasted into text, where a slash or "@" would change the
    // URL's structure.
    if (!isPlainHost(nodeAddress))
        throw ProvisioningError(QStringLiteral("Invalid node address"));
    return QStringLiteral("http://%1:%2").arg(urlHost(nodeAddress)).arg(nodeServicePort());
}

quint16 OpenVpnService::nodeServicePort()
{
    return configuredNodeServicePort();
}

void OpenVpnService::setNodeServicePort(quint16 port)
{
    configuredNodeServicePort() = port;
}

QString OpenVpnService::getUsernameWithPlatform()
{
    return withPlatformSuffix(getUsername());
}

QString OpenVpnService::getUsername()
{
    return clientBaseName();
}

QString OpenVpnService::generateAndStoreUsername()
{
    return generateClientBaseName();
}

QString OpenVpnService::getPassword()
{
    return openVpnPassword();
}

QString OpenVpnService::generateAndStorePassword()
{
    return generateOpenVpnPassword();
}

} // namespace duvuzero
