// VpnProvider: what happens when the panel answers 401 for the account this
// installation holds (a panel that lost its accounts, an expired session).
// A guest account is replaced by a new guest account; a signed-in account is
// signed out with a message bar that says the session ended. Either way the
// client never stays half signed in with an empty catalogue.
#include "connection/vpn_provider.h"

#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "core/screen_stack.h"

namespace duvuzero {

namespace {

bool storedText(const QString &key)
{
    return !Preferences::instance().getString(key).value_or(QString()).isEmpty();
}

} // namespace

bool VpnProvider::hasStoredAccount()
{
    return storedText(QStringLiteral("app_account_token")) || storedText(QStringLiteral("token"));
}

QCoro::Task<> VpnProvider::_onAccountRejected()
{
    // The new account's own catalogue request runs inside the renewal: a
    // second 401 there ends with its log line, not with another renewal.
    if (m_renewingAccount) {
        debugLog(QStringLiteral("Account rejected again while it is being renewed; leaving it"));
        co_return;
    }
    // Neither flow below fails towards its caller, so the flag is cleared on
    // every way out that leaves the controller in place.
    m_renewingAccount = true;
    if (storedText(QStringLiteral("token"))) {
        debugLog(QStringLiteral("The panel no longer accepts the signed-in account: signing out"));
        co_await m_lifetime.guard(signOut(ViewRef()));
        m_renewingAccount = false;
        // Shown over the frame: it stays while the screens change under it.
        customSnackbar().showCustomSnackBar(ViewRef(&appNavigatorKey()), barIcons::warning,
                                            QStringLiteral("Session Ended"),
                                            QStringLiteral("Your session has ended. Please sign in again."),
                                            barColors::orange);
        co_return;
    }
    if (!m_account) {
        debugLog(QStringLiteral("The panel no longer knows the guest account; no account state to renew it"));
        m_renewingAccount = false;
        co_return;
    }
    debugLog(QStringLiteral("The panel no longer knows the guest account: creating a new guest account"));
    co_await m_lifetime.guard(m_account->renewGuestAccount());
    m_renewingAccount = false;
}

} // namespace duvuzero
