#pragma once
// A tunnel device's DNS through systemd-resolved's D-Bus API on the system
// bus (org.freedesktop.resolve1): its resolvers, its domains, and that it
// takes the queries of no other link's domain (the default route). Undone
// with RevertLink, and by resolved itself when the device goes away.
#include "core/lifetime.h"
#include "dns_options.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

namespace duvuzero {

class ResolvedLink {
public:
    explicit ResolvedLink(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    // Whether resolved answers on the bus (a ping, bounded).
    QCoro::Task<bool> available();
    // Sets the link's resolvers and domains; the error text, or empty.
    QCoro::Task<QString> apply(int interfaceIndex, dnshook::DnsOptions options);
    // Asks resolved to forget what was set for the link; no answer awaited
    // (at a tunnel's end the device is usually gone already).
    void revert(int interfaceIndex);

private:
    QDBusConnection m_bus;
    Lifetime m_lifetime;
};

} // namespace duvuzero
