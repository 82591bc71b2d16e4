// The kill switch's files in the service's runtime folder: the setting read
// back as stored, anything else read as off; the mark of a tunnel meant to
// be up with its protocol, and gone once cleared. A link or a FIFO at
// either name is neither followed nor waited on.
#include "service/kill_switch_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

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

    void linksAndFifosAreNotFollowed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link at kill-switch") << QStringLiteral("kill-switch") << QStringLiteral("link");
        QTest::newRow("a link at tunnel-meant-up") << QStringLiteral("tunnel-meant-up") << QStringLiteral("link");
        QTest::newRow("a FIFO at kill-switch") << QStringLiteral("kill-switch") << QStringLiteral("fifo");
        QTest::newRow("a FIFO at tunnel-meant-up") << QStringLiteral("tunnel-meant-up") << QStringLiteral("fifo");
    }

    // What a link at either name points to (a file of root's elsewhere) is
    // neither read nor changed, and a FIFO there is not waited on: the
    // service reads nothing stored, and a write puts a file of its own in
    // the link's or the FIFO's place.
    void linksAndFifosAreNotFollowed()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const bool setting = name == QLatin1String("kill-switch");
        QTemporaryDir folder;
        QTemporaryDir outside;
        QVERIFY(folder.isValid() && outside.isValid());
        const QString victim = outside.filePath(QStringLiteral("victim"));
        // What the service would read as a setting or a mark, were it to follow.
        const QByteArray victimContent = setting ? "on no-local\n" : "openvpn\n";
        QFile victimFile(victim);
        QVERIFY(victimFile.open(QIODevice::WriteOnly));
        QCOMPARE(victimFile.write(victimContent), victimContent.size());
        victimFile.close();
        QVERIFY(victimFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(victim).constData(), &before), 0);
        const QByteArray placed = QFile::encodeName(folder.filePath(name));
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(victim, folder.filePath(name)));
        else
            QCOMPARE(::mkfifo(placed.constData(), 0600), 0);

        const KillSwitchState state(folder.path());
        QVERIFY(!state.setting().enabled);
        QCOMPARE(state.tunnelMeantUp(), std::nullopt);
        if (setting)
            QVERIFY(state.store(KillSwitchSetting{true, true}));
        else
            QVERIFY(state.markTunnelMeantUp(QStringLiteral("sing-box")));

        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(victim).constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_ino, before.st_ino);
        QVERIFY(victimFile.open(QIODevice::ReadOnly));
        QCOMPARE(victimFile.readAll(), victimContent);
        victimFile.close();
        struct stat stored {};
        QCOMPARE(::lstat(placed.constData(), &stored), 0);
        QVERIFY(S_ISREG(stored.st_mode));
        QFile storedFile(folder.filePath(name));
        QVERIFY(storedFile.open(QIODevice::ReadOnly));
        QCOMPARE(storedFile.readAll(), setting ? QByteArray("on local\n") : QByteArray("sing-box\n"));
        if (setting) {
            QVERIFY(state.setting().enabled);
        } else {
            QCOMPARE(state.tunnelMeantUp(), std::optional<QString>(QStringLiteral("sing-box")));
            // A clear takes a link away, never what it points to.
            QVERIFY(QFile::remove(folder.filePath(name)));
            QVERIFY(QFile::link(victim, folder.filePath(name)));
            state.clearTunnelMeantUp();
            QVERIFY(!QFileInfo(folder.filePath(name)).isSymLink());
            QVERIFY(QFileInfo::exists(victim));
        }
        // Nothing but the file itself is left in the folder.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 setting ? QStringList{name} : QStringList());
    }
};

} // namespace killswitchstatetest

QTEST_GUILESS_MAIN(killswitchstatetest::TestKillSwitchState)
#include "test_kill_switch_state.moc"
