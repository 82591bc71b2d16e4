#include "app/first_run.h"

#include "app/vpn_state_file.h"
#include "core/async.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "core/screen_stack.h"

namespace duvuzero {

namespace {
const QString tokenKey = QStringLiteral("app_account_token");
const QString consentKey = QStringLiteral("user_consent_accepted");
} // namespace

FirstRun::FirstRun(GuestAuthLoginProvider &auth, Initializer initializer, QObject *parent)
    : QObject(parent), m_auth(auth), m_initializer(std::move(initializer))
{
}

QString FirstRun::screenAfterConsent(const QString &token)
{
    return token.isEmpty() ? screens::onboarding : screens::mainFrame;
}

QCoro::Task<> FirstRun::checkFirstTime(ViewRef splash)
{
    // The routing uses what was stored before the initialisation ran.
    Preferences &preferences = Preferences::instance();
    const QString token = preferences.getString(tokenKey).value_or(QString());
    const bool accepted = preferences.getBool(consentKey).value_or(false);

    QString failure;
    try {
        // A frame that went meanwhile (a test's, or the program quitting)
        // neither routes nor reports.
        if (!co_await m_lifetime.guard(withTimeout(m_initializer(splash), initLimit)))
            failure = QStringLiteral("Start-up took too long");
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        debugLog(QStringLiteral("checkFirstTime: initialisation failed: %1").arg(failure));
        // Shown over the frame, not the splash: the bar stays while the
        // splash gives way to the next screen.
        customSnackbar().showCustomSnackBar(ViewRef(&appNavigatorKey()), barIcons::error,
                                            QStringLiteral("Start-up Problem"),
                                            QStringLiteral("Some services could not be reached. Please try again later."),
                                            barColors::red);
    }

    VpnStateFile::instance();

    if (accepted) {
        if (splash.isOnScreen())
            appNavigatorKey().replace(screenAfterConsent(token));
    } else {
        appNavigatorKey().replace(screens::consent);
    }
}

void FirstRun::startCheck(QObject *splash)
{
    detach(checkFirstTime(ViewRef(splash)), QStringLiteral("checkFirstTime"));
}

void FirstRun::acceptConsent(QObject *consentScreen)
{
    Preferences &preferences = Preferences::instance();
    preferences.setBool(consentKey, true);
    const QString token = preferences.getString(tokenKey).value_or(QString());
    if (ViewRef(consentScreen).isOnScreen())
        appNavigatorKey().replace(screenAfterConsent(token));
}

int FirstRun::forward(int page, QObject *onboarding)
{
    if (page < lastPage)
        return page + 1;
    startGuestLogin(onboarding);
    return lastPage;
}

void FirstRun::skip(QObject *onboarding)
{
    startGuestLogin(onboarding);
}

void FirstRun::startGuestLogin(QObject *onboarding)
{
    // A second tap while the login runs would create a second guest account.
    if (m_auth.isLoading())
        return;
    detach(m_auth.guestlogin(ViewRef(onboarding)), QStringLiteral("guestlogin"));
}

} // namespace duvuzero
