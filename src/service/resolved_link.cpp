// systemd-resolved's per-link DNS calls.
#include "service/resolved_link.h"

#include "service/bus_call.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingReply>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace duvuzero::resolved {

// SetLinkDNS's (iay): an address family and the address's bytes.
struct Address {
    int family = AF_INET;
    QByteArray bytes;
};

// SetLinkDomains's (sb): a domain, and whether it only routes queries
// (false: it is also searched).
struct Domain {
    QString name;
    bool routeOnly = false;
};

QDBusArgument &operator<<(QDBusArgument &argument, const Address &address)
{
    argument.beginStructure();
    argument << address.family << address.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Address &address)
{
    argument.beginStructure();
    argument >> address.family >> address.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const Domain &domain)
{
    argument.beginStructure();
    argument << domain.name << domain.routeOnly;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Domain &domain)
{
    argument.beginStructure();
    argument >> domain.name >> domain.routeOnly;
    argument.endStructure();
    return argument;
}

} // namespace duvuzero::resolved

Q_DECLARE_METATYPE(duvuzero::resolved::Address)
Q_DECLARE_METATYPE(duvuzero::resolved::Domain)

namespace duvuzero {

namespace {

using namespace resolved;

const QString resolvedName = QStringLiteral("org.freedesktop.resolve1");
const QString resolvedPath = QStringLiteral("/org/freedesktop/resolve1");
const QString managerInterface = QStringLiteral("org.freedesktop.resolve1.Manager");
constexpr int callLimitMs = 10000;
constexpr int pingLimitMs = 3000;

void registerResolvedTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Address>();
        qDBusRegisterMetaType<QList<Address>>();
        qDBusRegisterMetaType<Domain>();
        qDBusRegisterMetaType<QList<Domain>>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusMessage managerCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(resolvedName, resolvedPath, managerInterface, method);
    call.setArguments(arguments);
    return call;
}

std::optional<Address> addressOf(const std::string &text)
{
    unsigned char bytes[16];
    if (::inet_pton(AF_INET, text.c_str(), bytes) == 1)
        return Address{AF_INET, QByteArray(reinterpret_cast<const char *>(bytes), 4)};
    if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1)
        return Address{AF_INET6, QByteArray(reinterpret_cast<const char *>(bytes), 16)};
    return std::nullopt;
}

} // namespace

QCoro::Task<bool> ResolvedLink::available()
{
    const QDBusMessage ping = QDBusMessage::createMethodCall(resolvedName, resolvedPath,
                                                             QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
    const QDBusPendingCall pending = m_bus.asyncCall(ping, pingLimitMs);
    co_await m_lifetime.guard(answered(pending));
    co_return !pending.isError();
}

QCoro::Task<QString> ResolvedLink::apply(int interfaceIndex, dnshook::DnsOptions options)
{
    registerResolvedTypes();
    QList<Address> addresses;
    for (const std::string &server : options.servers) {
        if (const std::optional<Address> address = addressOf(server))
            addresses.append(*address);
    }
    QList<Domain> domains;
    for (const auto *list : {&options.domains, &options.searchDomains}) {
        for (const std::string &domain : *list)
            domains.append(Domain{QString::fromStdString(domain), false});
    }
    const QList<QPair<QString, QVariantList>> calls{
        {QStringLiteral("SetLinkDNS"), {interfaceIndex, QVariant::fromValue(addresses)}},
        {QStringLiteral("SetLinkDomains"), {interfaceIndex, QVariant::fromValue(domains)}},
        // The tunnel's resolvers answer every query no other link's domain
        // claims, so names do not leak to the local network's resolvers.
        {QStringLiteral("SetLinkDefaultRoute"), {interfaceIndex, true}},
    };
    for (const auto &[method, arguments] : calls) {
        const QDBusPendingCall pending = m_bus.asyncCall(managerCall(method, arguments), callLimitMs);
        co_await m_lifetime.guard(answered(pending));
        // Resolved before version 240 has no SetLinkDefaultRoute.
        const bool missingMethod = pending.error().type() == QDBusError::UnknownMethod;
        if (pending.isError() && !(method == QLatin1String("SetLinkDefaultRoute") && missingMethod))
            co_return QStringLiteral("systemd-resolved refused %1: %2").arg(method, pending.error().message());
    }
    co_return QString();
}

void ResolvedLink::revert(int interfaceIndex)
{
    m_bus.send(managerCall(QStringLiteral("RevertLink"), {interfaceIndex}));
}

} // namespace duvuzero
