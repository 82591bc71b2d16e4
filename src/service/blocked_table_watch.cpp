// The kill switch's table, watched while the tunnel is blocked.
#include "service/blocked_table_watch.h"

#include "service/kill_switch_rules.h"

namespace duvuzero {

BlockedTableWatch::BlockedTableWatch(const Firewall &firewall, std::function<void(const QString &)> report)
    : m_firewall(firewall)
    , m_report(std::move(report))
{
}

BlockedTableWatch::~BlockedTableWatch() = default;

void BlockedTableWatch::installed(const QString &ruleset)
{
    m_ruleset = ruleset;
    m_listed = m_firewall.listing();
    m_failing = false;
}

void BlockedTableWatch::adopt()
{
    m_listed = m_firewall.listing();
    // nft lists a table in the form it reads.
    m_ruleset = m_listed ? killSwitchRemoval() + QString::fromUtf8(*m_listed) : QString();
    m_failing = false;
}

void BlockedTableWatch::forget()
{
    stop();
    m_ruleset.clear();
    m_listed.reset();
}

void BlockedTableWatch::start()
{
    if (m_timer)
        return;
    m_timer = std::make_unique<Timer>(Clock::instance(), interval, Timer::Kind::Periodic, [this] { check(); });
    check();
}

void BlockedTableWatch::stop()
{
    m_timer.reset();
}

void BlockedTableWatch::check()
{
    if (!m_timer || !m_listed || m_ruleset.isEmpty())
        return;
    const std::optional<QByteArray> now = m_firewall.listing();
    if (now == m_listed)
        return;
    const QString what = now ? QStringLiteral("changed") : QStringLiteral("gone");
    if (const QString failure = m_firewall.install(m_ruleset); !failure.isEmpty()) {
        // Told once, not at every check, until it succeeds again.
        if (!std::exchange(m_failing, true))
            m_report(QStringLiteral("the kill switch's rules are %1 while the tunnel is blocked, and cannot be put "
                                    "back: %2")
                         .arg(what, failure));
        return;
    }
    m_failing = false;
    // The reference stays the listing taken at the install: nft lists the
    // same table the same way each time, and a listing taken now could
    // already hold a change made right after the table went back in.
    m_report(QStringLiteral("the kill switch's rules were %1 while the tunnel is blocked; the service put them back")
                 .arg(what));
}

} // namespace duvuzero
