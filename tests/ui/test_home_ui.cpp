// Home on the real QML offscreen, connected over the sing-box stand-in: what
// the pulsing glow costs the software renderer each frame, and the elapsed
// time drawn in the colours of the theme in use.
#include "main_frame_world.h"
#include "repaint_log.h"

#include <QSignalSpy>

#include <functional>

using namespace duvuzero;
using namespace duvuzero::testing;

class TestHomeUi : public QObject {
    Q_OBJECT

    std::unique_ptr<MainFrameWorld> m_world;

    QQuickWindow *startConnected()
    {
        m_world = std::make_unique<MainFrameWorld>();
        if (!m_world->leaveTunnelRunning())
            return nullptr;
        QQuickWindow *window = m_world->start();
        if (!window || !m_world->waitFor([&] { return m_world->vpn().vpnState() == DuvuzEroStates::connected; }))
            return nullptr;
        // The location's picture loaded and every change drawn.
        const bool atRest = QTest::qWaitFor(
            [&] { return windowAtRest(*m_world->frame) && picturesLoaded(window->contentItem()); }, settleLimitMs);
        return atRest ? window : nullptr;
    }

    // Where the glow reaches at the top of its pulse (x 1.15), in the window.
    static QRect glowAtItsLargest(QQuickItem *glow)
    {
        const QRectF box = glow->parentItem()->mapRectToScene(QRectF(glow->position(), glow->size()));
        const QSizeF largest = box.size() * 1.15;
        QRectF reach(QPointF(), largest);
        reach.moveCenter(box.center());
        return reach.toAlignedRect().adjusted(-2, -2, 2, 2); // edge pixels of the smooth scaling
    }

private slots:
    void cleanup() { m_world.reset(); }

    // While nothing but the pulse changes, every frame repaints within the
    // glow's reach and the elapsed time; the chips and the status line the
    // glow reaches under are not repainted whole.
    void pulseRepaintsOnlyWhereTheGlowReaches()
    {
        QQuickWindow *window = startConnected();
        QVERIFY(window);
        QQuickItem *glow = findVisible(window, QStringLiteral("connectGlow"));
        QQuickItem *time = findVisible(window, QStringLiteral("connectionTimerText"));
        QVERIFY(glow && time);
        const QRect allowed = glowAtItsLargest(glow).united(sceneRect(time).toAlignedRect());

        // A few frames first: they may still draw what changed before (the
        // picture that just loaded).
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        QVERIFY2(QTest::qWaitFor([&] { return drawn.size() >= 5; }, 20000), "the pulse drew no frames");
        RepaintLog log;
        // The clock stands still meanwhile; the pulse runs on real frames.
        QVERIFY2(QTest::qWaitFor([&] { return log.frames().size() >= 40; }, 20000), "the pulse drew no frames");
        for (const QRect &frame : log.frames()) {
            QVERIFY2(allowed.contains(frame),
                     qPrintable(QStringLiteral("a frame repainted %1,%2 %3x%4 beyond %5,%6 %7x%8")
                                    .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                                    .arg(allowed.x()).arg(allowed.y()).arg(allowed.width()).arg(allowed.height())));
        }
    }

    // No text on Home lies in the box the glow fills at the top of its
    // pulse: the renderer would redraw it on every frame of the pulse.
    void noTextUnderThePulsingGlow()
    {
        QQuickWindow *window = startConnected();
        QVERIFY(window);
        QQuickItem *glow = findVisible(window, QStringLiteral("connectGlow"));
        QQuickItem *button = findVisible(window, QStringLiteral("connectButton"));
        QVERIFY(glow && button);
        const QRect reach = glowAtItsLargest(glow);
        QStringList crossed;
        int texts = 0;
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!item->isVisible() || item == button)
                return; // the button's own label is drawn once into its face
            if (item->inherits("QQuickText") && !textOf(item).isEmpty()) {
                ++texts;
                if (sceneRect(item).intersects(reach))
                    crossed << textOf(item);
            }
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(findVisible(window, QStringLiteral("homeScreen")));
        QVERIFY2(texts >= 8, qPrintable(QStringLiteral("only %1 texts found on Home").arg(texts)));
        QVERIFY2(crossed.isEmpty(), qPrintable(crossed.join(QStringLiteral(", "))));
    }

    // After a switch to the dark theme the elapsed time is drawn light on
    // the black background, as the rest of the screen's text.
    void elapsedTimeFollowsTheTheme()
    {
        QQuickWindow *window = startConnected();
        QVERIFY(window);
        m_world->switchTheme();
        QQuickItem *time = findVisible(window, QStringLiteral("connectionTimerText"));
        QVERIFY(time);
        QVERIFY(!time->property("text").toString().isEmpty());
        const QImage shot = window->grabWindow();
        const QRect digits = sceneRect(time).toAlignedRect().intersected(shot.rect());
        int lightest = 0;
        for (int y = digits.top(); y <= digits.bottom(); ++y) {
            for (int x = digits.left(); x <= digits.right(); ++x)
                lightest = std::max(lightest, qGray(shot.pixel(x, y)));
        }
        saveArtefact(shot, QStringLiteral("home-dark-after-switch.png"));
        QVERIFY2(lightest > 200, qPrintable(QStringLiteral("the lightest pixel of the digits is %1").arg(lightest)));
    }
};

QTEST_MAIN(TestHomeUi)
#include "test_home_ui.moc"
