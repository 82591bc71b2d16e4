// The DNS of an OpenVPN tunnel on the service's side: the managed resolver
// file (kept, written in place, put back byte for byte, also by a later
// run after a crash), the hook's record read and checked again before
// anything is applied, and systemd-resolved's per-link calls, made to a
// stand-in resolved on a bus of the test's own.
#include "service/resolv_conf_file.h"
#include "service/tunnel_dns.h"
#include "dns_files.h"
#include "fake_resolved.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

// Odd bytes on purpose: no final line feed, a comment, a tab, a CR.
const QByteArray localResolvConf = "# the local network's\nnameserver 192.168.1.1\r\noptions\tedns0 trust-ad";

const QByteArray tunnelUpRecord = R"({"event":"up","device":"lo","dns":["10.8.0.1","fd00::53"],)"
                            R"("domains":["corp.example"],"search_domains":["lab.example"]})";
const QByteArray tunnelDownRecord = R"({"event":"down","device":"lo"})";
const QByteArray tunnelResolvConf = "# Written by duvuzero-service while its OpenVPN tunnel is up; the previous\n"
                                      "# content comes back when the tunnel ends.\n"
                                      "nameserver 10.8.0.1\nnameserver fd00::53\nsearch corp.example lab.example\n";

ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A folder with a resolver file, the place its content is kept, and the
// tunnel's record.
struct DnsFolder {
    QTemporaryDir dir;
    QString resolvConf = dir.filePath(QStringLiteral("resolv.conf"));
    QString kept = ResolvConfFile::keptPathIn(dir.path());
    QString record = dir.filePath(QStringLiteral("dns.json"));

    DnsFolder() { [[maybe_unused]] const bool written = writeFile(resolvConf, localResolvConf); }
    TunnelDns::Setup setup(const QDBusConnection &bus) const
    {
        return {bus, resolvConf, kept, record, QStringLiteral("lo")};
    }
};

// No bus at all: resolved never answers, so the file is managed.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
}

} // namespace

