// The kill switch's table while the tunnel is blocked, with the real nft in
// a network namespace of the test's own: deleted or changed as the tunnel
// user could (CAP_NET_ADMIN), it is put back at the next check and within
// an interval on the manual clock, with one line each time; a failure to
// put it back is told once. A watch that is stopped leaves the table alone.
#include "core/manual_clock.h"
#include "nft_namespace.h"
#include "service/blocked_table_watch.h"
#include "service/kill_switch_rules.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::testing;

// Named apart: the test runner may compile this file with others in one unit.
namespace blockedwatchtest {

namespace {

// The firewall of the namespace: nft run there, through a program only
// root can change, as the service's nft must be.
struct NamespacedFirewall {
    NftNamespace ns{QStringLiteral("bkw")};
    QTemporaryDir dir;
    QString nft = dir.filePath(QStringLiteral("nft"));

    // False when the namespace or the program cannot be made.
    [[nodiscard]] bool make(const QByteArray &body = {}) const
    {
        QFile program(nft);
        const QByteArray text = body.isEmpty()
            ? "#!/bin/sh\nexec /usr/sbin/ip netns exec " + ns.name().toUtf8() + " /usr/sbin/nft \"$@\"\n"
            : body;
        return ns.made() && program.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && program.write(text) == text.size()
            && program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther);
    }

