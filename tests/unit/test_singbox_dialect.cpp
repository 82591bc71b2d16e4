// The translation of the builder's configuration into the dialect of each
// sing-box release: every rule of the original holds its equivalent in the
// translated document (checked by meaning, singbox_meaning.h), the forms a
// release removed are gone, the variables 1.12 needs are named, whole
// documents for the reader, and the release numbers sing-box prints.
#include "singbox_dialect_support.h"
#include "singbox_meaning.h"

#include <QFile>
#include <QTest>

using namespace duvuzero;

// Named: the tests of one folder may share a unit.
namespace singboxDialectTest {

using namespace duvuzero::testing::dialect;
using namespace duvuzero::testing::meaning;

// One rule of the original, read from a document; `unknown` names an item
// the reading does not cover.
using Probe = std::function<QString(const Json &, std::string &unknown)>;

Probe routeOf(Connection connection)
{
    return [connection](const Json &doc, std::string &unknown) {
        return toQString(verdict(doc, connection, unknown));
    };
}

Probe dnsOf(Query query)
{
    return [query](const Json &doc, std::string &unknown) {
        return describeServer(doc, dnsServerFor(doc, query, unknown), unknown);
    };
}

Connection named(const char *domain, bool geosite = false)
{
    Connection c;
    c.protocol = "tls";
    c.domain = domain;
    c.inGeositeCn = geosite;
    return c;
}

QString tunnelEgress(const Configuration &c)
{
    const QString tunnel = c.stream() ? c.protocol : QStringLiteral("wireguard");
    return c.fullMask ? QStringLiteral("selector>http>") + tunnel : tunnel;
}

// The remote resolver and its path: the service's own (plain UDP) through
// the tunnel outbound itself, a DNS-over-HTTPS one through "proxy".
QString remoteResolver(const Configuration &c)
{
    const QString tunnel = c.stream() ? c.protocol : QStringLiteral("wireguard");
    if (c.dnsProtection)
        return QStringLiteral("https://192.0.2.2:443/dns-query via ") + tunnelEgress(c);
    if (c.stream())
        return QStringLiteral("udp://100.127.255.53:53 via ") + tunnel;
    return QStringLiteral("https://192.0.2.1:443/dns-query via ") + tunnel;
}

struct Rule {
    const char *name;
    Probe probe;
    QString expected;
};

QList<Rule> rulesOf(const Configuration &c)
{
    const bool s = c.stream();
    Connection dns;
    dns.protocol = "dns";
    Connection ipv6 = named("example.org");
    ipv6.ipVersion = 6;
    Connection china;
    china.inGeoipCn = true;
    Connection lan;
    lan.privateAddress = true;
    Connection proxied = named("api.panel.example");
    proxied.inbound = "mixed-in";
    Query dialerLookup{"node7.example.net", false, c.stream() ? c.tunnelTag().toStdString() : "proxy"};
    const QString local = QStringLiteral("local via direct");
    return {
        {"hijack DNS", routeOf(dns), "hijack-dns"},
        {"drop IPv6", routeOf(ipv6), s ? "reject" : "route:proxy"},
        {"panel domains direct", routeOf(named("api.panel.example")), "route:direct"},
        {"panel domains direct from the HTTP proxy inbound", routeOf(proxied), "route:direct"},
        {"China addresses direct", routeOf(china), s ? "route:direct" : "route:proxy"},
        {"China names direct", routeOf(named("www.baidu.cn", true)), s ? "route:direct" : "route:proxy"},
        {"private addresses direct", routeOf(lan), "route:direct"},
        {"final proxy", routeOf(named("example.org")), "route:proxy"},
        {"sniffing",
         [](const Json &doc, std::string &) {
             return QStringLiteral("%1 %2").arg(sniffs(doc, "tun-in")).arg(sniffs(doc, "mixed-in"));
         },
         "1 1"},
        {"resolve strategy of the tun inbound",
         [](const Json &doc, std::string &) { return toQString(resolveStrategy(doc, "tun-in")); },
         s ? "ipv4_only" : "prefer_ipv4"},
        {"DNS: panel domains locally", dnsOf({"api.panel.example"}), local},
        {"DNS: China names locally", dnsOf({"www.baidu.cn", true}), s ? local : remoteResolver(c)},
        {"DNS: server names locally", dnsOf(dialerLookup), local},
        {"DNS: the rest by the chosen resolver through the tunnel", dnsOf({"example.org"}), remoteResolver(c)},
        {"DNS strategy: IPv6 dropped where the original drops it",
         [](const Json &doc, std::string &) { return toQString(text(member(member(doc, "dns"), "strategy"))); },
         s ? "ipv4_only" : "prefer_ipv4"},
        {"Full Mask chain",
         [](const Json &doc, std::string &) {
             return egress(doc, text(member(member(doc, "route"), "final"))).join(QLatin1Char('>'));
         },
         tunnelEgress(c)},
        {"WireGuard peer",
         [](const Json &doc, std::string &) { return toQString(wireguardPeer(doc).dump()); },
         s ? QStringLiteral("null")
           : toQString(Json{{"tag", "proxy"},
                            {"server", "198.51.100.20"},
                            {"port", 51820},
                            {"addresses", c.addressLine.contains(u',')
                                              ? Json::array({"10.8.0.2/32", "fd00:8::2/128"})
                                              : Json::array({"10.8.0.2/32"})},
                            {"private_key", "cFJpdmF0ZUtleUJhc2U2NA0KcFJpdmF0ZUtleT0="},
                            {"public_key", "UGVlclB1YmxpY0tleUJhc2U2NA0KUGVlclB1Yj0="},
                            {"pre_shared_key", c.presharedKey.isEmpty() ? Json() : Json(toStdString(c.presharedKey))},
                            {"reserved", Json()},
                            {"allowed_ips", Json::array({"0.0.0.0/0", "::/0"})},
                            {"mtu", 1420},
                            {"workers", 4}}
                           .dump())},
    };
}

std::optional<Json> dialectFixture(const QString &name)
{
    QFile file(QStringLiteral(FIXTURES_DIR "/singbox/dialect/%1.json").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Json parsed = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

} // namespace singboxDialectTest

Q_DECLARE_METATYPE(singboxDialectTest::Probe)

namespace singboxDialectTest {

class TestSingboxDialect : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { pinSettings(); }
    void cleanupTestCase() { unpinSettings(); }

    // answers as expected, and so does its translation.
    void eachRuleHoldsItsEquivalent_data()
    {
        QTest::addColumn<Configuration>("configuration");
        QTest::addColumn<QString>("releaseText");
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<QString>("expected");
        for (const Configuration &c : configurations()) {
            for (const Rule &rule : rulesOf(c)) {
                for (const QString &r : releases)
                    QTest::newRow(qPrintable(QStringLiteral("%1 | %2 | %3").arg(c.name, QLatin1String(rule.name), r)))
                        << c << r << rule.probe << rule.expected;
            }
        }
    }

    void eachRuleHoldsItsEquivalent()
    {
        QFETCH(Configuration, configuration);
        QFETCH(QString, releaseText);
        QFETCH(Probe, probe);
        QFETCH(QString, expected);

        const Json original = document(configuration);
        std::string unknown;
        QCOMPARE(probe(original, unknown), expected);
        QVERIFY2(unknown.empty(), unknown.c_str());

        const TranslatedSingBoxConfig translated = translateSingBoxConfig(original, release(releaseText));
        QVERIFY2(translated.ok(), qPrintable(translated.error));
        QCOMPARE(probe(translated.document, unknown), expected);
        QVERIFY2(unknown.empty(), unknown.c_str());
    }

    // From 1.13 nothing the release removed is left, from 1.14 nothing it
    // deprecated; 1.11 and 1.12 get the document as written.
    void removedFormsAreGone_data()
    {
        QTest::addColumn<Configuration>("configuration");
        QTest::addColumn<QString>("releaseText");
        for (const Configuration &c : configurations()) {
            for (const QString &r : releases)
                QTest::newRow(qPrintable(c.name + QStringLiteral(" | ") + r)) << c << r;
        }
    }

    void removedFormsAreGone()
    {
        QFETCH(Configuration, configuration);
        QFETCH(QString, releaseText);
        const SingBoxRelease r = release(releaseText);
        const Json original = document(configuration);
        const TranslatedSingBoxConfig translated = translateSingBoxConfig(original, r);
        QVERIFY2(translated.ok(), qPrintable(translated.error));
        QCOMPARE(translated.options, QStringList({"--disable-color"}));
        if (!r.atLeast(1, 13)) {
            QCOMPARE(compactText(translated.document), compactText(original));
            // The check below can fail: the original has the removed forms.
            QVERIFY(!removedForms(original, false).isEmpty());
            return;
        }
        QCOMPARE(removedForms(translated.document, r.atLeast(1, 14)), QStringList());
        if (!r.atLeast(1, 14))
            QVERIFY(!removedForms(translated.document, true).isEmpty());
    }

    void environmentPerRelease_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("releaseText");
        QTest::addColumn<QStringList>("environment");
        const QStringList stream12 = {"ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"};
        for (const char *protocol : {"vless", "vmess", "wireguard"}) {
            const QStringList for12 = QLatin1String(protocol) == QLatin1String("wireguard")
                ? stream12 + QStringList({"ENABLE_DEPRECATED_WIREGUARD_OUTBOUND"})
                : stream12;
            for (const QString &r : releases) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(protocol), r)))
                    << QString::fromLatin1(protocol) << r << (r.startsWith(QLatin1String("1.12.")) ? for12 : QStringList());
            }
        }
    }

    void environmentPerRelease()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, releaseText);
        QFETCH(QStringList, environment);
        Configuration c;
        c.protocol = protocol;
        const TranslatedSingBoxConfig translated = translateSingBoxConfig(document(c), release(releaseText));
        QVERIFY2(translated.ok(), qPrintable(translated.error));
        QCOMPARE(translated.environment, environment);
    }

    // A form with no equivalent is refused by its path, with no document;
    // the releases that read the legacy form as it is take it.
    // The newest dialect read back is already in that dialect: nothing changes.
    void translatedDocumentsAreStable()
    {
        for (const Configuration &c : configurations()) {
            for (const char *r : {"1.13.0", "1.14.0"}) {
                const TranslatedSingBoxConfig once = translateSingBoxConfig(document(c), release(r));
                QVERIFY2(once.ok(), qPrintable(once.error));
                const TranslatedSingBoxConfig twice = translateSingBoxConfig(once.text(), release(r));
                QVERIFY2(twice.ok(), qPrintable(twice.error));
                QCOMPARE(compactText(twice.document), compactText(once.document));
            }
        }
    }

    // Whole translated documents, member order included, for the reader of
    // the dialect: the rules come first as sniff and resolve, the endpoint
    // right after the outbounds.
    void wholeTranslatedDocument_data()
    {
        QTest::addColumn<int>("configuration");
        QTest::addColumn<QString>("releaseText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("VLESS, Full Mask, 1.13") << 2 << "1.13.2" << "vless_residential_1.13";
        QTest::newRow("VLESS, Full Mask, 1.14") << 2 << "1.14.0" << "vless_residential_1.14";
        QTest::newRow("WireGuard, 1.14") << 8 << "1.14.0" << "wireguard_1.14";
    }

    void wholeTranslatedDocument()
    {
        QFETCH(int, configuration);
        QFETCH(QString, releaseText);
        QFETCH(QString, expected);
        const std::optional<Json> want = dialectFixture(expected);
        QVERIFY2(want, qPrintable(expected + " is missing or not JSON"));
        const TranslatedSingBoxConfig translated =
            translateSingBoxConfig(document(configurations().at(configuration)), release(releaseText));
        QVERIFY2(translated.ok(), qPrintable(translated.error));
        QCOMPARE(translated.text(), toQString(want->dump(2)));
        QCOMPARE(namesOf(translated.document), namesOf(*want));
    }

    void releaseNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");
        QTest::newRow("release") << "1.13.2" << true << 1 << 13 << 2;
        QTest::newRow("two-digit patch") << "1.11.15" << true << 1 << 11 << 15;
        QTest::newRow("pre-release") << "1.14.0-beta.3" << true << 1 << 14 << 0;
        QTest::newRow("build suffix") << "1.12.4+lx.2" << true << 1 << 12 << 4;
        QTest::newRow("two parts") << "1.13" << false << 0 << 0 << 0;
        QTest::newRow("four parts") << "1.13.2.1" << false << 0 << 0 << 0;
        QTest::newRow("leading v") << "v1.13.2" << false << 0 << 0 << 0;
        QTest::newRow("space") << " 1.13.2" << false << 0 << 0 << 0;
        QTest::newRow("letters") << "1.x.2" << false << 0 << 0 << 0;
        QTest::newRow("empty part") << "1..2" << false << 0 << 0 << 0;
        QTest::newRow("bare suffix sign") << "1.13.2-" << false << 0 << 0 << 0;
        QTest::newRow("huge number") << "1.99999.0" << false << 0 << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0 << 0;
    }

    void releaseNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<SingBoxRelease> parsed = SingBoxRelease::parse(text);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid)
            return;
        QTEST(parsed->major, "major");
        QTEST(parsed->minor, "minor");
        QTEST(parsed->patch, "patch");
        QCOMPARE(parsed->toString(), text);
    }

    // A release newer than any we know gets the newest dialect.
    void newerReleasesGetTheNewestDialect()
    {
        const Json original = document(configurations().at(2));
        const TranslatedSingBoxConfig newest = translateSingBoxConfig(original, release("1.14.0"));
        QVERIFY2(newest.ok(), qPrintable(newest.error));
        for (const char *r : {"1.15.0", "1.99.3", "2.0.0"}) {
            const TranslatedSingBoxConfig later = translateSingBoxConfig(original, release(r));
            QVERIFY2(later.ok(), qPrintable(later.error));
            QCOMPARE(compactText(later.document), compactText(newest.document));
        }
        QVERIFY(release("1.13.9") < release("1.14.0"));
        QVERIFY(release("1.14.0-beta.1") == release("1.14.0"));
        QVERIFY(release("2.0.0").atLeast(1, 14));
        QVERIFY(!release("1.13.9").atLeast(1, 14));
    }
};

} // namespace singboxDialectTest

QTEST_GUILESS_MAIN(singboxDialectTest::TestSingboxDialect)
#include "test_singbox_dialect.moc"
