// The forms of a configuration the dialect translation maps beyond what the
// builder writes today (other DNS server kinds, named outbound DNS rules,
// tun address fields, WireGuard peer lists, rule sets), and those it
// refuses: by the field's path, with no document, and only from the release
// that needs the mapping.
#include "singbox_dialect_support.h"

#include <QTest>

using namespace duvuzero;

// Named: the tests of one folder may share a unit.
namespace singboxDialectFormsTest {

using namespace duvuzero::testing::dialect;

class TestSingboxDialectForms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { pinSettings(); }
    void cleanupTestCase() { unpinSettings(); }

    void refusesWhatItCannotMap_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("path");
        QTest::newRow("a DNS server answering with a fixed code") << "vless" << Change([](Json &d) {
            d["dns"]["servers"][1]["address"] = "rcode://refused";
        }) << "dns.servers[1].address";
        QTest::newRow("a DNS server with a strategy of its own") << "vless" << Change([](Json &d) {
            d["dns"]["servers"][0]["strategy"] = "ipv4_only";
        }) << "dns.servers[0].strategy";
        QTest::newRow("an outbound DNS rule with a domain too") << "vmess" << Change([](Json &d) {
            d["dns"]["rules"][2]["domain"] = Json::array({"example.org"});
        }) << "dns.rules[2].domain";
        QTest::newRow("an outbound DNS rule after a rule to another server")
            << "vless" << Change([](Json &d) {
                   d["dns"]["rules"][0]["server"] = "dns-remote";
               }) << "dns.rules[2].outbound";
        QTest::newRow("the block outbound as the final one") << "vless" << Change([](Json &d) {
            d["route"]["final"] = "block";
        }) << "route.final";
        QTest::newRow("a selector offering the block outbound") << "vless" << Change([](Json &d) {
            d["outbounds"].insert(d["outbounds"].begin(),
                                  Json{{"type", "selector"}, {"tag", "pick"}, {"outbounds", {"proxy", "block"}}});
        }) << "outbounds[0].outbounds[1]";
        QTest::newRow("a rule to the block outbound with route options")
            << "vless" << Change([](Json &d) {
                   d["route"]["rules"][1]["udp_timeout"] = "10s";
               }) << "route.rules[1].udp_timeout";
        QTest::newRow("a WireGuard outbound for TCP only") << "wireguard" << Change([](Json &d) {
            d["outbounds"][0]["network"] = "tcp";
        }) << "outbounds[0].network";
        QTest::newRow("a sniffing inbound without a tag") << "vless" << Change([](Json &d) {
            d["inbounds"][1].erase("tag");
        }) << "inbounds[1].tag";
    }

    void refusesWhatItCannotMap()
    {
        QFETCH(QString, protocol);
        QFETCH(Change, change);
        QFETCH(QString, path);
        Configuration c;
        c.protocol = protocol;
        Json changed = document(c);
        change(changed);
        for (const QString &r : releases) {
            const TranslatedSingBoxConfig translated = translateSingBoxConfig(changed, release(r));
            if (!release(r).atLeast(1, 13)) {
                QVERIFY2(translated.ok(), qPrintable(r + QStringLiteral(": ") + translated.error));
                continue;
            }
            QVERIFY2(!translated.ok(), qPrintable(r));
            QVERIFY2(translated.error.contains(QStringLiteral(" %1: ").arg(path)), qPrintable(translated.error));
            QVERIFY2(translated.error.contains(r), qPrintable(translated.error));
            QVERIFY(translated.document.is_null());
            QVERIFY(translated.text().isEmpty());
        }
    }

    // Legacy forms the builder does not write today, mapped as the guide
    // says: `check` reads the part of the translated document concerned.
    void otherLegacyForms_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("releaseText");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("expected");
        const auto server = [](const char *address) {
            return Change([address](Json &d) { d["dns"]["servers"][0]["address"] = address; });
        };
        QTest::newRow("DNS over TLS with a port") << "vless" << server("tls://dns.example:853") << "1.13.0"
                                                  << "/dns/servers/0"
                                                  << R"({"type":"tls","tag":"dns-remote","server":"dns.example",)"
                                                     R"("server_port":853,"detour":"proxy"})";
        QTest::newRow("DNS over HTTPS with its own path and a resolver")
            << "vless" << Change([](Json &d) {
                   d["dns"]["servers"][0]["address"] = "https://dns.example/resolve";
                   d["dns"]["servers"][0]["address_resolver"] = "dns-local";
               })
            << "1.14.0" << "/dns/servers/0"
            << R"({"type":"https","tag":"dns-remote","server":"dns.example","path":"/resolve","detour":"proxy",)"
               R"("domain_resolver":"dns-local"})";
        QTest::newRow("a resolver with a strategy") << "vless" << Change([](Json &d) {
            d["dns"]["servers"][0]["address"] = "tcp://dns.example";
            d["dns"]["servers"][0]["address_resolver"] = "dns-local";
            d["dns"]["servers"][0]["address_strategy"] = "ipv4_only";
        }) << "1.13.0" << "/dns/servers/0/domain_resolver"
                                                    << R"({"server":"dns-local","strategy":"ipv4_only"})";
        QTest::newRow("UDP on IPv6 with a port") << "vless" << server("[2001:db8::53]:5353") << "1.13.0"
                                                 << "/dns/servers/0"
                                                 << R"({"type":"udp","tag":"dns-remote","server":"2001:db8::53",)"
                                                    R"("server_port":5353,"detour":"proxy"})";
        QTest::newRow("UDP on IPv6 without brackets") << "vless" << server("2001:db8::53") << "1.13.0"
                                                      << "/dns/servers/0/server" << R"("2001:db8::53")";
        QTest::newRow("HTTP/3 at the default path") << "vless" << server("h3://8.8.8.8/dns-query") << "1.13.0"
                                                    << "/dns/servers/0"
                                                    << R"({"type":"h3","tag":"dns-remote","server":"8.8.8.8",)"
                                                       R"("detour":"proxy"})";
        QTest::newRow("an outbound DNS rule naming an outbound") << "vless" << Change([](Json &d) {
            d["dns"]["rules"][2]["outbound"] = Json::array({"proxy"});
        }) << "1.13.0" << "/outbounds/0/domain_resolver" << R"("dns-local")";
        QTest::newRow("tun address fields merged, even for 1.11") << "vless" << Change([](Json &d) {
            Json &tun = d["inbounds"][0];
            tun.erase("address");
            tun["inet4_address"] = "172.19.0.1/30";
            tun["inet6_address"] = Json::array({"fdfe:dcba:9876::1/126"});
            tun["inet4_route_address"] = Json::array({"0.0.0.0/1"});
        }) << "1.11.15" << "/inbounds/0"
                                                                     << "address route_address";
        QTest::newRow("a sniff timeout and UDP domain unmapping") << "vless" << Change([](Json &d) {
            d["inbounds"][1]["sniff_timeout"] = "1s";
            d["inbounds"][1]["udp_disable_domain_unmapping"] = true;
        }) << "1.13.0" << "/route/rules"
               << R"([{"inbound":["tun-in"],"action":"sniff"},{"inbound":["mixed-in"],"action":"sniff","timeout":"1s"},)"
                  R"({"inbound":["tun-in"],"action":"resolve","strategy":"ipv4_only"},)"
                  R"({"inbound":["mixed-in"],"action":"route-options","udp_disable_domain_unmapping":true}])";
        QTest::newRow("a rule set without a download detour") << "vless" << Change([](Json &d) {
            d["route"]["rule_set"][0].erase("download_detour");
        }) << "1.14.0" << "/route/rule_set/0/http_client" << R"({"detour":"proxy"})";
        QTest::newRow("a rule set downloaded directly") << "vless" << Change([](Json &d) {
            d["route"]["rule_set"][1]["download_detour"] = "direct";
        }) << "1.14.0" << "/route/rule_set/1/http_client" << "{}";
        QTest::newRow("a WireGuard outbound with a list of peers") << "wireguard" << Change([](Json &d) {
            Json &wg = d["outbounds"][0];
            Json peer = Json{{"server", wg["server"]},
                             {"server_port", wg["server_port"]},
                             {"public_key", wg["peer_public_key"]},
                             {"allowed_ips", Json::array({"10.0.0.0/8"})},
                             {"reserved", Json::array({1, 2, 3})}};
            for (const char *field : {"server", "server_port", "peer_public_key"})
                wg.erase(field);
            wg["peers"] = Json::array({peer});
        }) << "1.13.0" << "/endpoints/0/peers"
               << R"([{"address":"198.51.100.20","port":51820,"public_key":"UGVlclB1YmxpY0tleUJhc2U2NA0KUGVlclB1Yj0=",)"
                  R"("allowed_ips":["10.0.0.0/8"],"reserved":[1,2,3]}])";
    }

    void otherLegacyForms()
    {
        QFETCH(QString, protocol);
        QFETCH(Change, change);
        QFETCH(QString, releaseText);
        QFETCH(QString, pointer);
        QFETCH(QString, expected);
        Configuration c;
        c.protocol = protocol;
        Json changed = document(c);
        change(changed);
        const TranslatedSingBoxConfig translated = translateSingBoxConfig(changed, release(releaseText));
        QVERIFY2(translated.ok(), qPrintable(translated.error));
        const Json &part = translated.document.at(Json::json_pointer(toStdString(pointer)));
        if (pointer == QLatin1String("/inbounds/0")) {
            // The merged fields, and none of the inet4_/inet6_ ones left.
            QCOMPARE(compactText(part["address"]), QStringLiteral(R"(["172.19.0.1/30","fdfe:dcba:9876::1/126"])"));
            QCOMPARE(compactText(part["route_address"]), QStringLiteral(R"(["0.0.0.0/1"])"));
            QCOMPARE(namesOf(part).filter(QStringLiteral("inet")), QStringList());
            QVERIFY(translated.environment.isEmpty());
            return;
        }
        // A list is compared by its first elements (the rules added ahead).
        const Json want = Json::parse(toStdString(expected));
        if (part.is_array() && want.is_array() && part.size() > want.size())
            QCOMPARE(compactText(Json(part.begin(), part.begin() + std::ptrdiff_t(want.size()))), expected);
        else
            QCOMPARE(compactText(part), expected);
    }

    void refusesUnmappableServerAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("a path on UDP") << "udp://192.0.2.9/dns";
        QTest::newRow("no host") << "https://:443/dns-query";
        QTest::newRow("DHCP") << "dhcp://auto";
        QTest::newRow("fake addresses") << "fakeip";
        QTest::newRow("a port past 65535") << "192.0.2.9:99999";
        QTest::newRow("a port of letters") << "tcp://192.0.2.9:dns";
        QTest::newRow("an unclosed bracket") << "[2001:db8::53";
    }

    void refusesUnmappableServerAddresses()
    {
        QFETCH(QString, address);
        Configuration c;
        c.protocol = QStringLiteral("vless");
        Json changed = document(c);
        changed["dns"]["servers"][0]["address"] = toStdString(address);
        const TranslatedSingBoxConfig translated = translateSingBoxConfig(changed, release("1.13.0"));
        QVERIFY2(!translated.ok(), qPrintable(translated.text()));
        QVERIFY2(translated.error.contains(QLatin1String(" dns.servers[0].address: ")), qPrintable(translated.error));
    }

    void refusesOldReleasesAndOtherText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("releaseText");
        QTest::addColumn<QString>("reason");
        QTest::newRow("1.10") << "{}" << "1.10.7" << "older than 1.11";
        QTest::newRow("0.x") << "{}" << "0.99.0" << "older than 1.11";
        QTest::newRow("not JSON") << "{ \"log\": " << "1.13.0" << "not a JSON object";
        QTest::newRow("a list") << "[]" << "1.14.0" << "not a JSON object";
        QTest::newRow("too deep") << QString(300, u'[') + QString(300, u']') << "1.14.0" << "not a JSON object";
    }

    void refusesOldReleasesAndOtherText()
    {
        QFETCH(QString, text);
        QFETCH(QString, releaseText);
        QFETCH(QString, reason);
        const TranslatedSingBoxConfig translated = translateSingBoxConfig(text, release(releaseText));
        QVERIFY(!translated.ok());
        QVERIFY2(translated.error.contains(reason), qPrintable(translated.error));
        QVERIFY(translated.document.is_null());
    }
};

} // namespace singboxDialectFormsTest

QTEST_GUILESS_MAIN(singboxDialectFormsTest::TestSingboxDialectForms)
#include "test_singbox_dialect_forms.moc"
