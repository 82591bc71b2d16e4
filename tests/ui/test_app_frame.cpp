/*
 * Runs the real application frame and checks what its window shows: size, first-frame colour,
 * splash layout, text contrast, the message bar, theme switching and the screen stack. A test
 * stores its theme preference first, then calls startApplication with a start-up task that stays
 * suspended, and then reads items, properties and grabbed pixels from the live window. The started
 * frame is held in a member that the helpers look into, while the message bar and the navigator
 * are process-wide, so cleanup() has to hide the bar and take the frame down before the next test.
 * Time-dependent checks either drive a manual clock or poll while the event loop runs.
 */
#include "app/deep_link_bridge.h"
#include "app/start_up.h"
#include "app/window_activity.h"
#include "views/navigation/screen_catalog.h"
#include "app/window_rules.h"
#include "core/manual_clock.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "core/screen_stack.h"
#include "screen_waits.h"
#include "ui_support.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

// Reads the property by name, so it works for a rectangle as well as a text item. An item without
// a "color" property yields an invalid QColor rather than an error; the item itself must not be
// null.
QColor colorOf(QQuickItem *item)
{
    return item->property("color").value<QColor>();
}

// Looks at the red channel only, which is enough for a blend between white (255) and black (0).
// The margin keeps the end points and their close neighbours out: red 128 counts as grey, while
// 250 or 5 does not.
bool isGrey(const QColor &color)
{
    return color.red() > 10 && color.red() < 245;
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor &color)
{
    // Undoes the sRGB transfer curve, which is linear near black and a power curve above it; the
    // weights apply to linear light only. White gives 0.2126 + 0.7152 + 0.0722 = 1, black gives 0.
    // Alpha is ignored here, so translucent colours must be flattened first.
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// A translucent colour as it shows over an opaque one.
QColor over(const QColor &top, const QColor &below)
{
    // Plain alpha blending per channel: white at alpha 0.5 over black gives 0.5 in each channel.
    // The result is opaque, since fromRgbF is called without an alpha.
    const double alpha = top.alphaF();
    const auto mix = [&](double a, double b) { return a * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(float(mix(top.redF(), below.redF())), float(mix(top.greenF(), below.greenF())),
                            float(mix(top.blueF(), below.blueF())));
}

// The text is flattened onto the background before its luminance is taken; the background is
// expected to be opaque. Dividing the lighter by the darker makes the ratio independent of which
// one is the text: white on black gives 1.05 / 0.05 = 21, equal colours give 1.
double contrast(const QColor &text, const QColor &background)
{
    const double a = luminance(over(text, background));
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// These tests look at the splash itself: its start-up check never ends.
QCoro::Task<> initialisationThatNeverEnds(ViewRef)
{
    // Suspends without handing its handle to anything that would resume it, so the caller awaiting
    // this task does not get past it and the splash stays the current screen while a test looks at
    // it.
    co_await std::suspend_always{};
}

// Sets the animation switch for one test (the UI tests run with animations
// off) and puts it back after it; the program reads it at each start.
class AnimationSwitch {
public:
    // Construct this before start(), because the variable is read when the application starts. The
    // old value is saved in the initialiser, before the body overwrites it.
    explicit AnimationSwitch(bool animated) : m_before(qgetenv(name))
    {
        if (animated)
            qunsetenv(name);
        else
            qputenv(name, "1");
    }
    // Tells "was not set" from "was set but empty" by isNull(), since qgetenv gives a null array
    // only for a missing variable. Testing isEmpty() instead would drop a variable that had been
    // set to an empty value.
    ~AnimationSwitch()
    {
        if (m_before.isNull())
            qunsetenv(name);
        else
            qputenv(name, m_before);
    }

private:
    static constexpr const char *name = "DUVUZERO_NO_ANIMATIONS";
    QByteArray m_before;
};

} // namespace

class TestAppFrame : public QObject {
    Q_OBJECT

private:
    // Holds the preference files. It is declared first so that it is destroyed last, after the
    // store that uses paths inside it.
    QTemporaryDir m_folder;
    std::unique_ptr<Preferences> m_preferences;
    // Refers to *m_preferences, so it must be released before the store is. The declaration order
    // gives that on destruction, and usePreferences() and cleanup() repeat it by hand.
    std::unique_ptr<ScopedPreferences> m_scopedPreferences;
    // The frame under test, empty until a test starts one. start() and splash() work on it, and it
    // is declared after the preferences so that it goes before them.
    std::unique_ptr<AppFrame> m_frame;

    // A fresh preferences store, with "darkMode" stored only when given.
    void usePreferences(std::optional<bool> darkMode)
    {
        // The scope object goes before the store it points to. The counter then gives every call
        // its own file pair, "1-preferences.json" and "1-preferences.key", then "2-...", so a
        // darkMode value written by one test cannot be read by a later one.
        m_scopedPreferences.reset();
        m_preferences.reset();
        static int count = 0;
        const QString base = m_folder.filePath(QString::number(++count));
        m_preferences = std::make_unique<Preferences>(base + QStringLiteral("-preferences.json"),
                                                      base + QStringLiteral("-preferences.key"));
        // An empty optional leaves the key absent, which is a different case from a stored false:
        // it exercises the program's default. The value is written before the store is put in
        // scope, and so before any frame reads it.
        if (darkMode)
            m_preferences->setBool(QStringLiteral("darkMode"), *darkMode);
        m_scopedPreferences = std::make_unique<ScopedPreferences>(*m_preferences);
    }

    // Call this once per test: it replaces the preferences before it replaces m_frame, so an
    // earlier frame would be left running on a store that is gone. It returns null both when no
    // window was created and when the window was not exposed in time, so callers verify the result
    // before using it.
    QQuickWindow *start(std::optional<bool> darkMode = std::nullopt)
    {
        usePreferences(darkMode);
        m_frame = startApplication({}, initialisationThatNeverEnds);
        if (!m_frame->window)
            return nullptr;
        if (!QTest::qWaitForWindowExposed(m_frame->window))
            return nullptr;
        return m_frame->window;
    }

    // Searches again on every call instead of caching, because the navigator can destroy the
    // splash and build another one under the same object name. It needs a started frame with a
    // window.
    QQuickItem *splash() { return findItem(m_frame->window, QStringLiteral("splashScreen")); }

private slots:
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    // Qt Test calls this after every test function and data row, also after a failed one. The bar
    // is hidden first because it is process-wide and a message left showing would reach the next
    // test; the frame then ends before the preferences it was started with.
    void cleanup()
    {
        customSnackbar().hide();
        m_frame.reset();
        m_scopedPreferences.reset();
        m_preferences.reset();
    }

    void windowIsFixedAt400By750()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("DuvuzERO"));
        QCOMPARE(window->size(), QSize(400, 750));
        QCOMPARE(window->minimumSize(), QSize(400, 750));
        QCOMPARE(window->maximumSize(), QSize(400, 750));

        // Tries a size that is too large both ways and then one that is too narrow and too tall,
        // so both limits are exercised. The comparison is retried because a window system may
        // apply and correct a size later than the call.
        window->resize(600, 900);
        QTRY_COMPARE(window->size(), QSize(400, 750));
        window->setWidth(320);
        window->setHeight(1000);
        QTRY_COMPARE(window->size(), QSize(400, 750));
        QCOMPARE(window->contentItem()->size(), QSizeF(400, 750));
    }

    void firstFrameFollowsStoredThemeMode_data()
    {
        // The column is an optional so that "nothing stored" can be a row of its own beside false
        // and true; the first two must look the same.
        QTest::addColumn<std::optional<bool>>("stored");
        QTest::addColumn<QColor>("background");
        QTest::newRow("no darkMode stored: light") << std::optional<bool>() << QColor(Qt::white);
        QTest::newRow("darkMode false: light") << std::optional<bool>(false) << QColor(Qt::white);
        QTest::newRow("darkMode true: dark from the first frame") << std::optional<bool>(true)
                                                                   << QColor(Qt::black);
    }

    void firstFrameFollowsStoredThemeMode()
    {
        QFETCH(std::optional<bool>, stored);
        QFETCH(QColor, background);
        usePreferences(stored);

        // Observe the frame the window shows first: the colour it was drawn
        // with, and its pixels grabbed right after it.
        std::optional<QColor> firstFrameColor;
        // The callback receives the window while startApplication is still running, so the
        // connection exists in time for the first swap; connecting after the call returned could
        // miss it. A QVERIFY that fails in here leaves only the lambda, and the test then stops at
        // the wait for firstFrameColor.
        m_frame = startApplication([&firstFrameColor](QQuickWindow &window) {
            QQuickItem *backgroundItem = findItem(&window, QStringLiteral("rootBackground"));
            QVERIFY(backgroundItem);
            // Only the first swap stores a colour, so a light frame followed by a correction to
            // dark would still be caught as light. Using the background item as context ties the
            // connection to its lifetime and runs the slot in its thread.
            QObject::connect(&window, &QQuickWindow::frameSwapped, backgroundItem, [&firstFrameColor, backgroundItem] {
                if (!firstFrameColor)
                    firstFrameColor = colorOf(backgroundItem);
            });
        }, initialisationThatNeverEnds);
        QVERIFY(m_frame->window);
        QTRY_VERIFY(firstFrameColor.has_value());
        const QImage firstFrame = m_frame->window->grabWindow();
        QCOMPARE(*firstFrameColor, background);
        // Two opposite corners, 5 px inside the 400 by 750 window, show that the background covers
        // the whole area and not just the part near the origin.
        QCOMPARE(firstFrame.pixelColor(5, 5), background);
        QCOMPARE(firstFrame.pixelColor(395, 745), background);
    }

    void splashShowsLogoWordmarkTaglineAndStatus()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        QVERIFY(splash());
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("SplashScreen"));

        QQuickItem *logo = findItem(window, QStringLiteral("splashLogo"));
        QQuickItem *wordmark = findItem(window, QStringLiteral("splashWordmark"));
        QQuickItem *tagline = findItem(window, QStringLiteral("splashTagline"));
        QQuickItem *status = findItem(window, QStringLiteral("splashStatus"));
        QVERIFY(logo && wordmark && tagline && status);
        QCOMPARE(tagline->property("text").toString(), QStringLiteral("FREEDOM NEEDS PROTECTION"));
        QCOMPARE(status->property("text").toString(), QStringLiteral("Initializing secure connection..."));
        QCOMPARE(logo->width(), 250.0);
        QCOMPARE(wordmark->width(), 300.0);
        QVERIFY(logo->height() > 100);
        QVERIFY(wordmark->height() > 20);

        // Top to bottom, each centred horizontally; the status line near the bottom.
        const auto sceneRect = [](QQuickItem *item) {
            // Maps the item's own rectangle to scene coordinates, so that items with different
            // parents can be compared with each other and with pixels of the grabbed image.
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const QList<QQuickItem *> order{logo, wordmark, tagline, status};
        for (int i = 0; i < order.size(); ++i) {
            const QRectF rect = sceneRect(order[i]);
            // 200 is half the window's width of 400, with one pixel allowed for rounding. A 250 px
            // wide logo therefore has to span about 75 to 325. The object name is passed along so
            // that a failure says which item is off.
            QVERIFY2(qAbs(rect.center().x() - 200) <= 1, qPrintable(order[i]->objectName()));
            QVERIFY(rect.width() > 0 && rect.height() > 0);
            // An item may touch the one above it but not overlap it. The first item has nothing
            // above it to compare with.
            if (i > 0)
                QVERIFY2(rect.top() >= sceneRect(order[i - 1]).bottom(), qPrintable(order[i]->objectName()));
        }
        QVERIFY(sceneRect(status).bottom() > 650);

        // The artwork really rendered: the logo's centre carries the brand colours.
        const QImage shot = window->grabWindow();
        saveArtefact(shot, QStringLiteral("splash-light.png"));
        // Samples 60 px above the centre of the logo. With no theme stored the background is
        // white, so any other colour here means that artwork was drawn; the check does not ask for
        // a particular colour.
        const QColor logoCentre = shot.pixelColor(sceneRect(logo).center().toPoint() + QPoint(0, -60));
        QVERIFY2(logoCentre != QColor(Qt::white), qPrintable(logoCentre.name()));
    }

    void splashInTheDarkThemeGlowsAndTintsTheWordmark()
    {
        QQuickWindow *window = start(true);
        QVERIFY(window);
        QQuickItem *glow = findItem(window, QStringLiteral("splashLogoGlow"));
        QVERIFY(glow);
        QVERIFY(glow->isVisible());
        const QImage shot = window->grabWindow();
        saveArtefact(shot, QStringLiteral("splash-dark.png"));
        QQuickItem *wordmark = findItem(window, QStringLiteral("splashWordmark"));
        const QRectF rect = wordmark->mapRectToScene(QRectF(0, 0, wordmark->width(), wordmark->height()));
        // The wordmark is white on black: its brightest pixels are white.
        int whitePixels = 0;
        // Scans a single row through the middle of the wordmark. The threshold of 240 leaves out
        // the darker pixels on letter edges, and more than 20 bright ones are asked for, so a
        // stray light pixel is not enough to pass.
        for (int x = int(rect.left()); x < int(rect.right()); ++x) {
            const QColor pixel = shot.pixelColor(x, int(rect.center().y()));
            if (pixel.red() > 240 && pixel.green() > 240 && pixel.blue() > 240)
                ++whitePixels;
        }
        QVERIFY2(whitePixels > 20, qPrintable(QString::number(whitePixels)));
        // The violet halo lights the black around the shield.
        const QColor halo = shot.pixelColor(int(glow->mapToScene(QPointF(glow->width() / 2, 0)).x()),
                                            int(findItem(window, QStringLiteral("splashLogo"))->mapToScene(QPointF(0, 8)).y()));
        // The sample lies at the glow's horizontal middle, 8 px below the logo's top edge.
        // Requiring more blue than green rejects a neutral grey, and the floor of 20 rejects plain
        // black: (30, 30, 30) fails the first part, (0, 0, 1) the second.
        QVERIFY2(halo.blue() > halo.green() && halo.blue() > 20, qPrintable(halo.name()));
    }

    // Every text colour of the theme reads at 4.5:1 or more (WCAG AA for
    // body text) on every surface it is drawn on, in both themes; so does the
    // message bar's text on each bar colour, as the real bar draws it.
    void themeTextMeetsContrast_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void themeTextMeetsContrast()
    {
        QFETCH(bool, dark);
        QQuickWindow *window = start(dark);
        QVERIFY(window);
        // C++ reaches the QML Theme singleton through a tiny component that exposes it as a
        // property. It is created in this frame's engine, because a singleton of another engine
        // would not be the one the window is drawn with.
        QQmlComponent probe(m_frame->engine.get());
        probe.setData("import QtQuick\nimport DuvuzERO\nQtObject { property QtObject theme: Theme }", QUrl());
        std::unique_ptr<QObject> holder(probe.create());
        QVERIFY2(holder, qPrintable(probe.errorString()));
        QObject *theme = holder->property("theme").value<QObject *>();
        QVERIFY(theme);
        // Colours read during a theme blend would be in-between values, so the test waits for the
        // theme to settle before it measures any.
        QVERIFY(QTest::qWaitFor([&] { return themeAtRest(*m_frame); }, settleLimitMs));
        QCOMPARE(theme->property("dark").toBool(), dark);
        // A misspelt or removed name gives an invalid colour and a warning with the name; check()
        // then records the pair as a failure.
        const auto colour = [&](const char *name) {
            const QVariant value = theme->property(name);
            if (!value.isValid())
                qWarning("the theme has no colour %s", name);
            return value.value<QColor>();
        };

        QStringList failures;
        // Collects failures instead of stopping at the first, so one run reports every pair that
        // is too weak. Validity is tested as well as the ratio because an invalid QColor reads as
        // opaque black, which on white would score 21 and pass unnoticed. A ratio of exactly 4.5
        // passes.
        const auto check = [&](const char *text, const char *background, const QColor &textColour,
                               const QColor &backgroundColour) {
            const double ratio = contrast(textColour, backgroundColour);
            if (!textColour.isValid() || !backgroundColour.isValid() || ratio < 4.5)
                failures << QStringLiteral("%1 on %2: %3:1").arg(text, background).arg(ratio, 0, 'f', 2);
        };
        // Five text colours on three surfaces, 15 pairs in all, whether or not a given pair meets
        // on a particular screen.
        for (const char *text : {"text", "textMuted", "accentText", "success", "danger"}) {
            for (const char *background : {"background", "surface", "card"})
                check(text, background, colour(text), colour(background));
        }
        check("unselected", "navBar", colour("unselected"), colour("navBar"));

        // The bar as it is drawn: its title and text over each bar colour.
        const auto hideBar = qScopeGuard([] { customSnackbar().hide(); });
        // The bar is not hidden between passes, so from the second pass on the new message
        // replaces the previous one. The comparison of the bar's own colour below makes sure the
        // measurement is not taken against the colour of the pass before.
        for (const QString &barColour : {barColors::red, barColors::accentRed, barColors::orange, barColors::green}) {
            customSnackbar().showCustomSnackBar(&appNavigatorKey(), barIcons::error, QStringLiteral("Validation Error"),
                                                QStringLiteral("Subject cannot be empty"), barColour);
            QQuickItem *bar = nullptr;
            QVERIFY(QTest::qWaitFor([&] { return (bar = findVisible(window, QStringLiteral("messageBar"))) != nullptr; },
                                    settleLimitMs));
            const QColor background = colorOf(bar);
            QCOMPARE(background, QColor(barColour));
            for (const char *line : {"messageBarTitle", "messageBarText", "messageBarIcon"}) {
                QQuickItem *drawn = findItem(window, QString::fromLatin1(line));
                QVERIFY(drawn);
                check(line, qPrintable(barColour), colorOf(drawn), background);
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    }

    void newMessageReplacesTheShownOneAndStaysTwoSeconds()
    {
        // The manual clock is in place before start(), so timers begun by the application are
        // queued on it and time moves only through advance(). That is what makes the
        // one-millisecond boundary at the end testable.
        ManualClock clock;
        ScopedClock scoped(clock);
        // The bar's timer runs on this clock: gone before the clock goes.
        const auto hideBar = qScopeGuard([] { customSnackbar().hide(); });
        QQuickWindow *window = start();
        QVERIFY(window);
        QVERIFY(!customSnackbar().shown());
        QQuickItem *bar = findItem(window, QStringLiteral("messageBar"));
        QVERIFY(!bar || !bar->isVisible());
        // The splash's start-up check (begun after its first frame) has its
        // own time limit pending.
        QTRY_VERIFY(splash()->property("checkStarted").toBool());
        // A baseline rather than an assumed zero, since the splash has a time limit of its own on
        // this clock. The last line of the test compares with it to show that the bar left no
        // timer behind.
        const std::size_t pendingBefore = clock.pendingCount();

        customSnackbar().showCustomSnackBar(splash(), barIcons::error, QStringLiteral("First"),
                                            QStringLiteral("first text"), barColors::red);
        bar = findItem(window, QStringLiteral("messageBar"));
        QQuickItem *title = findItem(window, QStringLiteral("messageBarTitle"));
        QQuickItem *text = findItem(window, QStringLiteral("messageBarText"));
        QQuickItem *icon = findItem(window, QStringLiteral("messageBarIcon"));
        QVERIFY(bar && title && text && icon);
        QVERIFY(bar->isVisible());
        QCOMPARE(title->property("text").toString(), QStringLiteral("First"));
        // The second message comes 500 ms into the first. If the first message's timer kept
        // running, the bar would vanish at 2000 ms; with the time counted anew it must still show
        // at 500 + 1999 = 2499 ms and be gone at 2500 ms.
        clock.advance(500ms);

        customSnackbar().showCustomSnackBar(splash(), barIcons::success, QStringLiteral("Second"),
                                            QStringLiteral("second text"), barColors::green);
        // The item pointers found for the first message are used again without a new search, so
        // these checks also show that the same bar is refilled and not stacked under a second one.
        QVERIFY(bar->isVisible());
        QCOMPARE(title->property("text").toString(), QStringLiteral("Second"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("second text"));
        QCOMPARE(colorOf(bar), QColor(barColors::green));

        // Rendered: 20 px from the sides and the bottom, in the bar's colour,
        // with the icon drawn as one 28 px glyph of the icon font.
        QTRY_COMPARE(bar->opacity(), 1.0);
        // Measured once the opacity has reached 1, since a half-faded bar would mix its colour
        // with the background and fail the exact pixel comparison below. The expected edges follow
        // from the 400 by 750 window: 400 - 20 = 380 and 750 - 20 = 730.
        const QRectF rect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        QCOMPARE(rect.left(), 20.0);
        QCOMPARE(rect.right(), 380.0);
        QCOMPARE(rect.bottom(), 730.0);
        // A bar, not a sheet: as tall as its two lines of text and its padding.
        QVERIFY2(rect.height() < 120, qPrintable(QStringLiteral("bar height %1").arg(rect.height())));
        QVERIFY(rect.top() > 600);
        QCOMPARE(icon->property("font").value<QFont>().pixelSize(), 28);
        // The icon font turns a whole icon name into one glyph. Without that font the name is laid
        // out letter by letter and becomes much wider than a 28 px glyph; 32 leaves a little
        // slack.
        QVERIFY2(icon->property("contentWidth").toReal() <= 32, "icon name drawn as text, not as a glyph");
        QImage shot = window->grabWindow();
        // Only 4 px inside the left edge at half height, where the sample meets the bar's fill and
        // not its icon or text.
        QCOMPARE(shot.pixelColor(QPoint(int(rect.left()) + 4, int(rect.center().y()))), QColor(barColors::green));
        const QRectF titleRect = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        int whitePixels = 0;
        // Counts pure white pixels over the whole title rectangle. Softened letter edges do not
        // match exactly, so the limit of 30 is met by solid strokes only.
        for (int x = int(titleRect.left()); x < int(titleRect.right()); ++x) {
            for (int y = int(titleRect.top()); y < int(titleRect.bottom()); ++y)
                whitePixels += shot.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
        }
        QVERIFY2(whitePixels > 30, "the title's letters are drawn in white");
        saveArtefact(shot, QStringLiteral("message-bar.png"));

        clock.advance(1999ms);
        QVERIFY(bar->isVisible());
        clock.advance(1ms);
        QVERIFY(!bar->isVisible());
        QCOMPARE(clock.pendingCount(), pendingBefore);
    }

    void themeSwitchAnimatesToBlack()
    {
        // Must come before start(), which is when the switch is read; the destructor restores the
        // variable at the end of the test, also when a check returns early.
        AnimationSwitch animated(true);
        QQuickWindow *window = start(false);
        QVERIFY(window);
        QQuickItem *background = findItem(window, QStringLiteral("rootBackground"));
        QCOMPARE(colorOf(background), QColor(Qt::white));

        m_frame->vpnProvider->toggleDarkMode();
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(colorOf(background), QColor(Qt::white)); // no jump: the blend starts from here
        // Samples the colour as the blend moves on, until it ends.
        bool sawBlend = false;
        // The predicate does the sampling: qWaitFor calls it again and again while events are
        // processed, and sawBlend stays true once a grey was seen. Reaching black alone proves
        // nothing, because a jump would get there too. The 10 seconds are only an upper limit for
        // slow machines.
        QVERIFY(QTest::qWaitFor([&] {
            sawBlend = sawBlend || isGrey(colorOf(background));
            return colorOf(background) == QColor(Qt::black);
        }, 10000));
        QVERIFY2(sawBlend, "the switch jumped instead of animating");
        QVERIFY2(elapsed.elapsed() >= 150, qPrintable(QString::number(elapsed.elapsed())));
        // The item's property can turn black before a frame with that colour is drawn, so the
        // pixel is polled instead of read once.
        QTRY_COMPARE(window->grabWindow().pixelColor(5, 5), QColor(Qt::black));
    }

    // With DUVUZERO_NO_ANIMATIONS=1 every change shows its end state at once:
    // the theme, and screens pushed and popped.
    void withoutAnimationsChangesShowAtOnce()
    {
        AnimationSwitch off(false);
        QQuickWindow *window = start(false);
        QVERIFY(window);
        QQuickItem *background = findItem(window, QStringLiteral("rootBackground"));
        m_frame->vpnProvider->toggleDarkMode();
        // Compared straight after the toggle, with no event processing in between, so even a very
        // short blend would fail here.
        QCOMPARE(colorOf(background), QColor(Qt::black));

        // No slide: the new screen in place at once, the old one hidden at
        // the next turn of the event loop, where a slide's end would come.
        QQuickItem *stack = findItem(window, QStringLiteral("screenStack"));
        appNavigatorKey().push(QStringLiteral("ProbeScreen"));
        QVERIFY(!slideRunning(stack));
        QQuickItem *probe = findVisible(window, QStringLiteral("probeScreen"));
        QVERIFY(probe);
        QCOMPARE(probe->x(), 0.0);
        QCOMPARE(probe->opacity(), 1.0);
        // Only the hiding of the covered screen needs a turn of the event loop; the position and
        // opacity of the new one were checked above without waiting.
        QVERIFY(QTest::qWaitFor([&] { return stackAtRest(window); }, settleLimitMs));
        QVERIFY(!splash()->isVisible());
        // The pop destroys the probe screen, so the raw pointer must not be used after it. A
        // QPointer turns null when its object is deleted, which lets the last line tell a
        // destroyed screen from one that is merely hidden.
        QPointer<QQuickItem> popped = probe;
        appNavigatorKey().pop();
        QVERIFY(!slideRunning(stack));
        QVERIFY(splash()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return stackAtRest(window); }, settleLimitMs));
        QVERIFY(popped.isNull());
    }

    void stackObeysTheNavigator()
    {
        AnimationSwitch animated(true);
        QQuickWindow *window = start();
        QVERIFY(window);
        QQuickItem *stack = findItem(window, QStringLiteral("screenStack"));
        QVERIFY(stack);
        // Reads the stack's current item anew on each call and gives an empty name when there is
        // none, so a comparison fails instead of following a null pointer.
        const auto current = [stack] {
            auto *item = stack->property("currentItem").value<QQuickItem *>();
            return item ? item->objectName() : QString();
        };
        QCOMPARE(current(), QStringLiteral("splashScreen"));

        // Depth and current item change within the push itself, while the slide only follows it.
        // Code that navigates can therefore rely on the new state before any animation has ended.
        appNavigatorKey().push(QStringLiteral("ProbeScreen"));
        QCOMPARE(stack->property("depth").toInt(), 2);
        QCOMPARE(current(), QStringLiteral("probeScreen"));
        QVERIFY(slideRunning(stack)); // the probe slides in
        appNavigatorKey().pop();
        QCOMPARE(stack->property("depth").toInt(), 1);
        QCOMPARE(current(), QStringLiteral("splashScreen"));
        // Popped while the push still slid in: once both slides ended, the
        // screen below stays shown.
        QVERIFY(QTest::qWaitFor([&] { return stackAtRest(window); }, settleLimitMs));
        QVERIFY(splash()->isVisible());

        // The replacement splash has the same object name as this one, so a lookup by name could
        // not tell them apart. The QPointer follows this very instance and shows whether it was
        // destroyed.
        QPointer<QQuickItem> oldSplash = splash();
        QVERIFY(ViewRef(oldSplash.data()).isOnScreen());
        // The extra push makes the stack two deep, so that replaceAll has more than the top screen
        // to remove: the depth goes 1, 2, 1. The replace at the end of the test exchanges a single
        // screen and leaves the depth at 1.
        appNavigatorKey().push(QStringLiteral("ProbeScreen"));
        appNavigatorKey().replaceAll(QStringLiteral("SplashScreen"));
        QCOMPARE(stack->property("depth").toInt(), 1);
        QTRY_VERIFY(oldSplash.isNull());
        QVERIFY(!ViewRef(oldSplash.data()).isOnScreen());
        QCOMPARE(current(), QStringLiteral("splashScreen"));

        appNavigatorKey().replace(QStringLiteral("ProbeScreen"));
        QCOMPARE(stack->property("depth").toInt(), 1);
        QCOMPARE(current(), QStringLiteral("probeScreen"));
    }

    // Each frame's engine hands QML that frame's state objects, also while
    // another frame runs in the same process, and the process-wide ones to all.
    void eachEngineSeesItsOwnFramesObjects()
    {
        // The first frame lives in m_frame until cleanup(), the second is a local that ends with
        // this function. Both run on the one preferences store that start() has set up.
        QVERIFY(start());
        const std::unique_ptr<AppFrame> second = startApplication({}, initialisationThatNeverEnds);
        QVERIFY(second->window);
        QVERIFY(second->vpnProvider.get() != m_frame->vpnProvider.get());
        // What a file of the module sees under each singleton's name.
        const QByteArray probe = "import QtQml\nimport DuvuzERO\nQtObject {\n"
                                 "    readonly property var seen: [VpnProvider, GuestAuthLoginProvider,\n"
                                 "        NavProvider, FirstRun, Home, FeedbackView, SettingsView, AccountView,\n"
                                 "        Servers, ProtocolChoice, MessageBar, AppNavigator, Screens, DeepLinks,\n"
                                 "        WindowActivity]\n}\n";
        // Both engines are examined only after both frames exist. Had the second start overwritten
        // something shared, the first engine would now hand out the second frame's objects and the
        // comparison would fail.
        for (AppFrame *frame : {m_frame.get(), second.get()}) {
            QQmlComponent component(frame->engine.get());
            component.setData(probe, QUrl(QStringLiteral("qrc:/DuvuzERO/tests/SingletonProbe.qml")));
            const std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));
            QList<QObject *> seen;
            for (const QVariant &value : object->property("seen").toList())
                seen.append(value.value<QObject *>());
            // The order must follow the list in the probe text exactly: ten objects owned by the
            // frame, then five process-wide ones that are the same for both engines. A name that
            // does not resolve to an object becomes null in `seen` and breaks the match.
            const QList<QObject *> expected{frame->vpnProvider.get(), frame->authProvider.get(),
                                            frame->navProvider.get(), frame->firstRun.get(),
                                            frame->homeView.get(), frame->feedbackView.get(),
                                            frame->settingsView.get(), frame->accountView.get(),
                                            frame->serversView.get(), frame->protocolView.get(),
                                            &customSnackbar(), &appNavigatorKey(), &screenCatalog(),
                                            &deepLinkBridge(), &windowActivity()};
            QCOMPARE(seen, expected);
        }
    }

    void aViewOutsideAnyWindowIsNotOnScreen()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        QVERIFY(ViewRef(splash()).isOnScreen());
        // Has neither a parent item nor a window, like a view whose screen has been taken down.
        // The splash is checked first as the opposite case, so isOnScreen() is seen to give both
        // answers.
        QQuickItem detached;
        QVERIFY(!ViewRef(&detached).isOnScreen());
        customSnackbar().showCustomSnackBar(&detached, barIcons::error, QStringLiteral("Gone"),
                                            QString(), barColors::red);
        QVERIFY(!customSnackbar().shown());
        QQuickItem *bar = findItem(window, QStringLiteral("messageBar"));
        // The bar item may be absent altogether as long as no message was shown, so a missing item
        // counts as not visible.
        QVERIFY(!bar || !bar->isVisible());
    }
};

QTEST_MAIN(TestAppFrame)
#include "test_app_frame.moc"
