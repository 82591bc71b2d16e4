#pragma once
// The way from the splash screen to the main frame: the start-up check that
// waits for the controller's initialisation and routes by the stored consent
// flag and account token, the consent screen's accept, and the onboarding
// screen's forward button and "Skip", which end in the guest login.
#include "accounts/guest_auth_login_provider.h"
#include "core/clock.h"
#include "core/lifetime.h"
#include "core/view_ref.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

namespace duvuzero {

namespace screens {
inline const QString consent = QStringLiteral("UserConsentScreen");
inline const QString onboarding = QStringLiteral("OnboardingScreenWithLoader");
inline const QString mainFrame = QStringLiteral("BottomNavBar");
} // namespace screens

class FirstRun : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The controller's initialisation, handed the splash screen.
    using Initializer = std::function<QCoro::Task<>(ViewRef splash)>;

    // The splash never waits longer than this for the initialisation.
    static constexpr Millis initLimit{60000};
    static constexpr int lastPage = 2;

    FirstRun(GuestAuthLoginProvider &auth, Initializer initializer, QObject *parent = nullptr);
    // QML's instance: the frame's own object, installed on the engine that
    // asks (app/qml_singletons.cpp).
    static FirstRun *create(QQmlEngine *engine, QJSEngine *);

    // The start-up check: token and consent read first, then the
    // initialisation awaited, then the splash replaced. A failed or endless
    // initialisation still routes, with the failure shown over the frame.
    QCoro::Task<> checkFirstTime(ViewRef splash);
    Q_INVOKABLE void startCheck(QObject *splash);

    // "Accept & Continue": stores the consent and routes by the token.
    Q_INVOKABLE void acceptConsent(QObject *consentScreen);

    // The forward button on `page`: the page to show next, or the same page
    // when it was the last and the guest login started.
    Q_INVOKABLE int forward(int page, QObject *onboarding);
    Q_INVOKABLE void skip(QObject *onboarding);

    // The screen that follows consent: the main frame with an account token,
    // onboarding without one.
    static QString screenAfterConsent(const QString &token);

private:
    void startGuestLogin(QObject *onboarding);

    GuestAuthLoginProvider &m_auth;
    Initializer m_initializer;
    Lifetime m_lifetime; // last: marks the object gone before its members go
};

} // namespace duvuzero
