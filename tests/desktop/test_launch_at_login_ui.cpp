// The "Launch at login" switch in Settings (General) on the real QML: a tap
// writes the autostart entry and turns the switch on, another removes it; the
// row is shot in both themes. A hidden start shows no window.
#include "account_ui_harness.h"
#include "desktop/launch_at_login.h"

#include <QTemporaryDir>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

class TestLaunchAtLoginUi : public QObject {
    Q_OBJECT

    AccountUiHarness ui;
    QTemporaryDir m_config;

    bool switchShownOn()
    {
        QQuickItem *row = ui.item(QStringLiteral("rowLaunchAtLogin"));
        return row && row->property("switchOn").toBool();
    }

private slots:
    void initTestCase()
    {
        // The process-wide switch reads $XDG_CONFIG_HOME when first used.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QCOMPARE(launchAtLogin().entryPath(), m_config.filePath("autostart/org.duvuzero.DuvuzERO.desktop"));
    }

    void cleanup() { ui.stop(); }

    void switchWritesAndRemovesTheEntry()
    {
        QVERIFY(ui.start(AccountUiHarness::Who::Guest));
        QVERIFY(ui.openTab(3, QStringLiteral("settingsScreen")));
        QQuickItem *row = ui.item(QStringLiteral("rowLaunchAtLogin"));
        QVERIFY(row);
        QCOMPARE(row->property("title").toString(), QStringLiteral("Launch at login"));
        // In the General section, not among the VPN's switches.
        QVERIFY(sceneRect(row).top() > sceneRect(ui.item(QStringLiteral("rowProtocol"))).top());
        QVERIFY(!switchShownOn());

        ui.tapItem(QStringLiteral("rowLaunchAtLogin"));
        QTRY_VERIFY(switchShownOn());
        QFile entry(launchAtLogin().entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("\nExec=duvuzero --hidden\n"));
        ui.shootBothThemes(QStringLiteral("settings-launch-at-login-on"));

        ui.tapItem(QStringLiteral("rowLaunchAtLogin"));
        QTRY_VERIFY(!switchShownOn());
        QVERIFY(!QFile::exists(launchAtLogin().entryPath()));
    }

    void hiddenStartShowsNoWindow()
    {
        PanelFixture world;
        world.preferences->setBool(QStringLiteral("user_consent_accepted"), true);
        world.signInAsGuest();
        const auto frame = startApplication({}, {}, false);
        QVERIFY(frame->window);
        QCoreApplication::processEvents();
        QVERIFY(!frame->window->isVisible());
        QCOMPARE(frame->window->size(), QSize(400, 750));
    }
};

QTEST_MAIN(TestLaunchAtLoginUi)
#include "test_launch_at_login_ui.moc"
