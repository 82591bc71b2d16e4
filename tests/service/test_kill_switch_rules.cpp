// The kill switch's ruleset: the server endpoints read from what the tunnel
// programs are given, the rules written for them, names and odd devices
// refused, and (as root with nft) the text loaded by the real nft into a
// namespace of the test's own, beside a table of another owner it leaves
// alone.
#include "service/firewall.h"
#include "service/kill_switch_rules.h"
#include "nft_namespace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::testing;

Q_DECLARE_METATYPE(ServerEndpoint)

// Named apart: the test runner may compile this file with others in one unit.
namespace killswitchrulestest {

namespace {

const QStringList tcp{QStringLiteral("tcp")};
const QStringList udp{QStringLiteral("udp")};
const QStringList both{QStringLiteral("tcp"), QStringLiteral("udp")};

KillSwitchPlan plan(QList<ServerEndpoint> endpoints, bool allowLocal = true)
{
    return KillSwitchPlan{QStringLiteral("duvuzero-ovpn"), 1234, std::move(endpoints), allowLocal};
}

// The rules of `chain` in `ruleset`, one a line, trimmed.
QStringList chainRules(const QString &ruleset, const QString &chain)
{
    const qsizetype start = ruleset.indexOf(QStringLiteral("chain %1 {").arg(chain));
    const qsizetype end = ruleset.indexOf(QStringLiteral("  }"), start);
    QStringList rules;
    for (const QString &line : ruleset.mid(start, end - start).split(QLatin1Char('\n')).mid(2))
        if (!line.trimmed().isEmpty())
            rules << line.trimmed();
    return rules;
}

} // namespace

class TestKillSwitchRules : public QObject {
    Q_OBJECT

private slots:
    void singBoxEndpoints_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<QList<ServerEndpoint>>("endpoints");
        QTest::newRow("vless over tcp")
            << QByteArray(R"({"inbounds":[{"type":"tun","interface_name":"dz0"}],"outbounds":[)"
                          R"({"type":"vless","server":"198.51.100.1","server_port":443},{"type":"direct"}]})")
            << QList<ServerEndpoint>{{QStringLiteral("198.51.100.1"), 443, tcp}};
        QTest::newRow("udp protocols, both when unsure")
            << QByteArray(R"({"outbounds":[{"type":"hysteria2","server":"2001:db8::7","server_port":8443},)"
                          R"({"type":"tuic","server":"198.51.100.2","server_port":9000},)"
                          R"({"type":"shadowsocks","server":"vpn.example.com","server_port":8388}]})")
            << QList<ServerEndpoint>{{QStringLiteral("2001:db8::7"), 8443, udp},
                                     {QStringLiteral("198.51.100.2"), 9000, udp},
                                     {QStringLiteral("vpn.example.com"), 8388, both}};
        QTest::newRow("vmess over quic, wireguard outbound and endpoint peers")
            << QByteArray(R"({"outbounds":[{"type":"vmess","server":"198.51.100.3","server_port":443,)"
                          R"("transport":{"type":"quic"}},{"type":"wireguard","server":"198.51.100.4",)"
                          R"("server_port":51820}],"endpoints":[{"type":"wireguard","peers":[)"
                          R"({"address":"198.51.100.5","port":51821}]}]})")
            << QList<ServerEndpoint>{{QStringLiteral("198.51.100.3"), 443, udp},
                                     {QStringLiteral("198.51.100.4"), 51820, udp},
                                     {QStringLiteral("198.51.100.5"), 51821, udp}};
        QTest::newRow("a type that is no string")
            << QByteArray(R"({"outbounds":[{"type":7,"server":"198.51.100.6","server_port":1,"transport":{"type":[]}}]})")
            << QList<ServerEndpoint>{{QStringLiteral("198.51.100.6"), 1, both}};
    }

