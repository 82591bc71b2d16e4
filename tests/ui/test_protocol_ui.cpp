// The protocol page on the real QML offscreen against the development panel:
// the four cards, the mark that follows the controller, the loading layer
// while the new protocol's servers load, a refused change while connected
// (with the sing-box stand-in), and the back button and Escape.
#include "core/debug_log.h"
#include "core/screen_stack.h"
#include "main_frame_world.h"
#include "support/queued_events.h"

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

// Drives the page with taps and keys, then compares what the QML items show with the controller's
// state. openPage() has to come first in a test, because item() and the helpers built on it go
// through m_world. Each test gets its own world there, so a protocol chosen in one test does not
// reach the next.
class TestProtocolUi : public QObject {
    Q_OBJECT

    std::unique_ptr<MainFrameWorld> m_world;

    // Returns null when the tunnel, the window or the page does not come up, so callers check the
    // result before they touch an item. The tunnel is left running before start(), so that the app
    // finds it up and begins in the connected state.
    QQuickWindow *openPage(bool dark = false, bool connected = false)
    {
        m_world = std::make_unique<MainFrameWorld>();
        if (connected && !m_world->leaveTunnelRunning())
            return nullptr;
        QQuickWindow *window = m_world->start(dark);
        if (!window)
            return nullptr;
        // Pushed by name on top of the frame, which is why going back later ends at
        // "BottomNavBar".
        appNavigatorKey().push(QStringLiteral("ProtocolSelectionScreen"));
        return m_world->waitForScreen(QStringLiteral("protocolSelectionScreen")) ? window : nullptr;
    }

    QQuickItem *item(const QString &name) { return m_world->item(name); }

    // The title of the card that carries the check mark.
    QStringList markedCards()
    {
        // A list rather than one title, so that no mark and two marks both fail a comparison with
        // one expected card.
        QStringList marked;
        for (const QString &title : {"Gaming", "Web", "Streaming", "Stealth"}) {
            QQuickItem *card = item(QStringLiteral("protocolCard") + title);
            // The mark counts by being present under this name. The focus ring below is judged by
            // its visibility instead.
            if (card && findItem(card, QStringLiteral("protocolMarkChecked")))
                marked.append(title);
        }
        return marked;
    }

    // The cards that show the keyboard's focus ring.
    QStringList ringedCards()
    {
        QStringList ringed;
        for (const QString &title : {"Gaming", "Web", "Streaming", "Stealth"}) {
            QQuickItem *card = item(QStringLiteral("protocolCard") + title);
            QQuickItem *ring = card ? findItem(card, QStringLiteral("protocolFocusRing")) : nullptr;
            if (ring && ring->isVisible())
                ringed.append(title);
        }
        return ringed;
    }

private slots:
    // Qt Test calls this after a failed test too. A failing QVERIFY leaves the test function at
    // once, so teardown at the end of a test would be skipped.
    void cleanup() { m_world.reset(); }

    void cardsInOrderWithTheCurrentMarked()
    {
        QQuickWindow *window = openPage();
        QVERIFY(window);
        QCOMPARE(textOf(item(QStringLiteral("protocolTitle"))), QStringLiteral("Select protocol"));
        const QList<QPair<QString, QString>> expected{
            {"Gaming", "Lowest latency for gaming and real-time communication."},
            {"Web", "Secure browsing with excellent firewall bypassing."},
            {"Streaming", "High speed for smooth HD streaming and media."},
            {"Stealth", "Obfuscated traffic to bypass network censorship."},
        };
        // Starts above the window, so a first card at y 0 still passes; after that each top has to
        // lie strictly below the one before.
        qreal lastY = -1;
        for (const auto &[title, text] : expected) {
            QQuickItem *card = item(QStringLiteral("protocolCard") + title);
            // Stops with the card's title as the message, before a null card reaches findItem().
            QVERIFY2(card, qPrintable(title));
            QCOMPARE(textOf(findItem(card, QStringLiteral("protocolCardTitle"))), title);
            QCOMPARE(textOf(findItem(card, QStringLiteral("protocolCardText"))), text);
            QVERIFY(sceneRect(card).top() > lastY);
            QVERIFY(sceneRect(card).bottom() <= window->height());
            lastY = sceneRect(card).top();
        }
        QCOMPARE(markedCards(), QStringList{"Stealth"});
        m_world->shoot(QStringLiteral("protocol-light.png"));
        m_world->switchTheme();
        m_world->shoot(QStringLiteral("protocol-dark.png"));

        // The marked card does not react.
        LogCapture log;
        // The protocol is vless already, so choosing it again would leave the same value. The log,
        // captured from here on, tells a reaction from none, and the queued events run first so
        // that a late one is seen.
        m_world->tapItem(QStringLiteral("protocolCardStealth"));
        runQueuedEvents();
        QVERIFY(!log.mentions(QStringLiteral("Protocol")));
        QCOMPARE(m_world->vpn().protocol, Protocols::vless);
    }

