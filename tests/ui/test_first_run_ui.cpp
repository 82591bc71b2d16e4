// The first run on the real QML offscreen against the development panel:
// splash, consent, onboarding, guest account, the main frame and Home,
// driven by taps on items found by objectName; screenshots of each screen
// in both themes go to the build folder.
#include "app/deep_link_service.h"
#include "app/start_up.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"
#include "panel/api_services.h"
#include "support/network_idle.h"
#include "support/panel_fixture.h"
#include "support/queued_events.h"
#include "support/singbox_stand_in.h"
#include "local_pictures.h"
#include "screen_waits.h"
#include "ui_support.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

} // namespace

class TestFirstRunUi : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> m_world;
    std::unique_ptr<AppFrame> m_frame;

    QQuickWindow *start(bool returning, bool dark = false, const std::function<void(Preferences &)> &prepare = {})
    {
        m_world = std::make_unique<PanelFixture>();
        keepPicturesLocal(m_world->panel);
        if (returning) {
            m_world->signInAsGuest();
            m_world->preferences->setBool(QStringLiteral("user_consent_accepted"), true);
        }
        if (dark)
            m_world->preferences->setBool(QStringLiteral("darkMode"), true);
        if (prepare)
            prepare(*m_world->preferences);
        return launch();
    }

    // Starts the program in the current world, as a fresh process would.
    QQuickWindow *launch()
    {
        // No fetch spacing carried over from an earlier start.
        ApiServices::resetFetchSpacing();
        m_frame = startApplication();
        if (!m_frame->window || !QTest::qWaitForWindowExposed(m_frame->window))
            return nullptr;
        return m_frame->window;
    }

    // Quits the program and starts it again with the same folders and panel.
    QQuickWindow *restart()
    {
        customSnackbar().hide();
        endOpenRequests();
        m_frame.reset();
        return launch();
    }

    // Processes events with the manual clock moving on until `done` holds.
    [[nodiscard]] bool waitWithClock(const std::function<bool()> &done)
    {
        return SingboxStandIn::waitUntil([&] {
            m_world->clock.advance(100ms);
            return done();
        });
    }

    QQuickItem *item(const QString &name) { return findVisible(m_frame->window, name); }

    [[nodiscard]] bool waitForScreen(const QString &objectName)
    {
        return testing::waitForScreen(m_frame->window, m_world->clock, objectName);
    }
    void shoot(const QString &name) { testing::shoot(*m_frame, name); }

    // `owner` shows the keyboard's focus ring.
    static bool ringShown(QQuickItem *owner)
    {
        QQuickItem *ring = owner ? findItem(owner, QStringLiteral("focusRing")) : nullptr;
        return ring && ring->isVisible();
    }
    void switchTheme() { testing::switchTheme(*m_frame); }

    void scrollIntoView(const QString &flickableName, QQuickItem *target)
    {
        QQuickItem *flickable = item(flickableName);
        QVERIFY(flickable);
        const qreal bottom = flickable->property("contentHeight").toReal() - flickable->height();
        flickable->setProperty("contentY", std::max<qreal>(0, bottom));
        QTRY_VERIFY(sceneRect(target).bottom() <= m_frame->window->height());
    }

