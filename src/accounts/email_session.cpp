// The e-mail account: sign-in, linking the guest account to it, and its refresh.
#include "accounts/account_panel.h"
#include "accounts/guest_auth_login_provider.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "core/screen_stack.h"
#include "core/settings.h"
#include "panel/api_services.h"
#include "panel/record_fields.h"
#include "platform/host_name.h"

namespace duvuzero {

using namespace accountPanel;

namespace {

// A member as the log shows it: text as it stands, anything else as panel error text.
QString loggedMember(const Json &body, std::string_view key)
{
    if (const auto text = textAt(body, key))
        return *text;
    // member() answers null for an absent key; it becomes JSON null here, so an absent member and
    // one that is null read the same in the log.
    const Json *value = member(body, key);
    return ApiServices::panelErrorText(value ? *value : Json(nullptr));
}

} // namespace

// Signs in with the two shared inputs, stores the account, links the guest account to it and then
// reloads the catalogue and the user record. The refusal, success and error paths each clear
// m_isLoading, and a std::exception ends in the log instead of reaching the caller.
QCoro::Task<> GuestAuthLoginProvider::login(ViewRef view)
{
    m_isLoading = true;
    notifyListeners();
    try {
        const QString deviceId = getDeviceId();
        OneShotRequest request = panelRequest(
            "POST", QStringLiteral("login"), {{acceptHeader, acceptJson()}},
            FormFields{{QStringLiteral("email"), m_emailField},
                       {QStringLiteral("password"), m_passwordField},
                       {QStringLiteral("device_id"), deviceId},
                       {QStringLiteral("device_fingerprint"), deviceId},
                       {QStringLiteral("platform"), Settings::instance().platformName},
                       {QStringLiteral("device_name"), hostName()}});
        const HttpResponse response = co_await m_lifetime.guard(sendOneShot(std::move(request)));
        const Json body = decodeJsonBody(response);

        // The body decides, not the HTTP status: "status" has to be JSON true, so a missing
        // member, 1 or "true" all count as a refused sign-in.
        if (!isTrue(body, "status")) {
            m_isLoading = false;
            notifyListeners();
            const std::optional<QString> message = textAt(body, "message");
            if (!message) {
                debugLog(QStringLiteral("Login error: the answer has no \"message\" text"));
                co_return;
            }
            customSnackbar().showCustomSnackBar(view, barIcons::warning, QStringLiteral("Error"), *message,
                                                barColors::red);
            debugLog(QStringLiteral("Error: %1").arg(*message));
            co_return;
        }

        notifyListeners();
        Preferences &preferences = Preferences::instance();
        // This refers into body, which lives in the coroutine frame, so it stays valid across the
        // waits below until its last use for app_account_token.
        const Json &user = requireObject(body, "user", "\"user\"");
        preferences.setString(QStringLiteral("user"), storableUser(user));
        preferences.setString(QStringLiteral("password"), m_passwordField);
        preferences.setString(QStringLiteral("token"), requireText(body, "access_token", "\"access_token\""));
        preferences.setBool(QStringLiteral("isLoggedIn"), true);
        preferences.setString(QStringLiteral("name"), requireText(user, "slug", "\"user\" -> \"slug\""));

        const QString accessToken = preferences.getString(QStringLiteral("token")).value_or(QString());
        // This has to run while the preferences still hold the guest's "email" and
        // "app_account_token", which createLink() reads and sends. Moved below the next step, it
        // would send the signed-in account's own token as the guest's. createLink() catches its
        // errors, so a failed link does not stop the sign-in.
        co_await m_lifetime.guard(createLink(accessToken, view));

        if (const auto appAccountToken = textAt(user, "app_account_token"); appAccountToken && !appAccountToken->isEmpty())
            preferences.setString(QStringLiteral("app_account_token"), *appAccountToken);

        // Flipped before the refreshes, because AccountStateAdapter answers isGuest() and
        // accountEmail() from this flag.
        m_isGuest = false;
        m_isLoading = false;
        preferences.setBool(QStringLiteral("isGuest"), false);

        co_await m_lifetime.guard(refreshCatalogue());
        // Relies on the "token" stored above and fills m_users, which this method does not set
        // itself.
        co_await m_lifetime.guard(getUser());

        // A failed sign-in keeps the typed text, since only this path clears it. Clearing the
        // members directly instead of through the setters makes do with one signal for both.
        m_emailField.clear();
        m_passwordField.clear();
        notifyListeners();

        // The user may have left the screen during the waits; then the navigation is skipped,
        // while the bar below is still requested.
        if (view.isOnScreen())
            appNavigatorKey().push(QStringLiteral("BottomNavBar"));
        debugLog(QStringLiteral("Login successful"));
        customSnackbar().showCustomSnackBar(view, barIcons::success, QStringLiteral("Login successful"),
                                            QStringLiteral("success"), barColors::green);
    } catch (const std::exception &error) {
        m_isLoading = false;
        notifyListeners();
        debugLog(QStringLiteral("Login error: %1").arg(describe(error)));
    }
}

// Tells the panel which guest account belongs to the signed-in one: the stored guest values go in
// the body, the new account's token in the header. Both parameters are taken by value, so the
// coroutine owns them across its waits.
QCoro::Task<> GuestAuthLoginProvider::createLink(QString accessToken, ViewRef view)
{
    try {
        const Preferences &preferences = Preferences::instance();
        Json link = Json::object();
        link["guest_email"] = toStdString(preferences.getString(QStringLiteral("email")).value_or(QString()));
        link["guest_app_account_token"]
            = toStdString(preferences.getString(QStringLiteral("app_account_token")).value_or(QString()));

        OneShotRequest request = panelRequest(
            "POST", QStringLiteral("account/link"),
            {{acceptHeader, acceptJson()},
             {contentTypeHeader, acceptJson()},
             {appKeyHeader, appKey()},
             {authorizationHeader, bearer(accessToken)}},
            QByteArray::fromStdString(link.dump()));
        const HttpResponse response = co_await m_lifetime.guard(sendOneShot(std::move(request)));
        debugLog(QStringLiteral("Response from createLink: %1").arg(response.status));
        const Json body = decodeJsonBody(response);

        // Here the HTTP status alone decides; a "status" member in the body is not read.
        if (response.status == 200) {
            debugLog(QStringLiteral("Guest account linked successfully"));
            customSnackbar().showCustomSnackBar(view, barIcons::successOutline, QStringLiteral("Success"),
                                                QStringLiteral("Guest account linked successfully"),
                                                barColors::green);
            co_return;
        }
        const Json *errors = member(body, "errors");
        const QString text = errors ? ApiServices::panelErrorText(*errors) : loggedMember(body, "message");
        debugLog(QStringLiteral("Linking guest account failed: %1").arg(text));
    } catch (const std::exception &error) {
        QStringList secrets{accessToken};
        debugLog(QStringLiteral("Error in createLink: %1").arg(accountPanel::redacted(describe(error), secrets)));
    }
}

// Refreshes the stored user and m_users with the saved token. It emits no signal; login() does
// that after waiting for it.
QCoro::Task<> GuestAuthLoginProvider::getUser()
{
    debugLog(QStringLiteral("user function called"));
    const std::optional<QString> token = Preferences::instance().getString(QStringLiteral("token"));
    if (!token)
        co_return;
    try {
        OneShotRequest request = panelRequest(
            "GET", QStringLiteral("user"),
            {{contentTypeHeader, acceptJson()}, {acceptHeader, acceptJson()}, {authorizationHeader, bearer(*token)}});
        const HttpResponse response = co_await m_lifetime.guard(sendOneShot(std::move(request)));
        debugLog(QStringLiteral("User Response status code: %1").arg(response.status));
        const Json body = decodeJsonBody(response);

        // Refused only when both signs are bad: a 200 without "status": true goes on, and
        // requireObject() below still insists on "user".
        if (!isTrue(body, "status") && response.status != 200) {
            debugLog(QStringLiteral("Error: %1").arg(loggedMember(body, "message")));
            co_return;
        }
        const Json &user = requireObject(body, "user", "\"user\"");
        // Assigning a whole new list keeps it at one record at most, the one accountEmail() takes
        // from the front.
        m_users = {UserModel::fromJson(user)};

        Preferences &preferences = Preferences::instance();
        preferences.setString(QStringLiteral("user"), storableUser(user));
        if (const auto appAccountToken = textAt(user, "app_account_token"); appAccountToken && !appAccountToken->isEmpty())
            preferences.setString(QStringLiteral("app_account_token"), *appAccountToken);
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Get user error: %1").arg(describe(error)));
    }
}

} // namespace duvuzero
