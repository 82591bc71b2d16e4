// Creating an e-mail account and asking for a password-reset e-mail.
#include "accounts/account_panel.h"
#include "accounts/guest_auth_login_provider.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "core/screen_stack.h"
#include "panel/api_services.h"

namespace duvuzero {

using namespace accountPanel;

// Registers the three shared inputs with the panel and sends the user on to the sign-in screen.
// After a refusal the inputs keep their text, since only the success path empties them.
QCoro::Task<> GuestAuthLoginProvider::signup(ViewRef view)
{
    m_isLoading = true;
    notifyListeners();
    try {
        OneShotRequest request = panelRequest(
            "POST", QStringLiteral("signup"), {{acceptHeader, acceptJson()}},
            FormFields{{QStringLiteral("name"), m_nameField},
                       {QStringLiteral("email"), m_emailField},
                       {QStringLiteral("password"), m_passwordField}});
        const HttpResponse response = co_await m_lifetime.guard(sendOneShot(std::move(request)));
        // The status only: the answer repeats what was typed.
        debugLog(QStringLiteral("Response %1").arg(response.status));
        const Json body = decodeJsonBody(response);

        // "status" must be JSON true; the HTTP status goes to the log and decides nothing.
        if (!isTrue(body, "status")) {
            m_isLoading = false;
            notifyListeners();
            // The first of these present wins: a body with both "errors" and "message" shows the
            // errors, and a body with neither passes JSON null. So a refusal here brings up a bar
            // in each case, where login() needs a message text.
            const Json *errors = member(body, "errors");
            const Json *message = member(body, "message");
            const QString text = ApiServices::panelErrorText(errors ? *errors : message ? *message : Json(nullptr));
            debugLog(QStringLiteral("Error: %1").arg(text));
            customSnackbar().showCustomSnackBar(view, barIcons::warning, QStringLiteral("Error"), text,
                                                barColors::red);
            co_return;
        }

        // The setters below signal for themselves when their text changes, so this signal only has
        // to announce the end of loading.
        m_isLoading = false;
        notifyListeners();
        // Signing up is not signing in: no token and no password is kept.
        setEmailField(QString());
        setPasswordField(QString());
        setNameField(QString());
        m_isGuest = false;
        Preferences::instance().setBool(QStringLiteral("isGuest"), false);

        // Skipped when the user has left the screen during the request; the inputs and the guest
        // flag are reset either way.
        if (view.isOnScreen())
            appNavigatorKey().push(QStringLiteral("SignInScreen"));
        debugLog(QStringLiteral("Signup successful"));
        customSnackbar().showCustomSnackBar(view, barIcons::success, QStringLiteral("Signup successful"),
                                            QStringLiteral("success"), barColors::green);
    } catch (const std::exception &error) {
        m_isLoading = false;
        notifyListeners();
        debugLog(QStringLiteral("Signup error: %1").arg(describe(error)));
    }
}

// Asks the panel to send the reset e-mail and stays on the same screen. Success, refusal and a
// caught exception each end with a bar, so the user learns how it went.
QCoro::Task<> GuestAuthLoginProvider::forgotPassword(ViewRef view)
{
    m_isLoading = true;
    notifyListeners();
    debugLog(QStringLiteral("Sending password reset request for email: %1").arg(m_emailField));
    try {
        OneShotRequest request = panelRequest("POST", QStringLiteral("forgot-password"), {{acceptHeader, acceptJson()}},
                         FormFields{{QStringLiteral("email"), m_emailField}});
        const HttpResponse response = co_await m_lifetime.guard(sendOneShot(std::move(request)));
        const Json body = decodeJsonBody(response);

        if (isTrue(body, "status")) {
            m_isLoading = false;
            notifyListeners();
            // Goes through the setter, which signals again so that the shown input empties too. A
            // refusal leaves the address in place for another try.
            setEmailField(QString());
            debugLog(QStringLiteral("Password reset link sent to your email"));
            customSnackbar().showCustomSnackBar(view, barIcons::success, QStringLiteral("Success"),
                                                QStringLiteral("Password reset link sent to your email"),
                                                barColors::green);
            co_return;
        }
        // An answer without this text throws AnswerError naming the member; the catch below then
        // clears the loading flag and shows the error's text.
        const QString message = requireText(body, "message", "The panel's answer: \"message\"");
        m_isLoading = false;
        notifyListeners();
        customSnackbar().showCustomSnackBar(view, barIcons::warning, QStringLiteral("Error"), message,
                                            barColors::red);
        debugLog(QStringLiteral("Error: %1").arg(message));
    } catch (const std::exception &error) {
        m_isLoading = false;
        notifyListeners();
        // The text goes on screen as well as into the log, so it is redacted once and used for
        // both.
        const QString description = describe(error);
        debugLog(QStringLiteral("Password reset error: %1").arg(description));
        customSnackbar().showCustomSnackBar(view, barIcons::warning, QStringLiteral("Error"), description,
                                            barColors::red);
    }
}

} // namespace duvuzero