class TestTunnelDns : public QObject {
    Q_OBJECT

private slots:
    // Applied in place (same inode), the content kept once, put back byte
    // for byte; a second apply keeps the first content, not its own.
    void resolvConfIsKeptAndPutBack()
    {
        DnsFolder folder;
        const ino_t inode = inodeOf(folder.resolvConf);
        ResolvConfFile file(folder.resolvConf, folder.kept);
        QString error;
        dnshook::DnsOptions options{"up", "lo", {"10.8.0.1", "fd00::53"}, {"corp.example"}, {"lab.example"}};
        QVERIFY2(file.apply(options, &error), qPrintable(error));
        QCOMPARE(contentOf(folder.resolvConf), tunnelResolvConf);
        QCOMPARE(inodeOf(folder.resolvConf), inode);
        QCOMPARE(contentOf(folder.kept), localResolvConf);
        QCOMPARE(QFileInfo(folder.kept).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        options.servers = {"10.9.0.1"};
        QVERIFY(file.apply(options, &error));
        QVERIFY(contentOf(folder.resolvConf).contains("nameserver 10.9.0.1\n"));
        QCOMPARE(contentOf(folder.kept), localResolvConf);

        QVERIFY(file.restore(&error));
        QCOMPARE(contentOf(folder.resolvConf), localResolvConf);
        QCOMPARE(inodeOf(folder.resolvConf), inode);
        QVERIFY(!QFile::exists(folder.kept));
        // Nothing kept: nothing to do, and the file stays as it is.
        QVERIFY(file.restore(&error));
        QCOMPARE(contentOf(folder.resolvConf), localResolvConf);
    }

    // A run that was killed leaves the kept copy; the next one (a new
    // object on the same files, as at the service's start) puts it back.
    void keptCopyOutlivesTheRunThatMadeIt()
    {
        DnsFolder folder;
        QString error;
        {
            ResolvConfFile crashed(folder.resolvConf, folder.kept);
            QVERIFY(crashed.apply({"up", "lo", {"10.8.0.1"}, {}, {}}, &error));
        }
        QVERIFY(contentOf(folder.resolvConf) != localResolvConf);
        ResolvConfFile next(folder.resolvConf, folder.kept);
        QVERIFY(next.holdsKeptCopy());
        QVERIFY(next.restore(&error));
        QCOMPARE(contentOf(folder.resolvConf), localResolvConf);
    }

    // Only an existing regular file is managed; a FIFO in its place does not
    // hold the service up, and nothing is kept of what was not read.
    void onlyARegularFileIsManaged()
    {
        DnsFolder folder;
        QString error;
        ResolvConfFile missing(folder.dir.filePath(QStringLiteral("absent.conf")), folder.kept);
        QVERIFY(!missing.apply({"up", "lo", {"10.8.0.1"}, {}, {}}, &error));
        QVERIFY(!QFile::exists(folder.dir.filePath(QStringLiteral("absent.conf"))));
        QVERIFY(!QFile::exists(folder.kept));

        const QString fifo = folder.dir.filePath(QStringLiteral("fifo.conf"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        ResolvConfFile pipe(fifo, folder.kept);
        QVERIFY(!pipe.apply({"up", "lo", {"10.8.0.1"}, {}, {}}, &error));
        QVERIFY(!QFile::exists(folder.kept));
    }

    // Without resolved the record's DNS goes into the file, and "down", the
    // tunnel's end or the object's end each put the old content back.
    void recordsDriveTheFile()
    {
        DnsFolder folder;
        QDBusConnection bus = noBus();
        auto dns = std::make_unique<TunnelDns>(folder.setup(bus));
        QSignalSpy notes(dns.get(), &TunnelDns::note);

        QVERIFY(writeRecord(folder.record, tunnelUpRecord));
        dns->check();
        QVERIFY(QTest::qWaitFor([&] { return dns->idle(); }, 10000));
        QCOMPARE(contentOf(folder.resolvConf), tunnelResolvConf);
        QVERIFY(notes.last().at(0).toString().startsWith(QStringLiteral("DNS applied in ")));

        QVERIFY(writeRecord(folder.record, tunnelDownRecord));
        dns->check();
        QVERIFY(QTest::qWaitFor([&] { return dns->idle(); }, 10000));
        QCOMPARE(contentOf(folder.resolvConf), localResolvConf);
        QVERIFY(!QFile::exists(folder.kept));

        // Up again (openvpn restarted the device), then the tunnel ends.
        QVERIFY(writeRecord(folder.record, tunnelUpRecord));
        dns->check();
        QVERIFY(QTest::qWaitFor([&] { return dns->idle(); }, 10000));
        QCOMPARE(contentOf(folder.resolvConf), tunnelResolvConf);
        dns->end();
        QCOMPARE(contentOf(folder.resolvConf), localResolvConf);
        // Nothing is applied after the end.
        QVERIFY(writeRecord(folder.record, QByteArray(tunnelUpRecord).replace("10.8.0.1", "10.8.0.9")));
        dns->check();
        QVERIFY(dns->idle());
        QCOMPARE(contentOf(folder.resolvConf), localResolvConf);

        auto again = std::make_unique<TunnelDns>(folder.setup(bus));
        again->check();
        QVERIFY(QTest::qWaitFor([&] { return again->idle() && contentOf(folder.resolvConf) != localResolvConf; }, 10000));
        again.reset();
        QCOMPARE(contentOf(folder.resolvConf), localResolvConf);
    }

    // What the tunnel user could put at the record's place is not applied.
    void untrustworthyRecordsAreNotApplied_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("note");
        QTest::newRow("a link to a record elsewhere")
            << tunnelUpRecord << true << QStringLiteral("not a file that can be read");
        QTest::newRow("another device") << QByteArray(tunnelUpRecord).replace("\"lo\"", "\"eth0\"") << false
                                        << QStringLiteral("names another device");
        QTest::newRow("an injected line")
            << QByteArray(tunnelUpRecord).replace("lab.example", "lab.example\\nnameserver 1.1.1.1") << false
            << QStringLiteral("not as the DNS hook writes it");
        QTest::newRow("not JSON") << QByteArray("nameserver 203.0.113.1\n") << false
                                  << QStringLiteral("not as the DNS hook writes it");
    }

    void untrustworthyRecordsAreNotApplied()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, link);
        QFETCH(QString, note);
        DnsFolder folder;
        QDBusConnection bus = noBus();
        TunnelDns dns(folder.setup(bus));
        QSignalSpy notes(&dns, &TunnelDns::note);
        if (link) {
            const QString elsewhere = folder.dir.filePath(QStringLiteral("elsewhere.json"));
            QVERIFY(writeFile(elsewhere, record));
            QVERIFY(QFile::link(elsewhere, folder.record));
        } else {
            QVERIFY(writeRecord(folder.record, record));
        }
        dns.check();
        QVERIFY(dns.idle());
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.at(0).at(0).toString().contains(note), qPrintable(notes.at(0).at(0).toString()));
        QCOMPARE(contentOf(folder.resolvConf), localResolvConf);
        QVERIFY(!QFile::exists(folder.kept));
    }

    // With resolved on the bus, the link of the record's device gets the
    // resolvers, the domains (searched) and the default route; "down" and
    // the tunnel's end revert the link. The file is not touched.
    void resolvedTakesTheLink_data()
    {
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("current resolved") << QStringList();
        QTest::newRow("resolved without SetLinkDefaultRoute") << QStringList{QStringLiteral("SetLinkDefaultRoute")};
    }

    void resolvedTakesTheLink()
    {
        QFETCH(QStringList, missing);
        if (const QString reason = PrivateBus::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        PrivateBus bus;
        QVERIFY(bus.isValid());
        FakeResolved resolved;
        resolved.missing = missing;
        QDBusConnection resolvedSide = bus.connect(QStringLiteral("resolved"));
        QVERIFY(resolved.serveOn(resolvedSide));

        DnsFolder folder;
        TunnelDns dns(folder.setup(bus.connect(QStringLiteral("service"))));
        QSignalSpy notes(&dns, &TunnelDns::note);
        QVERIFY(writeRecord(folder.record, tunnelUpRecord));
        dns.check();
        QVERIFY(QTest::qWaitFor([&] { return dns.idle(); }, 10000));
        const QStringList asked = missing.isEmpty() ? QStringList{"SetLinkDefaultRoute"} : QStringList();
        QCOMPARE(resolved.methods(), (QStringList{"SetLinkDNS", "SetLinkDomains"} + asked));
        QCOMPARE(resolved.calls.at(0).interfaceIndex, 1); // lo
        QCOMPARE(resolved.calls.at(0).values,
                 (QStringList{QStringLiteral("2:0a080001"), QStringLiteral("10:fd000000000000000000000000000053")}));
        QCOMPARE(resolved.calls.at(1).values,
                 (QStringList{QStringLiteral("corp.example:search"), QStringLiteral("lab.example:search")}));
        if (missing.isEmpty())
            QCOMPARE(resolved.calls.at(2).values, QStringList{QStringLiteral("true")});
        QVERIFY(notes.last().at(0).toString().startsWith(QStringLiteral("DNS applied through systemd-resolved")));
        QCOMPARE(contentOf(folder.resolvConf), localResolvConf);

        resolved.calls.clear();
        QVERIFY(writeRecord(folder.record, tunnelDownRecord));
        dns.check();
        QVERIFY(QTest::qWaitFor([&] { return resolved.methods() == QStringList{"RevertLink"}; }, 10000));
        QCOMPARE(resolved.calls.at(0).interfaceIndex, 1);

        resolved.calls.clear();
        QVERIFY(writeRecord(folder.record, tunnelUpRecord));
        dns.check();
        QVERIFY(QTest::qWaitFor([&] { return dns.idle() && resolved.methods().contains("SetLinkDomains"); }, 10000));
        dns.end();
        QVERIFY(QTest::qWaitFor([&] { return resolved.methods().contains("RevertLink"); }, 10000));
        QVERIFY(!QFile::exists(folder.kept));
    }

    // A resolved that refuses the settings leaves the tunnel's output saying so.
    void refusalOfResolvedIsReported()
    {
        if (const QString reason = PrivateBus::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        PrivateBus bus;
        QVERIFY(bus.isValid());
        FakeResolved resolved;
        resolved.missing = {QStringLiteral("SetLinkDNS")};
        QDBusConnection resolvedSide = bus.connect(QStringLiteral("resolved"));
        QVERIFY(resolved.serveOn(resolvedSide));
        DnsFolder folder;
        TunnelDns dns(folder.setup(bus.connect(QStringLiteral("service"))));
        QSignalSpy notes(&dns, &TunnelDns::note);
        QVERIFY(writeRecord(folder.record, tunnelUpRecord));
        dns.check();
        QVERIFY(QTest::qWaitFor([&] { return dns.idle(); }, 10000));
        QVERIFY(notes.last().at(0).toString().startsWith(
            QStringLiteral("DNS not applied: systemd-resolved refused SetLinkDNS")));
        QCOMPARE(contentOf(folder.resolvConf), localResolvConf);
    }
};

QTEST_GUILESS_MAIN(TestTunnelDns)
#include "test_tunnel_dns.moc"
