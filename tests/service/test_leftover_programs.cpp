// The sweep of the tunnel user's processes (service/leftover_programs.h),
// run as root against real processes of this test's own: a process counts
// as the tunnel user's by its real, effective or saved uid, each alone; a
// process of another uid is never touched, and a process that only looks
// ended is not spared. The uids are of no account (no user has them), so
// nothing else on the machine runs as them.
#include "service/leftover_programs.h"

#include <QFile>
#include <QTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace duvuzero;

class TestLeftoverPrograms : public QObject {
    Q_OBJECT

private:
    // Two uids no account has, this test's alone.
    const uint m_tunnelUid = 3900000000u + static_cast<uint>(::getpid() % 1000000) * 2;
    const uint m_otherUid = m_tunnelUid + 1;
    QList<pid_t> m_children;

    // A child that takes the three uids and waits, without an exec (which
    // would make the saved uid the effective one).
    pid_t startChild(uint real, uint effective, uint saved)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setresuid(real, effective, saved) != 0)
                ::_exit(127);
            for (;;)
                ::pause();
        }
        if (child > 0)
            m_children << child;
        return child;
    }

    static QByteArray uidsOf(pid_t pid)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Uid:"))
                return line.mid(4).simplified();
        }
        return {};
    }

    // How the child ended (its wait status), once it has; none while it runs.
    static std::optional<int> endOf(pid_t child)
    {
        int status = 0;
        return ::waitpid(child, &status, WNOHANG) == child ? std::optional<int>(status) : std::nullopt;
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run processes as other uids");
    }

    void cleanup()
    {
        for (pid_t child : std::as_const(m_children)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        m_children.clear();
    }

    void judgedByEachUid_data()
    {
        QTest::addColumn<int>("real");
        QTest::addColumn<int>("effective");
        QTest::addColumn<int>("saved");
        QTest::addColumn<bool>("stopped");
        // 0: the tunnel user's uid, 1: another.
        QTest::newRow("real uid") << 0 << 1 << 1 << true;
        QTest::newRow("effective uid") << 1 << 0 << 1 << true;
        QTest::newRow("saved uid") << 1 << 1 << 0 << true;
        QTest::newRow("another uid") << 1 << 1 << 1 << false;
    }

    void judgedByEachUid()
    {
        QFETCH(int, real);
        QFETCH(int, effective);
        QFETCH(int, saved);
        QFETCH(bool, stopped);
        const auto uid = [&](int which) { return which == 0 ? m_tunnelUid : m_otherUid; };
        const pid_t child = startChild(uid(real), uid(effective), uid(saved));
        QVERIFY(child > 0);
        const QByteArray expected = QByteArray::number(uid(real)) + ' ' + QByteArray::number(uid(effective)) + ' '
            + QByteArray::number(uid(saved)) + ' ' + QByteArray::number(uid(effective));
        QVERIFY(QTest::qWaitFor([&] { return uidsOf(child) == expected; }, 20000));

        QCOMPARE(stopLeftoverPrograms(m_tunnelUid), stopped ? 1 : 0);
        std::optional<int> end;
        if (stopped) {
            QVERIFY(QTest::qWaitFor([&] { return (end = endOf(child)).has_value(); }, 20000));
            QVERIFY(WIFSIGNALED(*end));
            QCOMPARE(WTERMSIG(*end), SIGKILL);
        } else {
            QCOMPARE(endOf(child), std::nullopt);
            QCOMPARE(uidsOf(child), expected);
        }
    }

    // Several at once are found in one sweep, which a second confirms.
    void stopsThemAll()
    {
        for (int i = 0; i < 5; ++i)
            QVERIFY(startChild(m_tunnelUid, m_tunnelUid, m_tunnelUid) > 0);
        const pid_t spared = startChild(m_otherUid, m_otherUid, m_otherUid);
        QVERIFY(spared > 0);
        for (pid_t child : std::as_const(m_children))
            QVERIFY(QTest::qWaitFor([&] { return !uidsOf(child).startsWith("0 "); }, 20000));
        QCOMPARE(stopLeftoverPrograms(m_tunnelUid), 5);
        for (pid_t child : std::as_const(m_children)) {
            if (child != spared)
                QVERIFY(QTest::qWaitFor([&] { return endOf(child).has_value(); }, 20000));
        }
        QCOMPARE(endOf(spared), std::nullopt);
        QCOMPARE(stopLeftoverPrograms(m_tunnelUid), 0);
    }

    // A process whose first thread has ended shows as a zombie while its
    // other thread runs on: it is no ended process, and is stopped.
    void endedFirstThreadHidesNothing()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setresuid(m_tunnelUid, m_tunnelUid, m_tunnelUid) == 0)
                ::execl(ESCAPING_PROGRAM_PATH, ESCAPING_PROGRAM_PATH, "thread-behind", nullptr);
            ::_exit(127);
        }
        QVERIFY(child > 0);
        m_children << child;
        const auto field = [&](const QByteArray &key) {
            QFile status(QStringLiteral("/proc/%1/status").arg(child));
            if (!status.open(QIODevice::ReadOnly))
                return QByteArray();
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith(key + ':'))
                    return line.mid(key.size() + 1).trimmed();
            }
            return QByteArray();
        };
        QVERIFY(QTest::qWaitFor([&] { return field("State").startsWith('Z') && field("Threads") == "2"; }, 20000));
        QCOMPARE(endOf(child), std::nullopt);

        QCOMPARE(stopLeftoverPrograms(m_tunnelUid), 1);
        std::optional<int> end;
        QVERIFY(QTest::qWaitFor([&] { return (end = endOf(child)).has_value(); }, 20000));
        QVERIFY(WIFSIGNALED(*end) && WTERMSIG(*end) == SIGKILL);
    }
};

QTEST_GUILESS_MAIN(TestLeftoverPrograms)
#include "test_leftover_programs.moc"
