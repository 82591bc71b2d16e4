// Where the client's files live (the XDG folders and their defaults, the
// owner-only runtime folder), and the one-time move of the files earlier
// versions kept in the documents folder and under "DuvuzERO/DuvuzERO".
#include "control/runtime_folder.h"
#include "core/app_folders.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "platform/old_file_places.h"
#include "tunnel/sing_box_windows_service.h"
#include "tunnel/windows_openvpn_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace duvuzero;

namespace appFoldersTest {

// Sets variables for one test and puts the earlier values back (the test
// program's own folders among them).
class Variables {
public:
    ~Variables()
    {
        for (const auto &[name, before] : m_before) {
            if (before)
                qputenv(name.constData(), *before);
            else
                qunsetenv(name.constData());
        }
    }
    void set(const char *name, const QString &value)
    {
        remember(name);
        qputenv(name, QFile::encodeName(value));
    }
    void unset(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }

private:
    void remember(const char *name)
    {
        if (!m_before.count(name))
            m_before[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    std::map<QByteArray, std::optional<QByteArray>> m_before;
};

int modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

bool writeFile(const QString &path, const QByteArray &bytes, int mode = 0600)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
           && (file.close(), ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) == 0);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file under `root`, relative to it, with its bytes.
std::map<QString, QByteArray> filesUnder(const QString &root)
{
    std::map<QString, QByteArray> files;
    QDirIterator walk(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        files[QDir(root).relativeFilePath(path)] = readFile(path);
    }
    return files;
}

} // namespace appFoldersTest

using namespace appFoldersTest;

class TestAppFolders : public QObject {
    Q_OBJECT

    // A home of the test's own with the documents, XDG and client folders in it.
    struct Home {
        QTemporaryDir dir;
        Variables variables;

        Home()
        {
            variables.set("HOME", path());
            variables.set("XDG_DATA_HOME", path() + "/xdg-data");
            variables.set("XDG_CONFIG_HOME", path() + "/xdg-config");
            variables.set("DUVUZERO_DOCUMENTS_DIR", path() + "/Documents");
            variables.unset("DUVUZERO_DATA_DIR");
            variables.unset("DUVUZERO_CONFIG_DIR");
            QDir().mkpath(documents());
        }
        QString path() const { return dir.path(); }
        QString documents() const { return path() + "/Documents"; }
        QString data() const { return path() + "/xdg-data/duvuzero"; }
        QString config() const { return path() + "/xdg-config/duvuzero"; }
        QString oldStore() const { return path() + "/xdg-config/DuvuzERO/DuvuzERO/preferences.json"; }
        QString oldKey() const { return path() + "/xdg-data/DuvuzERO/DuvuzERO/preferences.key"; }
        QString marker() const { return data() + "/moved-from-old-places"; }
    };

    // What an earlier version left: every kind of file it wrote, with the
    // modes it gave them, and a preferences store holding a sealed secret.
    static std::map<QString, QByteArray> populateOldLayout(const Home &home)
    {
        const std::map<QString, std::pair<QByteArray, int>> files = {
            {"DUVUZERO/SingBox/sing-box", {"#!/bin/sh\nexit 0\n", 0700}},
            {"VostuVPN/SingBox/config_1700000000000.json", {"{\"first\":1}", 0600}},
            {"VostuVPN/SingBox/config_1700000000001.json", {"{\"second\":2}", 0600}},
            {"QimVPN/config.ovpn", {"client\nremote 198.51.100.1 1194\n", 0600}},
            {"QimVPN/OpenVPN/QimOVPN", {"helper program", 0700}},
            {"QimVPN/OpenVPN/drivers/tap-driver", {"driver", 0600}},
        };
        std::map<QString, QByteArray> written;
        for (const auto &[name, content] : files) {
            if (!writeFile(home.documents() + '/' + name, content.first, content.second))
                return {};
            written[name] = content.first;
        }
        Preferences earlier(home.oldStore(), home.oldKey());
        if (!earlier.setString("token", "1|the-stored-token") || !earlier.setBool("darkMode", true))
            return {};
        return written;
    }

private slots:
    void foldersFollowTheEnvironment_data()
    {
        QTest::addColumn<QString>("dataHome");   // "<unset>" leaves it out
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("dataOverride");
        QTest::addColumn<QString>("expectedData"); // "~" is the test's home
        QTest::addColumn<QString>("expectedConfig");
        QTest::newRow("XDG folders") << "/x/data" << "/x/config" << "<unset>" << "/x/data/duvuzero" << "/x/config/duvuzero";
        QTest::newRow("unset: defaults") << "<unset>" << "<unset>" << "<unset>" << "~/.local/share/duvuzero" << "~/.config/duvuzero";
        QTest::newRow("empty: defaults") << "" << "" << "<unset>" << "~/.local/share/duvuzero" << "~/.config/duvuzero";
        QTest::newRow("relative: ignored") << "data" << "./config" << "<unset>" << "~/.local/share/duvuzero" << "~/.config/duvuzero";
        QTest::newRow("trailing slash") << "/x/data/" << "/x//config" << "<unset>" << "/x/data/duvuzero" << "/x/config/duvuzero";
        QTest::newRow("client's own data folder") << "/x/data" << "/x/config" << "/y/mine" << "/y/mine" << "/x/config/duvuzero";
    }

