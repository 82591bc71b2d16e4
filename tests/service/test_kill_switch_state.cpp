// The kill switch's files in the service's runtime folder: the setting read
// back as stored, anything else read as off; the mark of a tunnel meant to
// be up with its protocol, and gone once cleared.
#include "service/kill_switch_state.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace duvuzero;

// Named apart: the test runner may compile this file with others in one unit.
namespace killswitchstatetest {

class TestKillSwitchState : public QObject {
    Q_OBJECT

private slots:
    void settingRoundTrips()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const KillSwitchState state(folder.path());
        QVERIFY(!state.setting().enabled);
        QVERIFY(state.setting().allowLocalNetwork);
        for (const KillSwitchSetting setting : {KillSwitchSetting{true, false}, KillSwitchSetting{true, true},
                                                KillSwitchSetting{false, false}}) {
            QVERIFY(state.store(setting));
            QCOMPARE(state.setting().enabled, setting.enabled);
            QCOMPARE(state.setting().allowLocalNetwork, setting.allowLocalNetwork);
        }
    }

    void unknownContentIsOff_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one word") << QByteArray("on\n");
        QTest::newRow("unknown word") << QByteArray("yes local\n");
        QTest::newRow("extra word") << QByteArray("on local extra\n");
    }

    void unknownContentIsOff()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("kill-switch")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
        QVERIFY(!KillSwitchState(folder.path()).setting().enabled);
    }

    void markOfATunnelMeantUp()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const KillSwitchState state(folder.path());
        QCOMPARE(state.tunnelMeantUp(), std::nullopt);
        QVERIFY(state.markTunnelMeantUp(QStringLiteral("openvpn")));
        QCOMPARE(state.tunnelMeantUp(), std::optional<QString>(QStringLiteral("openvpn")));
        state.clearTunnelMeantUp();
        QCOMPARE(state.tunnelMeantUp(), std::nullopt);
    }
};

} // namespace killswitchstatetest

QTEST_GUILESS_MAIN(killswitchstatetest::TestKillSwitchState)
#include "test_kill_switch_state.moc"
