// Closing the window: with a tray it is hidden and the client goes on (the
// first time the tray says so, once per installation); without one the
// window closes as usual.
#include "core/preferences.h"
#include "desktop/close_to_tray.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace duvuzero;

// Each test closes a real window while lambdas stand in for the tray: the first says whether there
// is one, the second records its messages.
class TestCloseToTray : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<Preferences> m_preferences;
    // Declared after the preferences it refers to, so it is also destroyed before them.
    std::unique_ptr<ScopedPreferences> m_scoped;

private slots:
    void init()
    {
        m_preferences = std::make_unique<Preferences>(m_folder.filePath("preferences.json"),
                                                      m_folder.filePath("preferences.key"));
        // The folder is shared by all the tests, so a hint flag stored by an earlier one must be
        // wiped.
        m_preferences->clear();
        m_scoped = std::make_unique<ScopedPreferences>(*m_preferences);
    }

    void cleanup()
    {
        // The scope goes first, while the preferences it was given still exist.
        m_scoped.reset();
        m_preferences.reset();
    }

    void withTrayTheWindowHidesAndTellsOnce()
    {
        QWindow window;
        QStringList messages;
        CloseToTray closeToTray(window, CloseToTray::Tray{[] { return true; }, [&](const QString &title, const QString &) {
                                            messages.append(title);
                                        }});
        // Hiding the only window must not end the test application.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        // The first round should bring the message and the second should stay silent, which is why
        // one title is expected after two closes.
        for (int round = 0; round < 2; ++round) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(!window.close()); // the close is refused: the window is only hidden
            QVERIFY(!window.isVisible());
        }
        QCOMPARE(messages, QStringList{CloseToTray::messageTitle()});
        QCOMPARE(Preferences::instance().getBool("trayHintShown"), std::optional<bool>(true));
        // A hidden window must not count as the last one closed, or an application that quits on
        // that signal would end.
        QCOMPARE(lastClosed.count(), 0);
    }

    void hintAlreadyGivenIsNotRepeated()
    {
        // Stands for an earlier run that has already shown the hint.
        Preferences::instance().setBool("trayHintShown", true);
        QWindow window;
        int messages = 0;
        CloseToTray closeToTray(window, CloseToTray::Tray{[] { return true; }, [&](const QString &, const QString &) {
                                            ++messages;
                                        }});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window is still only hidden; just the message is left out.
        QVERIFY(!window.close());
        QCOMPARE(messages, 0);
    }

    void withoutTrayTheWindowCloses()
    {
        QWindow window;
        int messages = 0;
        CloseToTray closeToTray(window, CloseToTray::Tray{[] { return false; }, [&](const QString &, const QString &) {
                                            ++messages;
                                        }});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        QCOMPARE(messages, 0);
        // The hint was not shown, so it must not be marked as given; a later run with a tray can
        // still show it.
        QVERIFY(!Preferences::instance().contains("trayHintShown"));
    }
};

// QWindow needs a GUI application object, which this main creates.
QTEST_MAIN(TestCloseToTray)
#include "test_close_to_tray.moc"
