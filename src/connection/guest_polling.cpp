// VpnProvider: the refresh of a guest account, at start-up and every 10 s.
#include "connection/vpn_provider.h"

#include "core/async.h"
#include "core/debug_log.h"

namespace duvuzero {

namespace {
constexpr Millis guestPollingInterval{10000};
} // namespace

QCoro::Task<> VpnProvider::getTheGuestUser(ViewRef)
{
    if (m_account)
        co_await m_lifetime.guard(m_account->getGuestUser());
}

void VpnProvider::startGuestUserPolling(ViewRef view)
{
    if (!m_account || !m_account->isGuest()) {
        debugLog(QStringLiteral("⏸️ Not starting guest polling - user is not a guest"));
        return;
    }
    authProvider = m_account;
    guestPollingTimer.reset();
    debugLog(QStringLiteral("🔄 Starting guest user polling (every 10 seconds)"));
    detach(getTheGuestUser(view), QStringLiteral("getTheGuestUser"));
    // Goes on for the life of the controller, also once the account is no
    // longer a guest.
    guestPollingTimer = std::make_unique<Timer>(Clock::instance(), guestPollingInterval, Timer::Kind::Periodic, [this] {
        debugLog(QStringLiteral("🔄 Polling guest user data..."));
        detach(_pollGuestUserData(), QStringLiteral("_pollGuestUserData"));
    });
}

QCoro::Task<> VpnProvider::_pollGuestUserData()
{
    if (!authProvider) {
        debugLog(QStringLiteral("⚠️ Auth provider not available for polling"));
        co_return;
    }
    try {
        co_await m_lifetime.guard(authProvider->getGuestUser());
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("❌ Error polling guest user: %1").arg(QString::fromUtf8(error.what())));
    }
}

} // namespace duvuzero