    void singBoxEndpoints()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(QList<ServerEndpoint>, endpoints);
        QString error;
        const std::optional<QList<ServerEndpoint>> found = duvuzero::singBoxEndpoints(parseOutsideJson(configuration), &error);
        QVERIFY2(found, qPrintable(error));
        QCOMPARE(*found, endpoints);
    }

    void singBoxWithoutUsableServerIsRefused_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<QString>("error");
        QTest::newRow("not json") << QByteArray("[1,") << QStringLiteral("the sing-box configuration is not a JSON object");
        QTest::newRow("no server") << QByteArray(R"({"outbounds":[{"type":"direct"}]})")
                                   << QStringLiteral("the sing-box configuration names no server");
        QTest::newRow("no port") << QByteArray(R"({"outbounds":[{"type":"vless","server":"198.51.100.1"}]})")
                                 << QStringLiteral("the server 198.51.100.1 has no usable \"server_port\"");
        QTest::newRow("port out of range")
            << QByteArray(R"({"outbounds":[{"type":"vless","server":"198.51.100.1","server_port":70000}]})")
            << QStringLiteral("the server 198.51.100.1 has no usable \"server_port\"");
    }

    void singBoxWithoutUsableServerIsRefused()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(QString, error);
        QString said;
        QVERIFY(!duvuzero::singBoxEndpoints(parseOutsideJson(configuration), &said));
        QCOMPARE(said, error);
    }

    // As sing-box names it: one past the last numbered tun in kernel order.
    void singBoxDefaultDevice_data()
    {
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<QString>("device");
        QTest::newRow("none") << QStringList{QStringLiteral("lo"), QStringLiteral("eth0")} << QStringLiteral("tun0");
        QTest::newRow("after the last")
            << QStringList{QStringLiteral("lo"), QStringLiteral("tun0"), QStringLiteral("tun3"), QStringLiteral("tun1")}
            << QStringLiteral("tun2");
        QTest::newRow("not numbered") << QStringList{QStringLiteral("tun1"), QStringLiteral("tunnel0"), QStringLiteral("tun")}
                                      << QStringLiteral("tun2");
    }

    void singBoxDefaultDevice()
    {
        QFETCH(QStringList, interfaces);
        QFETCH(QString, device);
        QCOMPARE(duvuzero::singBoxDefaultDevice(interfaces), device);
    }

    void openVpnRemotes_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QList<ServerEndpoint>>("endpoints");
        QTest::newRow("defaults") << QByteArray("client\nremote 192.0.2.10\n")
                                  << QList<ServerEndpoint>{{QStringLiteral("192.0.2.10"), 1194, udp}};
        QTest::newRow("profile's port and proto, a remote's own")
            << QByteArray("client\nproto tcp-client\nport 443\nremote 192.0.2.10\nremote 2001:db8::1 1195 udp6\n"
                          "remote vpn.example.com 8443\n")
            << QList<ServerEndpoint>{{QStringLiteral("192.0.2.10"), 443, tcp},
                                     {QStringLiteral("2001:db8::1"), 1195, udp},
                                     {QStringLiteral("vpn.example.com"), 8443, tcp}};
        QTest::newRow("connection blocks")
            << QByteArray("client\nproto udp\n<connection>\nremote 192.0.2.11 1300\nproto tcp\n</connection>\n"
                          "<connection>\nremote 192.0.2.12\n</connection>\n")
            << QList<ServerEndpoint>{{QStringLiteral("192.0.2.11"), 1300, tcp},
                                     {QStringLiteral("192.0.2.12"), 1194, udp}};
    }

    void openVpnRemotes()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QList<ServerEndpoint>, endpoints);
        QCOMPARE(openVpnEndpoints(profile), endpoints);
    }

    // Only the tunnel user's packets reach the servers, on their port and
    // protocol; the device, loopback, DHCP and discovery pass; with the
    // local network allowed DNS is dropped before it is accepted.
    void rulesForAPlan()
    {
        QString error;
        const QString ruleset = killSwitchRuleset(
            plan({{QStringLiteral("192.0.2.10"), 1194, udp}, {QStringLiteral("2001:db8::1"), 443, both}}), &error);
        QVERIFY2(!ruleset.isEmpty(), qPrintable(error));
        QVERIFY(ruleset.startsWith(
            QStringLiteral("table inet duvuzero\ndelete table inet duvuzero\ntable inet duvuzero {\n")));
        QVERIFY(ruleset.contains(QStringLiteral("type filter hook output priority filter; policy drop;")));
        QVERIFY(ruleset.contains(QStringLiteral("type filter hook input priority filter; policy drop;")));
        const QStringList output = chainRules(ruleset, QStringLiteral("output"));
        const QStringList expectedOutput{
            QStringLiteral("oifname \"lo\" accept"),
            QStringLiteral("oifname \"duvuzero-ovpn\" accept"),
            QStringLiteral("meta skuid 1234 ip daddr 192.0.2.10 udp dport 1194 accept"),
            QStringLiteral("meta skuid 1234 ip6 daddr 2001:db8::1 tcp dport 443 accept"),
            QStringLiteral("meta skuid 1234 ip6 daddr 2001:db8::1 udp dport 443 accept"),
            QStringLiteral("udp sport 68 udp dport 67 accept"),
            QStringLiteral("icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit, "
                           "nd-router-advert } accept"),
            QStringLiteral("meta l4proto { tcp, udp } th dport { 53, 853 } drop"),
            QStringLiteral("ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/4, "
                           "255.255.255.255 } accept"),
            QStringLiteral("ip6 daddr { fe80::/10, fc00::/7, ff00::/8 } accept"),
        };
        QCOMPARE(output, expectedOutput);
        const QStringList input = chainRules(ruleset, QStringLiteral("input"));
        QVERIFY(input.contains(QStringLiteral("iifname \"duvuzero-ovpn\" accept")));
        QVERIFY(input.contains(QStringLiteral("ip saddr 192.0.2.10 udp sport 1194 accept")));
        QVERIFY(input.contains(QStringLiteral("ip6 saddr 2001:db8::1 tcp sport 443 accept")));
        QVERIFY(input.contains(QStringLiteral("udp sport 67 udp dport 68 accept")));
        QVERIFY(input.contains(QStringLiteral("ip6 saddr { fe80::/10, fc00::/7, ff00::/8 } accept")));

        // Without the local network nothing of it is accepted, DNS included.
        const QString closed = killSwitchRuleset(plan({{QStringLiteral("192.0.2.10"), 1194, udp}}, false), &error);
        for (const QString &chain : {QStringLiteral("input"), QStringLiteral("output")}) {
            for (const QString &rule : chainRules(closed, chain)) {
                QVERIFY2(!rule.contains(QLatin1String("10.0.0.0/8")) && !rule.contains(QLatin1String("fe80::/10"))
                             && !rule.contains(QLatin1String("dport { 53")),
                         qPrintable(rule));
            }
        }
        QCOMPARE(chainRules(closed, QStringLiteral("output")).size(), 5);
    }

    void refusedPlans_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("error");
        QTest::newRow("a name") << QStringLiteral("tun0") << QStringLiteral("vpn.example.com")
                                << QStringLiteral("the server vpn.example.com is not an address");
        QTest::newRow("scoped address") << QStringLiteral("tun0") << QStringLiteral("fe80::1%eth0")
                                        << QStringLiteral("the server fe80::1%eth0 is not an address");
        QTest::newRow("device breaking the quotes")
            << QStringLiteral("tun\" accept") << QStringLiteral("192.0.2.1")
            << QStringLiteral("the tunnel device name \"tun\" accept\" cannot be used in the firewall's rules");
        QTest::newRow("device too long") << QStringLiteral("a-sixteen-chars0") << QStringLiteral("192.0.2.1")
                                         << QStringLiteral("the tunnel device name \"a-sixteen-chars0\" cannot be "
                                                           "used in the firewall's rules");
    }

    void refusedPlans()
    {
        QFETCH(QString, device);
        QFETCH(QString, host);
        QFETCH(QString, error);
        KillSwitchPlan refused = plan({{host, 443, tcp}});
        refused.device = device;
        QString said;
        QVERIFY(killSwitchRuleset(refused, &said).isEmpty());
        QCOMPARE(said, error);
    }

    void namesAreResolvedOrRefused()
    {
        QString error;
        const auto literal = resolveEndpoints({{QStringLiteral("2001:db8::1"), 443, tcp}}, &error);
        QVERIFY(literal);
        QCOMPARE(*literal, (QList<ServerEndpoint>{{QStringLiteral("2001:db8::1"), 443, tcp}}));
        // localhost comes from /etc/hosts, never the network.
        const auto local = resolveEndpoints({{QStringLiteral("localhost"), 1194, udp}}, &error);
        QVERIFY2(local, qPrintable(error));
        QVERIFY(!local->isEmpty());
        for (const ServerEndpoint &endpoint : *local) {
            QVERIFY2(endpoint.host == QLatin1String("127.0.0.1") || endpoint.host == QLatin1String("::1"),
                     qPrintable(endpoint.host));
            QCOMPARE(endpoint.port, 1194);
            QCOMPARE(endpoint.protocols, udp);
        }
        QVERIFY(!resolveEndpoints({{QStringLiteral("192.0.2.1"), 1, tcp}, {QStringLiteral("nowhere.invalid"), 1, tcp}},
                                  &error));
        QVERIFY2(error.startsWith(QStringLiteral("the server name nowhere.invalid does not resolve: ")), qPrintable(error));
    }

    // A named remote becomes one line per address the rules let through,
    // with its port and protocol; other lines and addresses stay.
    void pinnedRemotes()
    {
        const QHash<QString, QStringList> addresses{
            {QStringLiteral("vpn.example.com"), {QStringLiteral("192.0.2.7"), QStringLiteral("2001:db8::7")}}};
        const QByteArray profile = "client\nremote vpn.example.com 443 tcp\nremote 192.0.2.9\n<connection>\n"
                                   "remote  vpn.example.com\r\n</connection>\nverify-x509-name vpn.example.com name\n";
        QCOMPARE(pinOpenVpnRemotes(profile, addresses),
                 QByteArray("client\nremote 192.0.2.7 443 tcp\nremote 2001:db8::7 443 tcp\nremote 192.0.2.9\n"
                            "<connection>\nremote 192.0.2.7\nremote 2001:db8::7\n</connection>\n"
                            "verify-x509-name vpn.example.com name\n"));
        QCOMPARE(pinOpenVpnRemotes(profile, {}), profile);
    }

    // The real nft loads the table in one transaction when none is in yet
    // and when one is, removes it also when none is, and leaves another
    // table alone.
    void nftLoadsReplacesAndRemovesOnlyItsTable()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for a network namespace");
        if (::access(qPrintable(nftPath()), X_OK) != 0)
            QSKIP("needs nft (scripts/setup installs nftables)");
        NftNamespace ns(QStringLiteral("ksr"));
        QVERIFY(ns.made());
        QCOMPARE(ns.nft({QStringLiteral("-f"), QStringLiteral("-")},
                        "table inet other {\n chain output {\n  type filter hook output priority 0; policy accept;\n }\n}\n"),
                 0);
        QString error;
        const QString open = killSwitchRuleset(
            plan({{QStringLiteral("192.0.2.10"), 1194, udp}, {QStringLiteral("2001:db8::1"), 443, both}}), &error);
        const QString closed = killSwitchRuleset(plan({{QStringLiteral("192.0.2.10"), 1194, udp}}, false), &error);
        QByteArray listed;
        for (const QString &ruleset : {open, closed}) {
            QCOMPARE(ns.nft({QStringLiteral("-f"), QStringLiteral("-")}, ruleset.toUtf8()), 0);
            QCOMPARE(ns.nft({QStringLiteral("list"), QStringLiteral("tables")}, {}, &listed), 0);
            QCOMPARE(listed, QByteArray("table inet other\ntable inet duvuzero\n"));
        }
        QCOMPARE(ns.nft({QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"), QStringLiteral("duvuzero")},
                        {}, &listed),
                 0);
        // The second load replaced the first: only its endpoint is in.
        QVERIFY(listed.contains("ip daddr 192.0.2.10 udp dport 1194 accept"));
        QVERIFY(!listed.contains("2001:db8::1"));
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(ns.nft({QStringLiteral("-f"), QStringLiteral("-")}, killSwitchRemoval().toUtf8()), 0);
            QCOMPARE(ns.nft({QStringLiteral("list"), QStringLiteral("tables")}, {}, &listed), 0);
            QCOMPARE(listed, QByteArray("table inet other\n"));
        }
    }

    // nft that is missing or not root's is never run.
    void firewallRefusesAnUntrustedNft()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const Firewall missing(folder.path() + QStringLiteral("/nft"));
        QCOMPARE(missing.unusableReason(), folder.path() + QStringLiteral("/nft does not exist"));
        QVERIFY(missing.install(QStringLiteral("table inet duvuzero\n"))
                    .startsWith(QStringLiteral("nft refused the kill switch's rules: ")));
        QVERIFY(!missing.tableExists());
    }
};

} // namespace killswitchrulestest

QTEST_GUILESS_MAIN(killswitchrulestest::TestKillSwitchRules)
#include "test_kill_switch_rules.moc"