    QByteArray listing() const
    {
        QByteArray listed;
        return ns.nft({QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"), killSwitchTable}, {},
                      &listed)
                == 0
            ? listed
            : QByteArray("(none)");
    }
};

QString blockingRuleset()
{
    QString error;
    return killSwitchRuleset(KillSwitchPlan{QStringLiteral("duvuzero-ovpn"),
                                            1234,
                                            {{QStringLiteral("192.0.2.10"), 1194, {QStringLiteral("udp")}}},
                                            false},
                             &error);
}

} // namespace

class TestBlockedTableWatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for a network namespace");
        if (::access(qPrintable(nftPath()), X_OK) != 0)
            QSKIP("needs nft (scripts/setup installs nftables)");
    }

    void attacksAreUndone_data()
    {
        QTest::addColumn<QStringList>("attack");
        QTest::addColumn<QString>("told");
        QTest::newRow("table deleted") << QStringList{"delete", "table", "inet", "duvuzero"} << QStringLiteral("gone");
        QTest::newRow("everything let out")
            << QStringList{"insert", "rule", "inet", "duvuzero", "output", "accept"} << QStringLiteral("changed");
        QTest::newRow("policy turned to accept") << QStringList{"add",
                                                                "chain",
                                                                "inet",
                                                                "duvuzero",
                                                                "output",
                                                                "{ type filter hook output priority filter; "
                                                                "policy accept; }"}
                                                 << QStringLiteral("changed");
        QTest::newRow("rules flushed") << QStringList{"flush", "table", "inet", "duvuzero"}
                                       << QStringLiteral("changed");
    }

    // Put back within an interval, and at once by a check (as at Status).
    void attacksAreUndone()
    {
        QFETCH(QStringList, attack);
        QFETCH(QString, told);
        ManualClock clock;
        ScopedClock scoped(clock);
        NamespacedFirewall firewall;
        QVERIFY(firewall.make());
        const Firewall nft(firewall.nft);
        QStringList lines;
        BlockedTableWatch watch(nft, [&](const QString &line) { lines << line; });
        QCOMPARE(nft.install(blockingRuleset()), QString());
        watch.installed(blockingRuleset());
        const QByteArray listed = firewall.listing();
        QVERIFY(listed.contains("policy drop"));
        watch.start();
        QVERIFY(watch.active());
        QCOMPARE(lines, QStringList());

        QCOMPARE(firewall.ns.nft(attack), 0);
        QVERIFY(firewall.listing() != listed);
        clock.advance(BlockedTableWatch::interval - Millis(1));
        QVERIFY(firewall.listing() != listed);
        clock.advance(Millis(1));
        QCOMPARE(firewall.listing(), listed);
        const QString putBack
            = QStringLiteral("the kill switch's rules were %1 while the tunnel is blocked; the service put them back")
                  .arg(told);
        QCOMPARE(lines, QStringList{putBack});

        QCOMPARE(firewall.ns.nft(attack), 0);
        watch.check();
        QCOMPARE(firewall.listing(), listed);
        QCOMPARE(lines, (QStringList{putBack, putBack}));
        // Nothing changed: nothing is done or told.
        clock.advance(BlockedTableWatch::interval * 3);
        QCOMPARE(lines.size(), 2);
    }

    // A change made while the tunnel still ran is undone when the blocking
    // starts: the listing compared with is the one taken at the install.
    void changeBeforeTheBlockingIsUndone()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        NamespacedFirewall firewall;
        QVERIFY(firewall.make());
        const Firewall nft(firewall.nft);
        QStringList lines;
        BlockedTableWatch watch(nft, [&](const QString &line) { lines << line; });
        QCOMPARE(nft.install(blockingRuleset()), QString());
        watch.installed(blockingRuleset());
        const QByteArray listed = firewall.listing();
        QCOMPARE(firewall.ns.nft({"insert", "rule", "inet", "duvuzero", "output", "accept"}), 0);
        watch.start();
        QCOMPARE(firewall.listing(), listed);
        QCOMPARE(lines.size(), 1);
    }

    // The table an earlier run left, kept at the service's start, is put
    // back as it was listed then.
    void adoptedTableIsPutBack()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        NamespacedFirewall firewall;
        QVERIFY(firewall.make());
        QCOMPARE(firewall.ns.nft({QStringLiteral("-f"), QStringLiteral("-")}, blockingRuleset().toUtf8()), 0);
        const QByteArray listed = firewall.listing();
        const Firewall nft(firewall.nft);
        QStringList lines;
        BlockedTableWatch watch(nft, [&](const QString &line) { lines << line; });
        watch.adopt();
        watch.start();
        QCOMPARE(firewall.ns.nft({"delete", "table", "inet", "duvuzero"}), 0);
        clock.advance(BlockedTableWatch::interval);
        QCOMPARE(firewall.listing(), listed);
        QCOMPARE(lines.size(), 1);
    }

    // Not blocked (stopped) or without a table (forgotten), the watch does
    // not fight the service's own removal.
    void stoppedWatchLeavesTheTable()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        NamespacedFirewall firewall;
        QVERIFY(firewall.make());
        const Firewall nft(firewall.nft);
        QStringList lines;
        BlockedTableWatch watch(nft, [&](const QString &line) { lines << line; });
        QCOMPARE(nft.install(blockingRuleset()), QString());
        watch.installed(blockingRuleset());
        watch.start();
        watch.stop();
        QCOMPARE(nft.remove(), QString());
        clock.advance(BlockedTableWatch::interval * 2);
        watch.check();
        QCOMPARE(firewall.listing(), QByteArray("(none)"));
        watch.forget();
        watch.start();
        clock.advance(BlockedTableWatch::interval * 2);
        QCOMPARE(firewall.listing(), QByteArray("(none)"));
        QCOMPARE(lines, QStringList());
    }

    // nft failing: told once, not at every interval; working again, the
    // table is put back and that is told.
    void failureIsToldOnce()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        NamespacedFirewall firewall;
        QVERIFY(firewall.make());
        const Firewall nft(firewall.nft);
        QStringList lines;
        BlockedTableWatch watch(nft, [&](const QString &line) { lines << line; });
        QCOMPARE(nft.install(blockingRuleset()), QString());
        watch.installed(blockingRuleset());
        const QByteArray listed = firewall.listing();
        watch.start();
        QCOMPARE(firewall.ns.nft({"delete", "table", "inet", "duvuzero"}), 0);
        QVERIFY(firewall.make("#!/bin/sh\necho nft is broken >&2\nexit 1\n"));
        clock.advance(BlockedTableWatch::interval * 3);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral(
                     "the kill switch's rules are gone while the tunnel is blocked, and cannot be put back: ")),
                 qPrintable(lines.at(0)));
        QVERIFY(firewall.make());
        clock.advance(BlockedTableWatch::interval);
        QCOMPARE(firewall.listing(), listed);
        QCOMPARE(lines.size(), 2);
    }
};

} // namespace blockedwatchtest

QTEST_GUILESS_MAIN(blockedwatchtest::TestBlockedTableWatch)
#include "test_blocked_table_watch.moc"