    void changeWhileDisconnectedLoadsTheNewList()
    {
        QQuickWindow *window = openPage();
        QVERIFY(window);
        // The new family's list arrives late, so the loading layer can be seen.
        m_world->world->panel.faults().script("GET", QStringLiteral("servers"), {devpanel::Fault::delayed(700)});
        m_world->tapItem(QStringLiteral("protocolCardGaming"));
        // The setting and the mark change at once, while the list is still on its way. The same
        // choice is "Gaming" on the card, "wireguard" in the preferences and "wg_openvpn" in the
        // panel's query.
        QCOMPARE(m_world->world->preferences->getString(QStringLiteral("selectedProtocol")),
                 std::optional<QString>(QStringLiteral("wireguard")));
        QCOMPARE(markedCards(), QStringList{"Gaming"});
        QVERIFY(m_world->waitFor([&] { return item(QStringLiteral("loadingOverlay")) != nullptr; }));
        QCOMPARE(textOf(item(QStringLiteral("loadingTitle"))), QStringLiteral("Loading Servers"));
        m_world->shoot(QStringLiteral("protocol-loading-light.png"));
        // The layer takes the taps meant for the cards.
        m_world->tapItem(QStringLiteral("loadingCard"));
        // Aimed at the Web card under the layer. A tap that got through would turn the protocol
        // into openvpn.
        tap(window, item(QStringLiteral("protocolCardWeb")));
        QCOMPARE(m_world->vpn().protocol, Protocols::wireguard);
        QVERIFY(m_world->waitFor([&] { return !m_world->vpn().isLoadingServers; }));
        QVERIFY(!item(QStringLiteral("loadingOverlay")));
        QCOMPARE(m_world->world->panel.requestsTo("GET", QStringLiteral("servers")).last().query.queryItemValue(
                     QStringLiteral("protocol")),
                 QStringLiteral("wg_openvpn"));

        // Back to the frame, where the Home chips name the new protocol.
        m_world->tapItem(QStringLiteral("protocolBackButton"));
        // The navigator's current name and the page's item are waited for separately, since the
        // item may outlive the change of name.
        QVERIFY(m_world->waitFor([&] { return appNavigatorKey().current() == QStringLiteral("BottomNavBar"); }));
        QVERIFY(m_world->waitFor([&] { return item(QStringLiteral("protocolSelectionScreen")) == nullptr; }));
        QCOMPARE(m_world->frame->homeView->selectedChip(), QStringLiteral("Gaming"));
    }

    void changeWhileConnectedLeavesTheMarks()
    {
        QQuickWindow *window = openPage(true, true);
        QVERIFY(window);
        // Without a running connection the tap below would simply change the protocol, so this is
        // checked first.
        QCOMPARE(m_world->vpn().vpnState(), DuvuzEroStates::connected);
        LogCapture log;
        m_world->tapItem(QStringLiteral("protocolCardWeb"));
        QTRY_VERIFY(log.contains(QStringLiteral("Protocol change blocked: VPN must be disconnected.")));
        // Lets a late change, message or loading layer come through before the checks that nothing
        // of the kind happened.
        runQueuedEvents();
        QCOMPARE(markedCards(), QStringList{"Stealth"});
        QCOMPARE(m_world->vpn().protocol, Protocols::vless);
        QVERIFY(!customSnackbar().shown());
        QVERIFY(!item(QStringLiteral("loadingOverlay")));
        m_world->shoot(QStringLiteral("protocol-connected-dark.png"));
    }

    void keyboardChoosesAndEscapeCloses()
    {
        QQuickWindow *window = openPage();
        QVERIFY(window);
        QQuickItem *cards = item(QStringLiteral("protocolCards"));
        QTRY_VERIFY(cards->hasActiveFocus());
        // The list starts on the marked card, and shows no focus ring until
        // the keyboard is used: one card reads as chosen, not two.
        QCOMPARE(cards->property("currentIndex").toInt(), 3);
        QCOMPARE(markedCards(), QStringList{"Stealth"});
        QCOMPARE(ringedCards(), QStringList());
        // Up goes from index 3 to 2 (Streaming) and then to 1 (Web). The mark stays on Stealth:
        // moving the ring chooses nothing until Return.
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(ringedCards(), QStringList{"Streaming"});
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(ringedCards(), QStringList{"Web"});
        QCOMPARE(markedCards(), QStringList{"Stealth"});
        // The ring is not the mark's border: it lies outside the card.
        QQuickItem *ring = findItem(item(QStringLiteral("protocolCardWeb")), QStringLiteral("protocolFocusRing"));
        // contains() also accepts two equal rectangles, so the next check rules out a ring that
        // lies exactly on the card's edge.
        QVERIFY(sceneRect(ring).contains(sceneRect(item(QStringLiteral("protocolCardWeb")))));
        QVERIFY(sceneRect(ring) != sceneRect(item(QStringLiteral("protocolCardWeb"))));
        m_world->shoot(QStringLiteral("protocol-keyboard-light.png"));
        m_world->switchTheme();
        m_world->shoot(QStringLiteral("protocol-keyboard-dark.png"));
        m_world->switchTheme();
        QTest::keyClick(window, Qt::Key_Return); // Web
        QCOMPARE(m_world->vpn().protocol, Protocols::openvpn);
        // The choice starts a reload; the keys below are sent once it has ended, so they do not
        // meet the loading layer.
        QVERIFY(m_world->waitFor([&] { return !m_world->vpn().isLoadingServers; }));
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(item(QStringLiteral("protocolBackButton"))->hasActiveFocus());
        // Pressed while the back button has the focus, so closing does not depend on the card list
        // having it.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(m_world->waitFor([&] { return item(QStringLiteral("protocolSelectionScreen")) == nullptr; }));
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated .moc has to be included here,
// after the class.
QTEST_MAIN(TestProtocolUi)
#include "test_protocol_ui.moc"
