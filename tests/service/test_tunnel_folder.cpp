// The tunnel's private folders played against by the tunnel user, for real:
// as root with a throwaway system user of the test's own, whose programs
// (tunnel_user_probe) plant links, nest folders, fill the folder and swap a
// folder for a link while root removes it. Root's files outside stay as
// they were, a folder that cannot be removed refuses the next start, and
// the tmpfs bounds what the user may write.
#include "support/mount_table.h"
#include "service/folder_removal.h"
#include "service/tunnel_folder.h"
#include "throwaway_user.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace duvuzero;
using namespace duvuzero::testing;

// Named apart: the test runner may compile this file with others in one unit.
namespace tunnelfoldertest {

using Files = QList<QPair<QString, QByteArray>>;

// What the service writes for a tunnel, under each name it uses.
const Files tunnelFiles{{QStringLiteral("config.json"), QByteArray("{\"log\":{}}\n")},
                        {QStringLiteral("profile.ovpn"), QByteArray("client\nremote 192.0.2.1 1194\n")}};
const QStringList plantedNames{"config.json", "profile.ovpn", "management.sock", "dns.json"};
const QByteArray victimContent = "root's own file, which nobody else may change\n";

class TestTunnelFolder : public QObject {
    Q_OBJECT

    ThrowawayUser m_user;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    std::unique_ptr<QTemporaryDir> m_base;

    QString runtime() const { return m_base->filePath(QStringLiteral("run")); }
    QString pathOf(const QString &name) const { return runtime() + QLatin1Char('/') + name; }

    // tunnel_user_probe as the throwaway user: the line it says.
    QByteArray asUser(const QStringList &arguments) const
    {
        return m_user.run(QStringLiteral(TUNNEL_USER_PROBE), arguments);
    }

    void startAsUser(QProcess &probe, const QStringList &arguments) const
    {
        m_user.start(probe, QStringLiteral(TUNNEL_USER_PROBE), arguments);
    }

