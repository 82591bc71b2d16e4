#pragma once
// While the tunnel is blocked (its program ended with the kill switch on)
// the kill switch's table is all that keeps traffic in, and the tunnel
// user, who has CAP_NET_ADMIN, can delete or change it. The watch compares
// the table as nft lists it with the listing taken right after the service
// put it in; at each check, and every `interval` while it is active, a
// table gone or changed is put back whole and the service says so.
#include "core/clock.h"
#include "service/firewall.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace duvuzero {

class BlockedTableWatch {
public:
    static constexpr Millis interval{3000};

    // `report` gets a line for each table put back, or for a failure to.
    BlockedTableWatch(const Firewall &firewall, std::function<void(const QString &)> report);
    ~BlockedTableWatch();

    // The service has just put the table in with `ruleset`.
    void installed(const QString &ruleset);
    // The table found in at the service's start is taken as it is, and
    // put back as it is listed now.
    void adopt();
    // The table is out: nothing to compare with any more.
    void forget();

    // Checks now and every interval, until stop().
    void start();
    void stop();
    bool active() const { return m_timer != nullptr; }

    // Compares the table with its listing and puts it back when it differs.
    void check();

private:
    const Firewall &m_firewall;
    std::function<void(const QString &)> m_report;
    QString m_ruleset;
    std::optional<QByteArray> m_listed;
    bool m_failing = false;
    std::unique_ptr<Timer> m_timer;
};

} // namespace duvuzero
