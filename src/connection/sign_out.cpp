// VpnProvider: sign-out and release.
#include "connection/vpn_provider.h"

#include "core/async.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "core/screen_stack.h"

namespace duvuzero {

QCoro::Task<> VpnProvider::signOut(ViewRef)
{
    try {
        Preferences &preferences = Preferences::instance();
        preferences.remove(QStringLiteral("app_account_token"));
        preferences.remove(QStringLiteral("isGuest"));
        if (!preferences.clear())
            throw std::runtime_error("the preferences store could not be cleared");
        autoConnectOn = false;
        // The kill switch went back to off with the store: the service follows.
        detach(syncKillSwitch(), QStringLiteral("syncKillSwitch"));
        // Both back-ends, whatever the protocol: nothing may stay up.
        detach(disconnectSingbox(), QStringLiteral("disconnectSingbox"));
        detach(disconnectOpenVpn(), QStringLiteral("disconnectOpenVpn"));
        notifyListeners();
        appNavigatorKey().replaceAll(QStringLiteral("OnboardingScreenWithLoader"));
        debugLog(QStringLiteral("User Signed Out Successfully"));
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Error signing out: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return;
}

void VpnProvider::startSignOut(QObject *view)
{
    detach(signOut(ViewRef(view)), QStringLiteral("signOut"));
}

void VpnProvider::dispose()
{
    guestPollingTimer.reset();
    m_initialSyncTimer.reset();
    m_disposed = true;
}

} // namespace duvuzero