    // A file of root's outside every tunnel folder (0644).
    QString victim(const QString &name) const
    {
        const QString path = m_base->filePath(QStringLiteral("victims/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(victimContent) != victimContent.size())
            return {};
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return path;
    }

    // Empty when the victim is as it was made; else what changed.
    static QString changed(const QString &path)
    {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return path + QStringLiteral(" is gone");
        if (!S_ISREG(info.st_mode) || (info.st_mode & 07777) != 0644 || info.st_uid != 0 || info.st_gid != 0)
            return path + QStringLiteral(" changed mode or owner");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != victimContent)
            return path + QStringLiteral(" changed content");
        return {};
    }

    static struct stat statOf(const QString &path)
    {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info;
    }

    QStringList tunnelFolderNames() const
    {
        return QDir(runtime()).entryList({QStringLiteral("tunnel*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
    }

    // A start as the service makes it while it may not mount (no
    // CAP_SYS_ADMIN): in a child of the test's without that capability.
    // "<name>\n<note>", or "error <text>".
    QByteArray makeWithoutMounting() const
    {
        int channel[2];
        if (::pipe(channel) != 0)
            return "error no pipe";
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            ::syscall(SYS_capget, &header, data);
            data[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
            data[CAP_SYS_ADMIN / 32].permitted &= ~(1u << (CAP_SYS_ADMIN % 32));
            QByteArray said;
            if (::syscall(SYS_capset, &header, data) != 0) {
                said = "error capset";
            } else {
                TunnelFolders folders(runtime());
                QString error;
                const std::optional<TunnelFolders::Folder> made = folders.make(tunnelFiles, m_uid, m_gid, &error);
                said = made ? made->name.toUtf8() + '\n' + made->note.toUtf8() : "error " + error.toUtf8();
            }
            [[maybe_unused]] const ssize_t written = ::write(channel[1], said.constData(), size_t(said.size()));
            ::_exit(0);
        }
        ::close(channel[1]);
        QByteArray said;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
            said.append(buffer, got);
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return said;
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: the folders are root's, the attacker a user of the test's own");
        if (worldparts::findTool(QStringLiteral("useradd")).isEmpty())
            QSKIP("needs useradd");
        QString failure;
        QVERIFY2(m_user.create(&failure), qPrintable(failure));
        m_uid = m_user.uid();
        m_gid = m_user.gid();
    }

    // A runtime folder as systemd makes it (root's, 0711) in a folder the
    // user may pass through.
    void init()
    {
        m_base = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/dvz-folder-XXXXXX"));
        QVERIFY(m_base->isValid());
        QCOMPARE(::chmod(QFile::encodeName(m_base->path()).constData(), 0755), 0);
        QCOMPARE(::mkdir(QFile::encodeName(runtime()).constData(), 0711), 0);
        QCOMPARE(::chmod(QFile::encodeName(runtime()).constData(), 0711), 0);
    }

    void cleanup()
    {
        QString failure;
        QVERIFY2(worldparts::killProcessesOfUser(m_uid, &failure), qPrintable(failure));
        unmountAllUnder(m_base->path());
        // rm goes by descriptors too, also below nests longer than a path may be.
        QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--one-file-system"),
                                                         m_base->path()}),
                 0);
        m_base.reset();
    }

    // Each start gets a folder of its own under a fresh name, root's until
    // it is filled, then the user's: 0700, its files 0600, on a small tmpfs
    // that runs and opens nothing; the last one goes when the next comes.
    void eachStartGetsAFreshFolder()
    {
        TunnelFolders folders(runtime());
        QString error;
        const std::optional<TunnelFolders::Folder> first = folders.make(tunnelFiles, m_uid, m_gid, &error);
        QVERIFY2(first, qPrintable(error));
        QVERIFY2(QRegularExpression(QStringLiteral("^tunnel\\.[A-Za-z0-9]{6}$")).match(first->name).hasMatch(),
                 qPrintable(first->name));
        QCOMPARE(first->path, pathOf(first->name));
        QCOMPARE(first->note, QString());
        const struct stat folder = statOf(first->path);
        QVERIFY(S_ISDIR(folder.st_mode));
        QCOMPARE(folder.st_mode & 07777, 0700u);
        QCOMPARE(folder.st_uid, m_uid);
        QCOMPARE(folder.st_gid, m_gid);
        for (const auto &[name, content] : tunnelFiles) {
            const QString path = first->path + QLatin1Char('/') + name;
            const struct stat file = statOf(path);
            QVERIFY(S_ISREG(file.st_mode));
            QCOMPARE(file.st_mode & 07777, 0600u);
            QCOMPARE(file.st_uid, m_uid);
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), content);
        }
        struct statfs fileSystem {};
        QCOMPARE(::statfs(QFile::encodeName(first->path).constData(), &fileSystem), 0);
        QCOMPARE(fileSystem.f_type, TMPFS_MAGIC);
        QCOMPARE(qint64(fileSystem.f_blocks) * qint64(fileSystem.f_bsize), TunnelFolders::sizeLimitBytes);
        QCOMPARE(qint64(fileSystem.f_files), qint64(TunnelFolders::entryLimit));
        struct statvfs flags {};
        QCOMPARE(::statvfs(QFile::encodeName(first->path).constData(), &flags), 0);
        QCOMPARE(flags.f_flag & (ST_NOSUID | ST_NODEV | ST_NOEXEC), ST_NOSUID | ST_NODEV | ST_NOEXEC);

        const std::optional<TunnelFolders::Folder> second = folders.make(tunnelFiles, m_uid, m_gid, &error);
        QVERIFY2(second, qPrintable(error));
        QVERIFY(second->name != first->name);
        QCOMPARE(tunnelFolderNames(), QStringList{second->name});
        QCOMPARE(mountPointsUnder(runtime()), QStringList{second->path});
        QVERIFY2(folders.remove(second->name, &error), qPrintable(error));
        QCOMPARE(tunnelFolderNames(), QStringList());
        QVERIFY(!mountedUnder(runtime()));
    }

