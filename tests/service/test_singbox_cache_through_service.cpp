// sing-box's cache file across tunnels, through the service on a private
// system bus with throwaway users: what a tunnel leaves at the cache's name
// is kept, root's alone, for its owner's next tunnel, which finds it in its
// fresh folder as the tunnel user's; another user's tunnel never gets it;
// and what the tunnel user could put there instead (a link, a FIFO, a second
// name of another file, a file too large) is never followed or copied.
#include "support/mount_table.h"
#include "support/singbox_stand_in.h"
#include "support/system_bus_world.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace duvuzero::testing;
using User = SystemBusWorld::User;

// Named apart: the test runner may compile this file with others in one unit.
namespace singboxcachetest {

namespace {

constexpr int callLimitMs = 30000;

// The client's own configuration keeps its cache at sing-box's default name.
QString cachingConfig()
{
    duvuzero::Json config = duvuzero::Json::parse(acceptedConfig().toStdString());
    config["experimental"] = {{"cache_file", {{"enabled", true}, {"store_rdrc", true}}}};
    return QString::fromStdString(config.dump());
}

} // namespace

class TestSingBoxCacheThroughService : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SystemBusWorld> m_world;
    std::unique_ptr<QProcess> m_service;
    QString m_config;

    QString runtimeFolder() const { return m_world->folder() + QStringLiteral("/run"); }
    QString cacheFolder() const { return m_world->folder() + QStringLiteral("/cache"); }
    QString keptFile(const User &user) const
    {
        return cacheFolder() + QStringLiteral("/singbox-%1.db").arg(user.uid);
    }

    // The running tunnel's folder; empty when there is not exactly one.
    QString tunnelFolder() const
    {
        const QStringList folders = QDir(runtimeFolder()).entryList({QStringLiteral("tunnel.*")}, QDir::Dirs);
        return folders.size() == 1 ? runtimeFolder() + QLatin1Char('/') + folders.first() : QString();
    }

    QByteArray call(const User &user, const QStringList &arguments) const
    {
        return m_world->runAs(user, QStringLiteral(TUNNEL_CALL_EXECUTABLE), arguments, callLimitMs)
            .output.trimmed()
            .split('\n')
            .last()
            .trimmed();
    }

    // The tunnel's output as its owner reads it.
    QStringList output(const User &user) const
    {
        const QByteArray line = call(user, {QStringLiteral("output"), QStringLiteral("0")});
        QStringList lines;
        for (const QJsonValue &value : QJsonDocument::fromJson(line.mid(3)).array().at(0).toArray())
            lines.append(value.toString());
        return lines;
    }

    // Started as `user` and running, its folder made.
    [[nodiscard]] bool start(const User &user) const
    {
        if (call(user, {QStringLiteral("start-singbox"), m_config}) != "ok []")
            return false;
        return QTest::qWaitFor(
            [&] { return output(user).contains(QStringLiteral("INFO[0000] sing-box started (0.01s)")); }, 20000);
    }

    [[nodiscard]] bool stop(const User &user) const { return call(user, {QStringLiteral("stop")}) == "ok [true]"; }