    void foldersFollowTheEnvironment()
    {
        QFETCH(QString, dataHome);
        QFETCH(QString, configHome);
        QFETCH(QString, dataOverride);
        QFETCH(QString, expectedData);
        QFETCH(QString, expectedConfig);
        Variables variables;
        const QString home = QStringLiteral("/home/someone");
        variables.set("HOME", home);
        variables.unset("DUVUZERO_CONFIG_DIR");
        for (const auto &[name, value] : {std::pair{"XDG_DATA_HOME", dataHome}, std::pair{"XDG_CONFIG_HOME", configHome},
                                          std::pair{"DUVUZERO_DATA_DIR", dataOverride}}) {
            if (value == "<unset>")
                variables.unset(name);
            else
                variables.set(name, value);
        }
        expectedData.replace('~', home);
        expectedConfig.replace('~', home);
        QCOMPARE(appDataDir(), expectedData);
        QCOMPARE(appConfigDir(), expectedConfig);
        // The files keep their names inside those folders.
        QCOMPARE(Preferences::defaultStoreFile(), expectedConfig + "/preferences.json");
        QCOMPARE(Preferences::defaultKeyFile(), expectedData + "/preferences.key");
        QCOMPARE(SingBoxWindowsService::executableFile(), expectedData + "/DUVUZERO/SingBox/sing-box");
        QCOMPARE(SingBoxWindowsService::configFolder(), expectedData + "/VostuVPN/SingBox");
        QCOMPARE(WindowsOpenVPNService::clientFolder(), expectedData + "/QimVPN");
        QCOMPARE(WindowsOpenVPNService::helperFolder(), expectedData + "/QimVPN/OpenVPN");
    }

    void runtimeFolderIsOwnerOnly_data()
    {
        QTest::addColumn<QString>("runtime"); // "<unset>" leaves it out; "*" is a folder of the test
        QTest::addColumn<QString>("before");  // what is at the client's runtime folder first
        QTest::addColumn<bool>("usable");
        QTest::newRow("made") << "*" << "nothing" << true;
        QTest::newRow("session folder missing too") << "*/gone" << "nothing" << true;
        QTest::newRow("open to others: closed") << "*" << "folder 0755" << true;
        QTest::newRow("a link: refused") << "*" << "link" << false;
        QTest::newRow("a file: refused") << "*" << "file" << false;
        QTest::newRow("unset: temporary folder") << "<unset>" << "nothing" << true;
        QTest::newRow("relative: temporary folder") << "run/user" << "nothing" << true;
    }