private slots:
    void cleanup()
    {
        customSnackbar().hide();
        endOpenRequests(); // before the objects that wait for them go
        m_frame.reset();
        m_world.reset();
    }

    void firstRunWalksFromSplashToHome()
    {
        // sing-box is the stand-in; the program's own assets (fonts) stay in use.
        const QString programAssets = qEnvironmentVariable("DUVUZERO_ASSETS_DIR");
        SingboxStandIn standIn;
        standIn.setVariable("DUVUZERO_ASSETS_DIR", programAssets);
        standIn.placeExecutable();
        QQuickWindow *window = start(false);
        QVERIFY(window);
        LogCapture log;
        QVERIFY(item(QStringLiteral("splashScreen")));

        // Consent: ten points; accept does nothing until the row is tapped.
        QVERIFY(waitForScreen(QStringLiteral("consentScreen")));
        QCOMPARE(textOf(item(QStringLiteral("consentTitle"))), QStringLiteral("User Consent"));
        for (int point = 1; point <= 10; ++point)
            QVERIFY(findItem(window, QStringLiteral("consentPoint%1").arg(point)));
        QVERIFY(!findItem(window, QStringLiteral("consentPoint11")));
        shoot(QStringLiteral("consent-light.png"));
        switchTheme();
        shoot(QStringLiteral("consent-dark.png"));
        switchTheme();

        QQuickItem *row = item(QStringLiteral("agreementRow"));
        QQuickItem *accept = item(QStringLiteral("acceptButton"));
        QVERIFY(row && accept);
        scrollIntoView(QStringLiteral("consentScroller"), accept);
        tap(window, accept);
        runQueuedEvents();
        QVERIFY(item(QStringLiteral("consentScreen")));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("user_consent_accepted")));
        tap(window, row);
        QVERIFY(accept->property("canAccept").toBool());
        tap(window, row);
        QVERIFY(!accept->property("canAccept").toBool());
        tap(window, row);
        shoot(QStringLiteral("consent-agreed.png"));
        // The enabled button is drawn in the brand gradient, cyan at its left.
        const QRectF acceptRect = sceneRect(accept);
        const QColor left = window->grabWindow().pixelColor(QPoint(int(acceptRect.left()) + 12, int(acceptRect.center().y())));
        QVERIFY2(left.blue() > 150 && left.red() < 80, qPrintable(left.name()));
        tap(window, accept);

        // Onboarding: the forward button moves on and fills the ring.
        QVERIFY(waitForScreen(QStringLiteral("onboardingScreen")));
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("user_consent_accepted")), std::optional<bool>(true));
        QQuickItem *ring = item(QStringLiteral("progressRing"));
        QVERIFY(ring);
        QCOMPARE(ring->property("progress").toReal(), 0.0);
        shoot(QStringLiteral("onboarding-1-light.png"));
        tap(window, item(QStringLiteral("forwardButton")));
        QTRY_COMPARE(item(QStringLiteral("onboardingPager"))->property("currentIndex").toInt(), 1);
        QTRY_VERIFY(qAbs(ring->property("progress").toReal() - 2.0 / 3) < 1e-6);
        shoot(QStringLiteral("onboarding-2-light.png"));
        switchTheme();
        shoot(QStringLiteral("onboarding-2-dark.png"));
        switchTheme();
        QVERIFY(m_world->panel.requests().isEmpty() || m_world->panel.requestsTo("POST", QStringLiteral("guest/user/create")).isEmpty());

        // "Skip" creates the guest account and opens Home.
        tap(window, item(QStringLiteral("skipButton")));
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        QCOMPARE(m_world->panel.requestsTo("POST", QStringLiteral("guest/user/create")).size(), 1);
        QVERIFY(!Preferences::instance().getString(QStringLiteral("app_account_token")).value_or(QString()).isEmpty());
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
        QTRY_VERIFY(DeepLinkService::instance().isReady());
        QTRY_VERIFY(!m_frame->vpnProvider->servers.empty());
        QTRY_VERIFY(!item(QStringLiteral("loadingOverlay")));
        QCOMPARE(textOf(item(QStringLiteral("connectLabel"))), QStringLiteral("CONNECT"));
        QCOMPARE(textOf(item(QStringLiteral("connectionTimerText"))), QStringLiteral("00:00:00"));
        QCOMPARE(textOf(item(QStringLiteral("locationName"))), QString(m_frame->vpnProvider->servers.front().name));
        QTRY_VERIFY(item(QStringLiteral("locationGlobe"))); // the picture is not found
        shoot(QStringLiteral("home-light.png"));
        switchTheme();
        shoot(QStringLiteral("home-dark.png"));
        switchTheme();

        // Connect: the tunnel comes up and the timer counts from zero.
        tap(window, item(QStringLiteral("connectButton")));
        QVERIFY(waitWithClock([&] { return textOf(item(QStringLiteral("connectLabel"))) == QLatin1String("CONNECTED"); }));
        QCOMPARE(standIn.running().size(), size_t(1));
        QCOMPARE(textOf(item(QStringLiteral("statusLine"))), QStringLiteral("Secure Connection Active"));
        const QString storedProtocol = Preferences::instance().getString(QStringLiteral("connectedProtocol")).value_or(QString());
        QVERIFY(!storedProtocol.isEmpty());
        const Protocols protocol = m_frame->vpnProvider->protocol;
        const QString startedAt = textOf(item(QStringLiteral("connectionTimerText")));
        m_world->clock.advance(5000ms);
        QTRY_VERIFY(textOf(item(QStringLiteral("connectionTimerText"))) != startedAt);
        const QString counted = textOf(item(QStringLiteral("connectionTimerText")));
        QVERIFY2(counted >= QStringLiteral("00:00:05") && counted < QStringLiteral("00:01:00"), qPrintable(counted));
        shoot(QStringLiteral("home-connected-first-run-light.png"));

        // Quit with the tunnel up: sing-box outlives the program.
        window = restart();
        QVERIFY(window);
        QCOMPARE(standIn.running().size(), size_t(1));
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        QVERIFY(!findItem(window, QStringLiteral("consentScreen")));
        QVERIFY(!findItem(window, QStringLiteral("onboardingScreen")));
        QCOMPARE(textOf(item(QStringLiteral("connectLabel"))), QStringLiteral("CONNECTED"));
        QCOMPARE(m_frame->vpnProvider->protocol, protocol);
        // The timer shows the time since the first connect, not zero.
        const QString restored = textOf(item(QStringLiteral("connectionTimerText")));
        QVERIFY2(restored >= counted && restored < QStringLiteral("00:10:00"), qPrintable(restored));

        // Disconnect: sing-box goes, the timer and the stored keys too.
        tap(window, item(QStringLiteral("connectButton")));
        QVERIFY(waitWithClock([&] { return textOf(item(QStringLiteral("connectLabel"))) == QLatin1String("CONNECT"); }));
        QVERIFY(SingboxStandIn::waitUntil([&] { return standIn.running().empty(); }));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("connectTime")));
        // The disconnect flow runs to its end (its last line) before the program quits.
        QVERIFY(waitWithClock([&] { return log.contains(QStringLiteral("Singbox disconnected successfully")); }));
        QCOMPARE(m_frame->vpnProvider->vpnState(), DuvuzEroStates::disconnected);
    }

    // A keyboard-only user accepts the terms: the agreement row has the
    // focus, Space and Enter tick it, Tab reaches the button once it can be
    // used, Enter accepts. The ring shows only once a key was pressed.
    void keyboardAloneAcceptsTheTerms()
    {
        QQuickWindow *window = start(false);
        QVERIFY(window);
        QVERIFY(waitForScreen(QStringLiteral("consentScreen")));
        QQuickItem *consent = item(QStringLiteral("consentScreen"));
        QQuickItem *row = item(QStringLiteral("agreementRow"));
        QQuickItem *accept = item(QStringLiteral("acceptButton"));
        QVERIFY(consent && row && accept);
        QTRY_VERIFY(row->hasActiveFocus());
        QVERIFY(!ringShown(row));

        // The button cannot be used yet: Tab keeps the focus on the row.
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(row->hasActiveFocus());
        QVERIFY(ringShown(row));
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(consent->property("agreed").toBool());
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(!consent->property("agreed").toBool());
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(consent->property("agreed").toBool());

        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(accept->hasActiveFocus());
        QVERIFY(ringShown(accept));
        QVERIFY(!ringShown(row));
        // Scrolled so the button and its ring are wholly in view.
        QVERIFY(QRectF(0, 0, window->width(), window->height())
                    .contains(sceneRect(findItem(accept, QStringLiteral("focusRing")))));
        shoot(QStringLiteral("consent-keyboard-light.png"));
        switchTheme();
        shoot(QStringLiteral("consent-keyboard-dark.png"));
        switchTheme();
        QTest::keyClick(window, Qt::Key_Backtab);
        QVERIFY(row->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Enter);
        QVERIFY(waitForScreen(QStringLiteral("onboardingScreen")));
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("user_consent_accepted")), std::optional<bool>(true));
    }

    // A keyboard-only user connects from Home: Tab walks the chips, the
    // connect button, the location card and the tabs; Space connects, Enter
    // disconnects, each focused item shows the ring.
    void keyboardAloneConnectsFromHome()
    {
        const QString programAssets = qEnvironmentVariable("DUVUZERO_ASSETS_DIR");
        SingboxStandIn standIn;
        standIn.setVariable("DUVUZERO_ASSETS_DIR", programAssets);
        standIn.placeExecutable();
        QQuickWindow *window = start(true);
        QVERIFY(window);
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        QTRY_VERIFY(!m_frame->vpnProvider->servers.empty());
        QTRY_VERIFY(!item(QStringLiteral("loadingOverlay")));

        const QStringList order{QStringLiteral("chipGaming"),    QStringLiteral("chipWeb"),
                                QStringLiteral("chipStealth"),   QStringLiteral("chipStreaming"),
                                QStringLiteral("connectButton"), QStringLiteral("locationCard"),
                                QStringLiteral("tabHome"),       QStringLiteral("tabServers")};
        for (const QString &name : order) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focused = window->activeFocusItem();
            QVERIFY2(focused && focused->objectName() == name,
                     qPrintable(name + QStringLiteral(" expected, focus on ") + (focused ? focused->objectName() : QString())));
            QVERIFY2(ringShown(focused), qPrintable(name));
        }
        for (int back = 0; back < 3; ++back)
            QTest::keyClick(window, Qt::Key_Backtab);
        QQuickItem *button = item(QStringLiteral("connectButton"));
        QVERIFY(button->hasActiveFocus());
        shoot(QStringLiteral("home-keyboard-light.png"));
        switchTheme();
        shoot(QStringLiteral("home-keyboard-dark.png"));
        switchTheme();

        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(waitWithClock([&] { return textOf(item(QStringLiteral("connectLabel"))) == QLatin1String("CONNECTED"); }));
        QCOMPARE(standIn.running().size(), size_t(1));
        // Escape on Home closes nothing.
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
        QVERIFY(waitWithClock([&] { return !m_frame->vpnProvider->isConnecting; }));
        m_world->clock.advance(1100ms); // past the toggle's debounce
        QVERIFY(button->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(waitWithClock([&] { return textOf(item(QStringLiteral("connectLabel"))) == QLatin1String("CONNECT"); }));
        QVERIFY(SingboxStandIn::waitUntil([&] { return standIn.running().empty(); }));
        QVERIFY(waitWithClock([&] { return m_frame->vpnProvider->vpnState() == DuvuzEroStates::disconnected
                                           && !m_frame->vpnProvider->isDisconnecting; }));

        // Enter on a chip chooses its protocol.
        QTest::keyClick(window, Qt::Key_Backtab);
        QVERIFY(item(QStringLiteral("chipStreaming"))->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Enter);
        QTRY_COMPARE(m_frame->vpnProvider->protocol, Protocols::vmess);
    }

    void returningUserGoesStraightHome()
    {
        QQuickWindow *window = start(true, true);
        QVERIFY(window);
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        QVERIFY(!findItem(window, QStringLiteral("consentScreen")));
        QVERIFY(!findItem(window, QStringLiteral("onboardingScreen")));
        QCOMPARE(window->grabWindow().pixelColor(5, 5), QColor(Qt::black));
    }

    void onlyTheSelectedTabExists()
    {
        QQuickWindow *window = start(true);
        QVERIFY(window);
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        QPointer<QQuickItem> home = item(QStringLiteral("homeScreen"));
        QSignalSpy navChanges(m_frame->navProvider.get(), &NavProvider::changed);

        tap(window, item(QStringLiteral("tabHome")));
        QCOMPARE(navChanges.count(), 0);
        QCOMPARE(item(QStringLiteral("homeScreen")), home.data());

        // Colours: the selected tab in the primary colour, the others dimmed.
        const auto labelColor = [&](const QString &tab) {
            return findItem(item(tab), QStringLiteral("tabLabel"))->property("color").value<QColor>().name(QColor::HexArgb);
        };
        QCOMPARE(labelColor(QStringLiteral("tabHome")), QStringLiteral("#ff8e08fc"));
        QCOMPARE(labelColor(QStringLiteral("tabServers")), QStringLiteral("#8a000000")); // black at 54 %
        QCOMPARE(item(QStringLiteral("navBar"))->height(), 65.0);

        tap(window, item(QStringLiteral("tabSettings")));
        QCOMPARE(m_frame->navProvider->currentIndex(), 3);
        QTRY_VERIFY(home.isNull());
        QVERIFY(waitForScreen(QStringLiteral("settingsScreen")));
        QCOMPARE(textOf(item(QStringLiteral("settingsHeading"))), QStringLiteral("Settings"));

        switchTheme();
        QTRY_COMPARE(labelColor(QStringLiteral("tabHome")), QStringLiteral("#80ffffff")); // white at 50 %, readable on the bar
        tap(window, item(QStringLiteral("tabHome")));
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        QVERIFY(item(QStringLiteral("homeScreen")) != nullptr);
    }

    // A bar belongs to the view that showed it: it goes when the user moves
    // to another tab; a bar shown for the frame stays its two seconds.
    void messageBarGoesWithItsView()
    {
        QQuickWindow *window = start(true);
        QVERIFY(window);
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        QQuickItem *home = item(QStringLiteral("homeScreen"));
        customSnackbar().showCustomSnackBar(home, barIcons::warning, QStringLiteral("Disconnect First"),
                                            QString(), barColors::orange);
        QVERIFY(customSnackbar().shown());
        tap(window, item(QStringLiteral("tabServers")));
        QVERIFY(!customSnackbar().shown());

        customSnackbar().showCustomSnackBar(&appNavigatorKey(), barIcons::error, QStringLiteral("Start-up Problem"),
                                            QString(), barColors::red);
        tap(window, item(QStringLiteral("tabHome")));
        QVERIFY(customSnackbar().shown());
        m_world->clock.advance(2000ms);
        QVERIFY(!customSnackbar().shown());

        // Only a bar shown along with the navigation follows it: one shown
        // earlier goes when the user opens a page over its screen.
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        customSnackbar().showCustomSnackBar(item(QStringLiteral("homeScreen")), barIcons::warning,
                                            QStringLiteral("Disconnect First"), QString(), barColors::orange);
        runQueuedEvents();
        appNavigatorKey().push(QStringLiteral("ProtocolSelectionScreen"));
        QVERIFY(QTest::qWaitFor([&] {
            return findVisible(window, QStringLiteral("protocolSelectionScreen")) && screenAtRest(window);
        }, settleLimitMs));
        QVERIFY(!customSnackbar().shown());

        // One shown in the same turn as the navigation is seen on the page it opened.
        QVERIFY(waitForScreen(QStringLiteral("protocolSelectionScreen")));
        customSnackbar().showCustomSnackBar(item(QStringLiteral("protocolSelectionScreen")), barIcons::success,
                                            QStringLiteral("Done"), QString(), barColors::green);
        appNavigatorKey().pop();
        QVERIFY(QTest::qWaitFor([&] { return findVisible(window, QStringLiteral("homeScreen")) && screenAtRest(window); },
                                settleLimitMs));
        QVERIFY(!customSnackbar().shown()); // back is not forward: the bar went with its page
        customSnackbar().showCustomSnackBar(item(QStringLiteral("homeScreen")), barIcons::success,
                                            QStringLiteral("Opened"), QString(), barColors::green);
        appNavigatorKey().push(QStringLiteral("ProtocolSelectionScreen"));
        QVERIFY(QTest::qWaitFor([&] {
            return findVisible(window, QStringLiteral("protocolSelectionScreen")) && screenAtRest(window);
        }, settleLimitMs));
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Opened"));
    }

    void loadingOverlayTakesEveryTap()
    {
        QQuickWindow *window = start(true);
        QVERIFY(window);
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        QTRY_VERIFY(!item(QStringLiteral("loadingOverlay")));
        VpnProvider &vpn = *m_frame->vpnProvider;
        vpn.isLoadingServers = true;
        vpn.notifyListeners();
        QVERIFY(item(QStringLiteral("loadingOverlay")));
        QCOMPARE(textOf(item(QStringLiteral("loadingTitle"))), QStringLiteral("Loading Servers"));
        shoot(QStringLiteral("home-loading-light.png"));
        tap(window, item(QStringLiteral("connectButton")));
        tap(window, item(QStringLiteral("locationCard")));
        QVERIFY(!vpn.lastToggleAt.has_value());
        QCOMPARE(m_frame->navProvider->currentIndex(), 0);
        vpn.isLoadingServers = false;
        vpn.notifyListeners();
    }

    // A start while sing-box from the earlier run still runs: straight to
    // Home, connected with the stored protocol, the timer at the stored
    // elapsed time and counting.
    void restartFindsTheTunnelAndTheTimer()
    {
        SingboxStandIn standIn;
        // The variables the client sets for sing-box (the stand-in checks them).
        standIn.setVariable("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", QStringLiteral("true"));
        standIn.setVariable("ENABLE_DEPRECATED_TUN_ADDRESS_X", QStringLiteral("true"));
        standIn.startLeftover(acceptedConfig());
        QVERIFY(SingboxStandIn::waitUntil([&] { return !standIn.running().empty(); }));
        QQuickWindow *window = start(true, false, [this](Preferences &store) {
            const auto since = m_world->clock.now() - 3725s;
            store.setString(QStringLiteral("connectTime"),
                            QDateTime::fromMSecsSinceEpoch(
                                std::chrono::duration_cast<std::chrono::milliseconds>(since.time_since_epoch()).count())
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            store.setString(QStringLiteral("connectedProtocol"), QStringLiteral("vmess"));
        });
        QVERIFY(window);
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        QCOMPARE(textOf(item(QStringLiteral("connectLabel"))), QStringLiteral("CONNECTED"));
        QCOMPARE(textOf(item(QStringLiteral("statusLine"))), QStringLiteral("Secure Connection Active"));
        QCOMPARE(m_frame->vpnProvider->protocol, Protocols::vmess);
        QVERIFY(findItem(item(QStringLiteral("chipStreaming")), QStringLiteral("chipLabel")));
        QCOMPARE(item(QStringLiteral("chipStreaming"))->property("color").value<QColor>(), QColor(0x8E, 0x08, 0xFC));
        QVERIFY(item(QStringLiteral("changeServerButton")));
        QVERIFY(item(QStringLiteral("activeBadge")));
        // The clock moved on a little while the start-up waited on it.
        const QString shown = textOf(item(QStringLiteral("connectionTimerText")));
        QVERIFY2(shown.startsWith(QStringLiteral("01:02:0")), qPrintable(shown));
        const QString before = shown;
        m_world->clock.advance(1000ms);
        QVERIFY(textOf(item(QStringLiteral("connectionTimerText"))) != before);
        shoot(QStringLiteral("home-connected-light.png"));
        switchTheme();
        shoot(QStringLiteral("home-connected-dark.png"));
    }

    void ringPaintsTrackAndGradientArc()
    {
        QQuickWindow *window = start(true);
        QVERIFY(window);
        QVERIFY(waitForScreen(QStringLiteral("homeScreen")));
        appNavigatorKey().replaceAll(QStringLiteral("OnboardingScreenWithLoader"));
        QVERIFY(waitForScreen(QStringLiteral("onboardingScreen")));
        QQuickItem *ring = item(QStringLiteral("progressRing"));
        QVERIFY(ring);
        const QPointF origin = ring->mapToScene(QPointF(0, 0));
        // Points on the ring (radius 26.25 around 28,28): top, right, bottom, left.
        const auto at = [&](qreal x, qreal y) {
            return window->grabWindow().pixelColor((origin + QPointF(x, y)).toPoint());
        };
        const auto grey = [](const QColor &c) { return qAbs(c.red() - c.blue()) < 12 && qAbs(c.green() - c.blue()) < 12; };
        const auto brand = [](const QColor &c) { return c.blue() > c.red() + 40; };

        ring->setProperty("progress", 0.0);
        QVERIFY2(grey(at(28, 1.75)), qPrintable(at(28, 1.75).name()));
        QVERIFY(grey(at(54.25, 28)));

        ring->setProperty("progress", 0.25);
        QTRY_VERIFY2(brand(at(30, 1.75)), qPrintable(at(30, 1.75).name()));
        QVERIFY2(brand(at(54.25, 26)), qPrintable(at(54.25, 26).name()));
        QVERIFY2(grey(at(28, 54.25)), qPrintable(at(28, 54.25).name()));
        QVERIFY2(grey(at(1.75, 28)), qPrintable(at(1.75, 28).name()));
        saveArtefact(window->grabWindow().copy(QRect(origin.toPoint(), QSize(56, 56))).scaled(224, 224),
                     QStringLiteral("ring-quarter.png"));

        ring->setProperty("progress", 1.0);
        QTRY_VERIFY(brand(at(28, 54.25)));
        QVERIFY(brand(at(1.75, 28)));

        // The same progress again draws nothing. Grabbing renders a frame,
        // which draws the ring if it asked to be.
        window->grabWindow();
        const int paints = ring->property("paintCount").toInt();
        ring->setProperty("progress", 0.5);
        window->grabWindow();
        QCOMPARE(ring->property("paintCount").toInt(), paints + 1);
        ring->setProperty("progress", 0.5);
        window->grabWindow();
        QCOMPARE(ring->property("paintCount").toInt(), paints + 1);
    }
};

QTEST_MAIN(TestFirstRunUi)
#include "test_first_run_ui.moc"
