#pragma once
// The program on the real QML offscreen against the development panel, for
// the settings, account and sign-in screens: a returning guest or a
// signed-in demo account, straight to the main frame; items found by
// objectName, tabs opened, keys typed, screenshots saved.
#include "app/start_up.h"
#include "core/message_bar.h"
#include "panel/api_services.h"
#include "support/panel_fixture.h"
#include "local_pictures.h"
#include "screen_waits.h"
#include "support/network_idle.h"
#include "ui_support.h"

#include <QAccessible>
#include <QTest>

namespace duvuzero::testing {

// The name a screen reader announces for `item`.
inline QString accessibleName(QQuickItem *item)
{
    QAccessible::setActive(true);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

class AccountUiHarness {
public:
    enum class Who { Guest, SignedIn };

    std::unique_ptr<PanelFixture> world;
    std::unique_ptr<AppFrame> frame;

    // `prepare` runs on the panel and the store before the program starts.
    QQuickWindow *start(Who who, bool dark = false, const std::function<void(PanelFixture &)> &prepare = {})
    {
        world = std::make_unique<PanelFixture>();
        keepPicturesLocal(world->panel);
        ApiServices::resetFetchSpacing();
        world->preferences->setBool(QStringLiteral("user_consent_accepted"), true);
        if (who == Who::Guest)
            world->signInAsGuest();
        else
            signInAs(devpanel::PanelState::demoEmail);
        if (dark)
            world->preferences->setBool(QStringLiteral("darkMode"), true);
        if (prepare)
            prepare(*world);
        frame = startApplication();
        if (!frame->window || !QTest::qWaitForWindowExposed(frame->window))
            return nullptr;
        frame->window->requestActivate();
        if (!QTest::qWaitForWindowActive(frame->window))
            return nullptr;
        return frame->window;
    }

    // The store of an installation signed in to the panel's account `email`.
    void signInAs(const QString &email)
    {
        devpanel::EmailAccount *account = world->panel.state().accountByEmail(email);
        QVERIFY(account);
        world->preferences->setString(QStringLiteral("token"), world->panel.state().issueAccessToken(account->id));
        world->preferences->setString(QStringLiteral("app_account_token"), account->appAccountToken);
        world->preferences->setBool(QStringLiteral("isGuest"), false);
    }

    void stop()
    {
        customSnackbar().hide();
        endOpenRequests(); // before the objects that wait for them go
        frame.reset();
        world.reset();
    }

    QQuickWindow *window() const { return frame->window; }
    QQuickItem *item(const QString &name) const { return findVisible(frame->window, name); }
    QString textOf(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }

    // Waits until the item is shown and no slide runs; the program's own
    // waits run on the manual clock, moved on meanwhile.
    [[nodiscard]] bool waitFor(const QString &objectName)
    {
        return waitForScreen(frame->window, world->clock, objectName);
    }

    // Waits for `condition` while the manual clock moves on.
    [[nodiscard]] bool waitUntil(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor([&] {
            world->clock.advance(std::chrono::milliseconds(100));
            return condition();
        }, 10000);
    }

    // The main frame with the tab `index` shown, its screen `objectName`.
    [[nodiscard]] bool openTab(int index, const QString &objectName)
    {
        if (!waitFor(QStringLiteral("bottomNavBar")))
            return false;
        frame->navProvider->setIndex(index);
        return waitFor(objectName);
    }

    void tapItem(const QString &name)
    {
        QQuickItem *found = item(name);
        QVERIFY2(found, qPrintable(QStringLiteral("no visible %1").arg(name)));
        tap(frame->window, found);
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(frame->window, key, modifiers);
    }

    // Waits for slides, the theme's blend and picture loads to end, then saves the window.
    void shoot(const QString &name) { testing::shoot(*frame, name); }

    // Saves `base`-light.png and `base`-dark.png, and returns to the theme it found.
    void shootBothThemes(const QString &base)
    {
        const bool dark = frame->vpnProvider->darkMode;
        shoot(base + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        frame->vpnProvider->toggleDarkMode();
        shoot(base + (dark ? QStringLiteral("-light.png") : QStringLiteral("-dark.png")));
        switchTheme(*frame);
    }
};

} // namespace duvuzero::testing