    void runtimeFolderIsOwnerOnly()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, before);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Variables variables;
        variables.set("TMPDIR", dir.filePath("tmp"));
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        QString expected;
        if (runtime == "<unset>" || !runtime.startsWith('*')) {
            if (runtime == "<unset>")
                variables.unset("XDG_RUNTIME_DIR");
            else
                variables.set("XDG_RUNTIME_DIR", runtime);
            expected = dir.filePath("tmp") + QStringLiteral("/duvuzero-%1").arg(::geteuid());
        } else {
            runtime.replace('*', dir.filePath("run"));
            variables.set("XDG_RUNTIME_DIR", runtime);
            expected = runtime + "/duvuzero";
        }
        if (before == "folder 0755") {
            QVERIFY(QDir().mkpath(expected));
            QVERIFY(writeFile(expected + "/kept", "x"));
            QCOMPARE(::chmod(QFile::encodeName(expected).constData(), 0755), 0);
        } else if (before == "link") {
            QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
            QCOMPARE(::chmod(QFile::encodeName(dir.filePath("elsewhere")).constData(), 0755), 0);
            QVERIFY(QDir().mkpath(runtime));
            QVERIFY(QFile::link(dir.filePath("elsewhere"), expected));
        } else if (before == "file") {
            QVERIFY(writeFile(expected, "not a folder", 0644));
        }