    void plantedLinksNeverReachRoot_data()
    {
        QTest::addColumn<bool>("tmpfs");
        QTest::newRow("on its tmpfs") << true;
        QTest::newRow("a plain folder") << false;
    }

    // A program of the user's that outlives its tunnel keeps links to files
    // of root's at each name the service writes, putting them back as soon
    // as they go, and has nested folders deeper than a path may be long,
    // which removal by path cannot follow: neither the removal at the
    // tunnel's end nor the next start touches any of root's files, and the
    // start's own files are new ones in a folder of its own.
    void plantedLinksNeverReachRoot()
    {
        QFETCH(bool, tmpfs);
        TunnelFolders folders(runtime(), tmpfs ? TunnelFolders::Limit::tmpfs : TunnelFolders::Limit::none);
        QString error;
        const std::optional<TunnelFolders::Folder> first = folders.make(tunnelFiles, m_uid, m_gid, &error);
        QVERIFY2(first, qPrintable(error));
        QStringList victims;
        for (const QString &name : plantedNames)
            victims << victim(name);
        QCOMPARE(asUser({QStringLiteral("nest"), first->path, QStringLiteral("25"), QStringLiteral("200")}),
                 QByteArray("nested 25 bottom"));
        // One program per name, each keeping its link in.
        std::vector<std::unique_ptr<QProcess>> planters;
        for (qsizetype i = 0; i < plantedNames.size(); ++i) {
            planters.push_back(std::make_unique<QProcess>());
            startAsUser(*planters.back(), {QStringLiteral("replant"), first->path, victims[i], QStringLiteral("20"),
                                           plantedNames[i]});
        }
        for (const auto &planter : planters) {
            QVERIFY(QTest::qWaitFor([&] { return planter->canReadLine(); }, 30000));
            QCOMPARE(planter->readLine().trimmed(), QByteArray("planting"));
        }

        // The tunnel's end, then the next start.
        const bool removed = folders.remove(first->name, &error);
        const QString removalError = error;
        const std::optional<TunnelFolders::Folder> second = folders.make(tunnelFiles, m_uid, m_gid, &error);
        for (const QString &path : std::as_const(victims))
            QVERIFY2(changed(path).isEmpty(), qPrintable(changed(path)));
        QVERIFY2(removed, qPrintable(removalError));
        QVERIFY2(second, qPrintable(error));
        QVERIFY(second->name != first->name);
        QCOMPARE(tunnelFolderNames(), QStringList{second->name});
        for (const auto &[name, content] : tunnelFiles) {
            const QString path = second->path + QLatin1Char('/') + name;
            QVERIFY(S_ISREG(statOf(path).st_mode));
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), content);
        }
        // Their folder gone, the planters give up by themselves.
        for (const auto &planter : planters)
            QVERIFY(QTest::qWaitFor([&] { return planter->state() == QProcess::NotRunning; }, 30000));
        QVERIFY2(folders.remove(second->name, &error), qPrintable(error));
    }

    void unremovableFolderRefusesTheStart_data()
    {
        QTest::addColumn<QString>("hold");
        QTest::newRow("folders nested deeper than removal goes") << QStringLiteral("nest");
        QTest::newRow("another file system mounted inside") << QStringLiteral("mount");
    }

    // A folder that cannot be removed refuses every start while it stays,
    // and touches nothing of root's; once it can go, a start removes it.
    void unremovableFolderRefusesTheStart()
    {
        QFETCH(QString, hold);
        TunnelFolders folders(runtime(), TunnelFolders::Limit::none);
        QString error;
        const std::optional<TunnelFolders::Folder> first = folders.make(tunnelFiles, m_uid, m_gid, &error);
        QVERIFY2(first, qPrintable(error));
        const QString victimPath = victim(QStringLiteral("config.json"));
        QCOMPARE(asUser({QStringLiteral("plant"), first->path, victimPath, QStringLiteral("config.json")}),
                 QByteArray("planted 1"));
        const QString inner = first->path + QStringLiteral("/inner");
        if (hold == QLatin1String("nest")) {
            const QByteArray levels = QByteArray::number(folderremoval::maxDepth + 8);
            QCOMPARE(asUser({QStringLiteral("nest"), first->path, QString::fromLatin1(levels), QStringLiteral("1")}),
                     "nested " + levels + " bottom");
        } else {
            QCOMPARE(asUser({QStringLiteral("files"), inner, QStringLiteral("0")}), QByteArray("files 0"));
            QCOMPARE(::mount("dvz-test", QFile::encodeName(inner).constData(), "tmpfs", 0, "size=1m"), 0);
        }

        for (int start = 0; start < 2; ++start) {
            QVERIFY(!folders.make(tunnelFiles, m_uid, m_gid, &error));
            QVERIFY2(error.startsWith(QStringLiteral("the folder of an earlier tunnel cannot be removed: cannot remove ")
                                      + first->path),
                     qPrintable(error));
            QCOMPARE(tunnelFolderNames(), QStringList{first->name});
            // However deep the folder that stays, the text stays short.
            QVERIFY2(error.size() < 600, qPrintable(error));
        }
        QVERIFY2(changed(victimPath).isEmpty(), qPrintable(changed(victimPath)));

        if (hold == QLatin1String("nest"))
            QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), first->path + QStringLiteral("/n")}), 0);
        else
            QCOMPARE(::umount2(QFile::encodeName(inner).constData(), MNT_DETACH), 0);
        const std::optional<TunnelFolders::Folder> next = folders.make(tunnelFiles, m_uid, m_gid, &error);
        QVERIFY2(next, qPrintable(error));
        QCOMPARE(tunnelFolderNames(), QStringList{next->name});
        QVERIFY2(changed(victimPath).isEmpty(), qPrintable(changed(victimPath)));
    }

    void removalWhileTheUserSwapsAFolderAndALink_data()
    {
        QTest::addColumn<QString>("where"); // the folder the user swaps in, relative to its tunnel folder
        QTest::newRow("at the top") << QString();
        QTest::newRow("one folder down") << QStringLiteral("/race");
    }

    // While root removes the folder, a program of the user swaps a folder
    // full of its files and a link to a folder full of root's, as fast as
    // it can: every file of root's stays, and the folder goes. A few rounds:
    // a race is won or lost by chance.
    void removalWhileTheUserSwapsAFolderAndALink()
    {
        QFETCH(QString, where);
        constexpr int fileCount = 60;
        constexpr int rounds = 4;
        TunnelFolders folders(runtime(), TunnelFolders::Limit::none);
        for (int round = 0; round < rounds; ++round) {
            QStringList victims;
            for (int i = 0; i < fileCount; ++i)
                victims << victim(QStringLiteral("folder/file-%1").arg(i));
            const QString victimFolder = QFileInfo(victims.first()).path();
            QString error;
            const std::optional<TunnelFolders::Folder> made = folders.make(tunnelFiles, m_uid, m_gid, &error);
            QVERIFY2(made, qPrintable(error));
            const QString swapped = made->path + where;
            if (!where.isEmpty())
                QCOMPARE(asUser({QStringLiteral("files"), swapped, QStringLiteral("0")}), QByteArray("files 0"));
            QCOMPARE(asUser({QStringLiteral("files"), swapped + QStringLiteral("/data"), QString::number(fileCount)}),
                     "files " + QByteArray::number(fileCount));
            QCOMPARE(asUser({QStringLiteral("plant"), swapped, victimFolder, QStringLiteral("link")}),
                     QByteArray("planted 1"));

            QProcess racer;
            startAsUser(racer, {QStringLiteral("race"), swapped, QStringLiteral("data"), QStringLiteral("link"),
                                QStringLiteral("20")});
            QVERIFY(QTest::qWaitFor([&] { return racer.canReadLine(); }, 30000));
            QCOMPARE(racer.readLine().trimmed(), QByteArray("racing"));
            const bool removed = folders.remove(made->name, &error);
            // The racer ends by itself once its folder is gone (or it is shut out).
            QVERIFY(QTest::qWaitFor([&] { return racer.state() == QProcess::NotRunning; }, 60000));
            const QByteArray raced = racer.readAllStandardOutput().trimmed();
            QVERIFY2(raced.startsWith("exchanges "), raced.constData());
            QStringList lost;
            for (const QString &path : std::as_const(victims)) {
                if (!changed(path).isEmpty())
                    lost << changed(path);
            }
            QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("round %1, %2 of %3: ").arg(round).arg(lost.size()).arg(fileCount)
                                                + lost.join(QStringLiteral(", "))));
            QVERIFY2(removed, qPrintable(error));
            QCOMPARE(tunnelFolderNames(), QStringList());
            qInfo("round %d: the user swapped %s times", round, raced.mid(10).constData());
        }
    }

    // The user cannot write more than the tmpfs holds, in bytes or in
    // entries; removal leaves nothing mounted.
    void theTmpfsBoundsWhatTheUserWrites()
    {
        TunnelFolders folders(runtime());
        QString error;
        const std::optional<TunnelFolders::Folder> made = folders.make(tunnelFiles, m_uid, m_gid, &error);
        QVERIFY2(made, qPrintable(error));
        const QByteArray filled = asUser({QStringLiteral("fill"), made->path + QStringLiteral("/big"),
                                          QString::number(2 * TunnelFolders::sizeLimitBytes)});
        const QList<QByteArray> words = filled.split(' ');
        QVERIFY2(words.size() == 4 && words.value(3) == "ENOSPC", filled.constData());
        QVERIFY2(words.value(1).toLongLong() <= TunnelFolders::sizeLimitBytes, filled.constData());
        const QByteArray made2 = asUser({QStringLiteral("entries"), made->path, QString::number(4 * TunnelFolders::entryLimit)});
        QVERIFY2(made2.endsWith(" error ENOSPC") && made2.split(' ').value(1).toInt() < TunnelFolders::entryLimit,
                 made2.constData());

        QVERIFY2(folders.remove(made->name, &error), qPrintable(error));
        QVERIFY(!mountedUnder(m_base->path()));
        QCOMPARE(tunnelFolderNames(), QStringList());
    }

    // Where the service may not mount, a start still gets its folder, a
    // plain one, and says so in one line for the tunnel's output.
    void noMountFallsBackToAPlainFolder()
    {
        const QList<QByteArray> said = makeWithoutMounting().split('\n');
        QVERIFY2(said.size() == 2 && !said[0].startsWith("error"), said.join(' ').constData());
        const QString name = QString::fromUtf8(said[0]);
        QCOMPARE(QString::fromUtf8(said[1]),
                 QStringLiteral("the tunnel's folder has no size limit: cannot mount a tmpfs on it (Operation not permitted)"));
        const struct stat folder = statOf(pathOf(name));
        QCOMPARE(folder.st_dev, statOf(runtime()).st_dev);
        QCOMPARE(folder.st_uid, m_uid);
        QCOMPARE(folder.st_mode & 07777, 0700u);
        QVERIFY(S_ISREG(statOf(pathOf(name) + QStringLiteral("/config.json")).st_mode));
        QVERIFY(!mountedUnder(runtime()));
        TunnelFolders folders(runtime());
        QString error;
        QVERIFY2(folders.remove(name, &error), qPrintable(error));
        QCOMPARE(tunnelFolderNames(), QStringList());
    }

    // At the service's start: every tunnel folder of an earlier run goes,
    // the old fixed name too, mounted or not, links in them as links; the
    // runtime folder's other files stay.
    void leftoversOfEarlierRunsAreRemoved()
    {
        const QString victimPath = victim(QStringLiteral("kept"));
        const QStringList leftovers{"tunnel", "tunnel.AbC123", "tunnel.plain"};
        for (const QString &name : leftovers) {
            QCOMPARE(::mkdir(QFile::encodeName(pathOf(name)).constData(), 0700), 0);
            if (name == QLatin1String("tunnel.AbC123"))
                QCOMPARE(::mount("dvz-test", QFile::encodeName(pathOf(name)).constData(), "tmpfs", 0, "size=1m"), 0);
            QCOMPARE(::chown(QFile::encodeName(pathOf(name)).constData(), m_uid, m_gid), 0);
            QCOMPARE(asUser({QStringLiteral("plant"), pathOf(name), victimPath, QStringLiteral("config.json")}),
                     QByteArray("planted 1"));
            QCOMPARE(asUser({QStringLiteral("plant"), pathOf(name), QFileInfo(victimPath).path(), QStringLiteral("folder")}),
                     QByteArray("planted 1"));
            QCOMPARE(asUser({QStringLiteral("files"), pathOf(name) + QStringLiteral("/sub"), QStringLiteral("3")}),
                     QByteArray("files 3"));
        }
        const QStringList others{"kill-switch", "tunnel-meant-up", "resolv.conf.kept"};
        for (const QString &name : others) {
            QFile file(pathOf(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        TunnelFolders folders(runtime());
        QString error;
        int removed = 0;
        QVERIFY2(folders.removeAll(&error, &removed), qPrintable(error));
        QCOMPARE(removed, leftovers.size());
        QCOMPARE(tunnelFolderNames(), QStringList{"tunnel-meant-up"});
        for (const QString &name : others)
            QVERIFY(QFileInfo::exists(pathOf(name)));
        QVERIFY2(changed(victimPath).isEmpty(), qPrintable(changed(victimPath)));
        QVERIFY(!mountedUnder(runtime()));
    }

    void runtimeFolderMustBeRootsOwn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("missing") << "missing" << "cannot be opened as a folder of its own";
        QTest::newRow("a link to a folder") << "link" << "cannot be opened as a folder of its own";
        QTest::newRow("a file") << "file" << "cannot be opened as a folder of its own";
        QTest::newRow("a user's") << "user" << "is not root's";
        QTest::newRow("written by its group") << "group-writable" << "may be written by others than root (mode 0731)";
        QTest::newRow("written by others") << "others-writable" << "may be written by others than root (mode 0713)";
    }

    // A runtime folder another user could change refuses every start.
    void runtimeFolderMustBeRootsOwn()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        const QByteArray path = QFile::encodeName(runtime());
        QCOMPARE(::rmdir(path.constData()), 0);
        const QString real = m_base->filePath(QStringLiteral("real"));
        QCOMPARE(::mkdir(QFile::encodeName(real).constData(), 0711), 0);
        if (kind == QLatin1String("link"))
            QCOMPARE(::symlink(QFile::encodeName(real).constData(), path.constData()), 0);
        else if (kind == QLatin1String("file"))
            QVERIFY(QFile(runtime()).open(QIODevice::WriteOnly));
        else if (kind != QLatin1String("missing"))
            QCOMPARE(::mkdir(path.constData(), 0711), 0);
        if (kind == QLatin1String("user"))
            QCOMPARE(::chown(path.constData(), m_uid, m_gid), 0);
        if (kind == QLatin1String("group-writable"))
            QCOMPARE(::chmod(path.constData(), 0731), 0);
        if (kind == QLatin1String("others-writable"))
            QCOMPARE(::chmod(path.constData(), 0713), 0);
        TunnelFolders folders(runtime());
        QString error;
        QVERIFY(!folders.make(tunnelFiles, m_uid, m_gid, &error));
        QVERIFY2(error.startsWith(QStringLiteral("the runtime folder %1 ").arg(runtime())) && error.contains(refusal),
                 qPrintable(error));
        QVERIFY(!folders.removeAll(&error));
        QCOMPARE(QDir(real).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

} // namespace tunnelfoldertest

QTEST_GUILESS_MAIN(tunnelfoldertest::TestTunnelFolder)
#include "test_tunnel_folder.moc"
