// The generated guest account: its creation on first start and its refresh.
#include "accounts/account_panel.h"
#include "accounts/guest_auth_login_provider.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "core/screen_stack.h"
#include "panel/api_services.h"
#include "panel/record_fields.h"


namespace duvuzero {

using namespace accountPanel;

// Creates a guest account under a random address and makes it the current one.
// AccountStateAdapter::renewGuestAccount() runs it too, with an empty ViewRef, so it can replace
// an account when no screen asked for it.
QCoro::Task<> GuestAuthLoginProvider::guestlogin(ViewRef view)
{
    debugLog(QStringLiteral("Guest login started"));
    m_isLoading = true;
    notifyListeners();
    try {
        const QString email = generateRandomEmail();
        const QString password = generateRandomPassword();

        // The password stays on this computer: the panel gets the address only.
        OneShotRequest request = panelRequest(
            "POST", QStringLiteral("guest/user/create"),
            {{acceptHeader, acceptJson()}, {appKeyHeader, appKey()}},
            FormFields{{QStringLiteral("email"), email}});
        const HttpResponse response = co_await m_lifetime.guard(sendOneShot(std::move(request)));
        debugLog(QStringLiteral("Guest login response is %1").arg(response.status));
        const Json body = decodeJsonBody(response);

        // Only 201 counts, so even a 200 ends here. Nothing has been stored yet, and the
        // preferences keep the earlier account.
        if (response.status != 201) {
            debugLog(QStringLiteral("Guest login failed"));
            m_isLoading = false;
            notifyListeners();
            co_return;
        }

        Preferences &preferences = Preferences::instance();
        preferences.setString(QStringLiteral("email"), email);
        preferences.setString(QStringLiteral("password"), password);
        preferences.setString(QStringLiteral("name"), email);
        const Json &user = requireObject(body, "user", "\"user\"");
        // getGuestUser() puts this token in its path and createLink() sends it later to link the
        // account, so the flow does not go on without it.
        preferences.setString(QStringLiteral("app_account_token"),
                              requireText(user, "app_account_token", "\"user\" -> \"app_account_token\""));

        // m_isLoading stays true through this wait; the signal that ends it comes after the
        // catalogue has been asked for.
        co_await m_lifetime.guard(refreshCatalogue());

        m_isLoading = false;
        m_isGuest = true;
        preferences.setBool(QStringLiteral("isGuest"), true);
        notifyListeners();

        if (view.isOnScreen())
            appNavigatorKey().replace(QStringLiteral("BottomNavBar"));

        // Comes last because it needs the token stored above, and the next screen does not wait
        // for it. It handles its own errors, so a failed fetch leaves the guest login standing.
        co_await m_lifetime.guard(getGuestUser());
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Guest login error: %1").arg(describe(error)));
        m_isLoading = false;
        notifyListeners();
    }
}

QCoro::Task<> GuestAuthLoginProvider::getGuestUser()
{
    const QString appAccountToken
        = Preferences::instance().getString(QStringLiteral("app_account_token")).value_or(QString());
    // No token means no guest account to ask about, so no request is made.
    if (appAccountToken.isEmpty())
        co_return;
    try {
        // The token is outside input in a path: it travels as one encoded segment.
        OneShotRequest request = panelRequest(
            "GET", QStringLiteral("guest/user/") + ApiServices::encoded(appAccountToken),
            {{acceptHeader, acceptJson()}, {contentTypeHeader, acceptJson()}, {appKeyHeader, appKey()}});
        const HttpResponse response = co_await m_lifetime.guard(sendOneShot(std::move(request)));
        debugLog(QStringLiteral("Get guest user status %1").arg(response.status));
        const Json body = decodeJsonBody(response);

        // Any other status keeps the stored address and the m_guestUser of an earlier fetch.
        if (response.status != 200) {
            debugLog(QStringLiteral("Fetching guest user failed"));
            co_return;
        }
        debugLog(QStringLiteral("Guest user fetched successfully"));
        const Json &user = requireObject(body, "user", "\"user\"");
        // The panel's address replaces the generated one. requireText() runs before the write, so
        // an answer without it changes nothing here.
        Preferences::instance().setString(QStringLiteral("email"),
                                          requireText(user, "email", "\"user\" -> \"email\""));
        // m_isGuest begins false in a new process; a successful fetch turns it on without writing
        // the stored "isGuest".
        m_isGuest = true;
        m_guestUser = GuestUser::fromJson(user);
        notifyListeners();
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Get guest user error: %1").arg(describe(error)));
    }
}

} // namespace duvuzero