        QString why;
        const std::optional<QString> answered = userRuntimeFolder(&why);
        if (!usable) {
            QVERIFY(!answered);
            QVERIFY2(why.contains(expected), qPrintable(why));
            // Left as it was: nothing is made private through a link.
            if (before == "link")
                QCOMPARE(modeOf(dir.filePath("elsewhere")), 0755);
            else
                QCOMPARE(modeOf(expected), 0644);
            return;
        }
        QCOMPARE(answered, std::optional<QString>(expected));
        QVERIFY(QFileInfo(expected).isDir() && !QFileInfo(expected).isSymLink());
        QCOMPARE(modeOf(expected), 0700);
        if (before == "folder 0755")
            QCOMPARE(readFile(expected + "/kept"), QByteArray("x"));
        // Asked again, the same folder.
        QCOMPARE(userRuntimeFolder(), std::optional<QString>(expected));
    }

    // Every file of the old layout reaches the new place once, unchanged and
    // with its mode; a file already at the new place is not replaced and the
    // old one stays; the preferences open with their moved key.
    void oldLayoutMovesOnceAndNothingIsLost()
    {
        Home home;
        QVERIFY(home.dir.isValid());
        const std::map<QString, QByteArray> old = populateOldLayout(home);
        QVERIFY(!old.empty());
        const QByteArray oldStoreBytes = readFile(home.oldStore());
        const QByteArray oldKeyBytes = readFile(home.oldKey());
        // Already at the new place: a newer configuration of the same name.
        const QString clash = "VostuVPN/SingBox/config_1700000000001.json";
        QVERIFY(writeFile(home.data() + '/' + clash, "{\"newer\":true}"));
        // The user's own things in the documents folder are not ours to move.
        QVERIFY(writeFile(home.documents() + "/letter.txt", "Dear ..."));
        QVERIFY(writeFile(home.documents() + "/Vacation/photo.jpg", "jpeg"));

        LogCapture log;
        const OldPlacesMove first = moveFilesFromOldPlaces();
        const QString logged = log.lines().join('\n');
        QCOMPARE(first.moved, int(old.size()) - 1 + 2); // the store and its key too
        QCOMPARE(first.kept, 1);
        QCOMPARE(first.failed, 0);
        QVERIFY(!first.alreadyDone);

        for (const auto &[name, bytes] : old) {
            const QString now = home.data() + '/' + name;
            const QString was = home.documents() + '/' + name;
            if (name == clash) {
                QCOMPARE(readFile(now), QByteArray("{\"newer\":true}"));
                QCOMPARE(readFile(was), bytes);
                QVERIFY2(log.contains(QStringLiteral("Folders: kept %1 where it is: %2 already exists").arg(was, now)), qPrintable(logged));
                continue;
            }
            QCOMPARE(readFile(now), bytes);
            QVERIFY2(!QFileInfo::exists(was), qPrintable(was));
            QVERIFY2(log.contains(QStringLiteral("Folders: moved %1 to %2").arg(was, now)), qPrintable(logged));
        }
        QCOMPARE(modeOf(home.data() + "/DUVUZERO/SingBox/sing-box"), 0700);
        QCOMPARE(modeOf(home.data() + "/QimVPN/OpenVPN/QimOVPN"), 0700);
        QCOMPARE(modeOf(home.data() + "/QimVPN/config.ovpn"), 0600);
        // The folders made for them hold keys and passwords (the data folder
        // itself was there before, made by this test).
        for (const QString folder : {"/DUVUZERO", "/DUVUZERO/SingBox", "/QimVPN", "/QimVPN/OpenVPN", "/QimVPN/OpenVPN/drivers"})
            QCOMPARE(modeOf(home.data() + folder), 0700);
        QCOMPARE(modeOf(home.config()), 0700);

        // The preferences and their key moved together: the secret opens.
        QCOMPARE(readFile(home.config() + "/preferences.json"), oldStoreBytes);
        QCOMPARE(readFile(home.data() + "/preferences.key"), oldKeyBytes);
        QVERIFY(!QFileInfo::exists(home.oldStore()) && !QFileInfo::exists(home.oldKey()));
        QVERIFY(!QFileInfo::exists(home.path() + "/xdg-config/DuvuzERO"));
        QVERIFY(!QFileInfo::exists(home.path() + "/xdg-data/DuvuzERO"));
        {
            Preferences moved(Preferences::defaultStoreFile(), Preferences::defaultKeyFile());
            QCOMPARE(moved.getString("token"), std::optional<QString>("1|the-stored-token"));
            QCOMPARE(moved.getBool("darkMode"), std::optional<bool>(true));
        }

        // Emptied folders are gone; the one still holding the kept file and
        // the user's own things stay.
        QVERIFY(!QFileInfo::exists(home.documents() + "/DUVUZERO"));
        QVERIFY(!QFileInfo::exists(home.documents() + "/QimVPN"));
        QVERIFY(QFileInfo::exists(home.documents() + "/VostuVPN/SingBox"));
        QCOMPARE(filesUnder(home.documents()),
                 (std::map<QString, QByteArray>{{clash, old.at(clash)}, {"letter.txt", "Dear ..."}, {"Vacation/photo.jpg", "jpeg"}}));
        QVERIFY(QFileInfo::exists(home.marker()));

        // The next start moves nothing, even a file that appears at an old place since.
        const auto dataBefore = filesUnder(home.data());
        QVERIFY(writeFile(home.documents() + "/QimVPN/config.ovpn", "written by an old client since"));
        log.clear();
        const OldPlacesMove second = moveFilesFromOldPlaces();
        QVERIFY(second.alreadyDone);
        QCOMPARE(second.moved + second.kept + second.failed, 0);
        QCOMPARE(log.lines(), QStringList());
        QCOMPARE(filesUnder(home.data()), dataBefore);
        QCOMPARE(readFile(home.documents() + "/QimVPN/config.ovpn"), QByteArray("written by an old client since"));
    }

    // A preferences store already at the new place keeps the old store and
    // key where they are: a store is never paired with another store's key.
    void preferencesInUseAreNotReplaced_data()
    {
        QTest::addColumn<QString>("inUse");
        QTest::newRow("store") << "store";
        QTest::newRow("key") << "key";
    }

    void preferencesInUseAreNotReplaced()
    {
        QFETCH(QString, inUse);
        Home home;
        {
            Preferences earlier(home.oldStore(), home.oldKey());
            QVERIFY(earlier.setString("token", "1|old"));
        }
        const QByteArray oldStore = readFile(home.oldStore());
        const QByteArray oldKey = readFile(home.oldKey());
        const QString current = inUse == "store" ? home.config() + "/preferences.json" : home.data() + "/preferences.key";
        QVERIFY(writeFile(current, "in use"));

        LogCapture log;
        const OldPlacesMove pass = moveFilesFromOldPlaces();
        QCOMPARE(pass.moved, 0);
        QCOMPARE(pass.kept, 2);
        QCOMPARE(pass.failed, 0);
        QCOMPARE(readFile(current), QByteArray("in use"));
        QCOMPARE(readFile(home.oldStore()), oldStore);
        QCOMPARE(readFile(home.oldKey()), oldKey);
        QVERIFY(log.mentions("Folders: kept " + home.oldStore() + " where it is"));
        QVERIFY(log.mentions("Folders: kept " + home.oldKey() + " where it is"));
        QCOMPARE(QFileInfo::exists(inUse == "store" ? home.data() + "/preferences.key" : home.config() + "/preferences.json"), false);
    }

    // The client's own folders named by variable were the same for earlier
    // versions: the preferences under "DuvuzERO/DuvuzERO" then belong to
    // another setup (the user's own client beside a development run) and stay.
    void preferencesStayWhenTheClientsFoldersAreNamed()
    {
        Home home;
        {
            Preferences earlier(home.oldStore(), home.oldKey());
            QVERIFY(earlier.setString("token", "1|the user's own"));
        }
        home.variables.set("DUVUZERO_CONFIG_DIR", home.path() + "/run/config");
        home.variables.set("DUVUZERO_DATA_DIR", home.path() + "/run/data");
        QVERIFY(writeFile(home.documents() + "/QimVPN/config.ovpn", "profile"));

        const OldPlacesMove pass = moveFilesFromOldPlaces();
        QCOMPARE(pass.moved, 1);
        QCOMPARE(pass.kept + pass.failed, 0);
        QCOMPARE(readFile(home.path() + "/run/data/QimVPN/config.ovpn"), QByteArray("profile"));
        // Every folder made on the way is owner-only.
        for (const QString folder : {"/run", "/run/data", "/run/data/QimVPN"})
            QCOMPARE(modeOf(home.path() + folder), 0700);
        QVERIFY(QFileInfo::exists(home.oldStore()) && QFileInfo::exists(home.oldKey()));
        QVERIFY(!QFileInfo::exists(home.path() + "/run/config/preferences.json"));
        QVERIFY(!QFileInfo::exists(home.path() + "/run/data/preferences.key"));
    }

    // A move that fails leaves the file where it was, says so, and is tried
    // again at the next start, which finishes it.
    void failedMoveIsKeptAndRetried()
    {
        Home home;
        QVERIFY(writeFile(home.documents() + "/QimVPN/config.ovpn", "profile"));
        QVERIFY(writeFile(home.documents() + "/DUVUZERO/SingBox/sing-box", "program", 0700));
        // A plain file where the new folder has to be.
        QVERIFY(writeFile(home.data() + "/QimVPN", "in the way"));

        LogCapture log;
        const OldPlacesMove first = moveFilesFromOldPlaces();
        QCOMPARE(first.failed, 1);
        QCOMPARE(first.moved, 1);
        QCOMPARE(readFile(home.documents() + "/QimVPN/config.ovpn"), QByteArray("profile"));
        QCOMPARE(readFile(home.data() + "/DUVUZERO/SingBox/sing-box"), QByteArray("program"));
        QVERIFY2(log.mentions(QStringLiteral("Folders: cannot move %1/QimVPN/config.ovpn to %2/QimVPN/config.ovpn")
                                  .arg(home.documents(), home.data())),
                 qPrintable(log.lines().join('\n')));
        QVERIFY(!QFileInfo::exists(home.marker()));

        QVERIFY(QFile::remove(home.data() + "/QimVPN"));
        const OldPlacesMove second = moveFilesFromOldPlaces();
        QCOMPARE(second.moved, 1);
        QCOMPARE(second.failed, 0);
        QCOMPARE(readFile(home.data() + "/QimVPN/config.ovpn"), QByteArray("profile"));
        QVERIFY(!QFileInfo::exists(home.documents() + "/QimVPN"));
    }

    // With nothing at the old places a start writes nothing at all.
    void nothingToMoveWritesNothing()
    {
        Home home;
        QVERIFY(writeFile(home.documents() + "/letter.txt", "Dear ..."));
        LogCapture log;
        const OldPlacesMove pass = moveFilesFromOldPlaces();
        QCOMPARE(pass.moved + pass.kept + pass.failed, 0);
        QVERIFY(!pass.alreadyDone);
        QCOMPARE(log.lines(), QStringList());
        QVERIFY(!QFileInfo::exists(home.path() + "/xdg-data"));
        QVERIFY(!QFileInfo::exists(home.path() + "/xdg-config"));
    }
};

QTEST_GUILESS_MAIN(TestAppFolders)
#include "test_app_folders.moc"