    // A file of the tunnel user's in the running tunnel's folder, as sing-box writes its cache.
    [[nodiscard]] bool writeCache(const QByteArray &content) const
    {
        const QString path = tunnelFolder() + QStringLiteral("/cache.db");
        QFile file(path);
        return !tunnelFolder().isEmpty() && file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
            && file.flush()
            && ::chown(QFile::encodeName(path).constData(), m_world->tunnelUser().uid, m_world->tunnelUser().gid)
            == 0;
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

private slots:
    void initTestCase()
    {
        if (const QString reason = SystemBusWorld::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_world = std::make_unique<SystemBusWorld>();
        QVERIFY2(m_world->start(), qPrintable(m_world->error()));
        // The stand-in as an installed sing-box: root's, in a folder only root changes.
        const QString programs = m_world->folder() + QStringLiteral("/programs");
        QVERIFY(QDir().mkpath(programs));
        QVERIFY(QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), programs + QStringLiteral("/sing-box")));
        QFile conf(m_world->folder() + QStringLiteral("/service.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("singbox = %1/sing-box\ntunnel_user = %2\nruntime_dir = %3\ncache_dir = %4\n")
                       .arg(programs, m_world->tunnelUser().name, runtimeFolder(), cacheFolder())
                       .toUtf8());
        conf.close();
        m_config = m_world->folder() + QStringLiteral("/config.json");
        QFile config(m_config);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(cachingConfig().toUtf8());
        config.close();
        QVERIFY(config.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

        m_service = std::make_unique<QProcess>();
        m_service->setProcessEnvironment(m_world->environment());
        m_service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service->start(QStringLiteral(DUVUZERO_SERVICE_EXECUTABLE),
                         {QStringLiteral("--config"), m_world->folder() + QStringLiteral("/service.conf")});
        QVERIFY(m_service->waitForStarted(10000));
        QVERIFY(QTest::qWaitFor(
            [&] { return call(m_world->allowedUser(), {QStringLiteral("status")}).startsWith("ok "); }, 20000));
    }

    // Each case starts with no tunnel and nothing kept.
    void init()
    {
        QVERIFY(m_service && m_service->state() == QProcess::Running);
        call(m_world->allowedUser(), {QStringLiteral("stop")});
        call(m_world->secondAllowedUser(), {QStringLiteral("stop")});
        QDir(cacheFolder()).removeRecursively();
    }

    void cleanupTestCase()
    {
        if (m_service) {
            m_service->kill();
            m_service->waitForFinished(10000);
        }
        if (m_world)
            unmountAllUnder(m_world->folder());
        m_service.reset();
        m_world.reset();
    }

    // What the tunnel left at the cache's name is root's alone between
    // tunnels, and the owner's next tunnel finds it in its fresh folder as
    // the tunnel user's, before sing-box runs.
    void cacheSurvivesAStopAndAStart()
    {
        const User &user = m_world->allowedUser();
        QVERIFY(start(user));
        const QString first = tunnelFolder();
        QVERIFY(!QFileInfo::exists(first + QStringLiteral("/cache.db")));
        QVERIFY(writeCache("rule sets and answers"));
        QVERIFY(stop(user));

        struct stat kept {};
        QCOMPARE(::lstat(QFile::encodeName(keptFile(user)).constData(), &kept), 0);
        QCOMPARE(kept.st_uid, 0u);
        QCOMPARE(kept.st_mode & 07777, 0600u);
        struct stat folder {};
        QCOMPARE(::lstat(QFile::encodeName(cacheFolder()).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 07777, 0700u);
        QCOMPARE(contentOf(keptFile(user)), QByteArray("rule sets and answers"));

        QVERIFY(start(user));
        const QString second = tunnelFolder();
        QVERIFY(second != first);
        const QString cache = second + QStringLiteral("/cache.db");
        QCOMPARE(contentOf(cache), QByteArray("rule sets and answers"));
        struct stat given {};
        QCOMPARE(::lstat(QFile::encodeName(cache).constData(), &given), 0);
        QVERIFY(S_ISREG(given.st_mode));
        QCOMPARE(given.st_uid, m_world->tunnelUser().uid);
        QCOMPARE(given.st_mode & 07777, 0600u);
        // sing-box changed it: the newer one is kept.
        QVERIFY(writeCache("newer rule sets"));
        QVERIFY(stop(user));
        QCOMPARE(contentOf(keptFile(user)), QByteArray("newer rule sets"));
        QVERIFY(output(user).filter(QStringLiteral("cache")).isEmpty());
    }

    // One user's cache (its DNS answers say where that user went) is never
    // another user's: each owner's tunnel gets its own.
    void anotherUsersTunnelDoesNotGetTheCache()
    {
        const User &first = m_world->allowedUser();
        const User &second = m_world->secondAllowedUser();
        QVERIFY(start(first));
        QVERIFY(writeCache("the first user's"));
        QVERIFY(stop(first));

        QVERIFY(start(second));
        QVERIFY(!QFileInfo::exists(tunnelFolder() + QStringLiteral("/cache.db")));
        QVERIFY(writeCache("the second user's"));
        QVERIFY(stop(second));

        QVERIFY(start(first));
        QCOMPARE(contentOf(tunnelFolder() + QStringLiteral("/cache.db")), QByteArray("the first user's"));
        QVERIFY(stop(first));
        QVERIFY(start(second));
        QCOMPARE(contentOf(tunnelFolder() + QStringLiteral("/cache.db")), QByteArray("the second user's"));
        QVERIFY(stop(second));
    }

    void unsafeCacheIsNeitherFollowedNorCopied_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a link to a file of root's") << QStringLiteral("link") << QStringLiteral("it is a link");
        QTest::newRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("it is not a regular file");
        QTest::newRow("a hard link") << QStringLiteral("hardlink")
                                     << QStringLiteral("it has more than one name (a hard link)");
        QTest::newRow("a file over 8 MiB") << QStringLiteral("large") << QStringLiteral("it is larger than 8 MiB");
    }

    // The tunnel user's file at the cache's name, whatever it is, is judged
    // through the folder's descriptor: dropped with a line of the service's
    // own, nothing kept (root's file behind a link is never read), the stop
    // not held up (a FIFO is never waited on), the next start without one.
    void unsafeCacheIsNeitherFollowedNorCopied()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const User &user = m_world->allowedUser();
        const User &tunnel = m_world->tunnelUser();
        const QString secret = m_world->folder() + QStringLiteral("/root-secret");
        QFile secretFile(secret);
        QVERIFY(secretFile.open(QIODevice::WriteOnly));
        secretFile.write("root's secret\n");
        secretFile.close();
        QVERIFY(secretFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

        QVERIFY(start(user));
        const QString cache = tunnelFolder() + QStringLiteral("/cache.db");
        const QByteArray path = QFile::encodeName(cache);
        if (kind == QLatin1String("link")) {
            QCOMPARE(::symlink(QFile::encodeName(secret).constData(), path.constData()), 0);
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == QLatin1String("hardlink")) {
            QVERIFY(writeCache("a file with a second name"));
            QCOMPARE(::link(path.constData(), QFile::encodeName(tunnelFolder() + QStringLiteral("/second")).constData()),
                     0);
        } else {
            QVERIFY(writeCache(QByteArray((8 << 20) + 1, 'x')));
        }
        QCOMPARE(::lchown(path.constData(), tunnel.uid, tunnel.gid), 0);
        QVERIFY(stop(user));

        QVERIFY(!QFileInfo::exists(keptFile(user)));
        const QString line = QStringLiteral("duvuzero-service: sing-box's cache file cache.db was not kept: %1").arg(reason);
        QVERIFY2(output(user).contains(line), qPrintable(output(user).join(u'\n')));
        QVERIFY(start(user));
        QVERIFY(!QFileInfo::exists(tunnelFolder() + QStringLiteral("/cache.db")));
        QVERIFY(stop(user));
        QCOMPARE(contentOf(secret), QByteArray("root's secret\n"));
        QFile::remove(secret);
    }
};

} // namespace singboxcachetest

QTEST_GUILESS_MAIN(singboxcachetest::TestSingBoxCacheThroughService)
#include "test_singbox_cache_through_service.moc"
