/*
 * Counts how long the connection has lasted and turns it into display text. The start() call seeds
 * the count from the stored connect time, and a one-second periodic Timer then adds to it. Flag
 * changes after that restart or stop the ticker, and changed() tells bindings to read text()
 * again.
 */
#include "views/home/connection_timer.h"

#include "connection/connect_time.h"
#include "core/debug_log.h"
#include "core/preferences.h"

namespace duvuzero {

using namespace std::chrono;

ConnectionTimer::ConnectionTimer(QObject *parent) : QObject(parent) {}

ConnectionTimer::~ConnectionTimer() = default;

void ConnectionTimer::start()
{
    if (m_ready)
        return;
    const std::optional<QString> stored = Preferences::instance().getString(QStringLiteral("connectTime"));
    debugLog(QStringLiteral("ConnectionTimer: connectTime = %1").arg(stored.value_or(QStringLiteral("null"))));
    m_elapsed = seconds{0};
    if (stored)
        m_elapsed = connectedFor(*stored, Clock::instance().now()).value_or(seconds{0});
    m_ready = true;
    if (m_connected)
        startTicker();
    emit changed();
}

void ConnectionTimer::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    // Before start() only the flag is kept, so binding it during creation cannot wipe the count
    // that start() is about to read.
    if (m_ready) {
        m_ticker.reset();
        if (connected) {
            // Connected while shown: count this connection from zero.
            m_elapsed = seconds{0};
            startTicker();
        }
    }
    emit changed();
}

void ConnectionTimer::startTicker()
{
    m_ticker = std::make_unique<Timer>(Clock::instance(), Millis(1000), Timer::Kind::Periodic, [this] {
        m_elapsed += seconds{1};
        emit changed();
    });
}

QString ConnectionTimer::format(seconds elapsed)
{
    const long long total = elapsed.count();
    // 3725 seconds give "01:02:05". The width 2 is a minimum, so 100 hours print as "100:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600, 2, 10, QLatin1Char('0'))
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString ConnectionTimer::text() const
{
    if (!m_ready)
        return QStringLiteral("--:--:--");
    return m_connected ? format(m_elapsed) : QStringLiteral("00:00:00");
}

} // namespace duvuzero
