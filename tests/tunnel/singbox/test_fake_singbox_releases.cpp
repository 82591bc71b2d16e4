// The stand-in playing each release from 1.10 to 1.15: the documents our
// builder writes today are taken by 1.11 and 1.12 (with the client's
// variables) and refused by 1.13 on with the release's own first line; the
// forms later releases brought in are taken from the release that brought
// them, and refused, field by field, by the one before.
#include "stand_in_process.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

const QString inboundFieldsRemoved = QStringLiteral(
    "FATAL[0000] decode config at %1: inbounds[0]: legacy inbound fields are deprecated in sing-box 1.11.0 and "
    "removed in sing-box 1.13.0, checkout migration: "
    "https://sing-box.sagernet.org/migration/#migrate-legacy-inbound-fields-to-rule-actions");
const QString legacyDnsServersRemoved = QStringLiteral(
    "FATAL[0000] decode config at %1: dns.servers[0]: legacy DNS servers are deprecated in sing-box 1.12.0 and "
    "removed in sing-box 1.14.0, checkout migration: "
    "https://sing-box.sagernet.org/migration/#migrate-to-new-dns-server-formats");

// The document the translation for 1.13 and 1.14 is to write: what the
// builder's VLESS document means, in rule actions and typed DNS servers.
Json currentForm()
{
    return Json::parse(R"({
      "log": {"level": "warn", "timestamp": true},
      "dns": {
        "servers": [
          {"type": "https", "tag": "dns-remote", "server": "192.0.2.2", "detour": "proxy"},
          {"type": "local", "tag": "dns-local"}
        ],
        "rules": [{"domain_suffix": ["panel.example"], "server": "dns-local"}],
        "final": "dns-remote",
        "strategy": "ipv4_only"
      },
      "inbounds": [
        {"type": "tun", "tag": "tun-in", "address": ["172.19.0.1/30"], "auto_route": true,
         "interface_name": "DUVUZERO", "mtu": 1500, "stack": "system", "strict_route": true},
        {"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 2080, "users": []}
      ],
      "outbounds": [
        {"type": "vless", "tag": "proxy", "server": "203.0.113.10", "server_port": 8443,
         "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811", "flow": "xtls-rprx-vision",
         "tls": {"enabled": true, "server_name": "www.example.com",
                 "utls": {"enabled": true, "fingerprint": "chrome"},
                 "reality": {"enabled": true, "public_key": "Reality-Public-Key_0123", "short_id": "6ba85179e30d4fc2"}}},
        {"type": "direct", "tag": "direct"}
      ],
      "route": {
        "rules": [
          {"action": "sniff"},
          {"protocol": "dns", "action": "hijack-dns"},
          {"ip_version": 6, "action": "reject"},
          {"inbound": "tun-in", "action": "resolve", "strategy": "ipv4_only"},
          {"domain_suffix": ["panel.example"], "outbound": "direct"},
          {"ip_is_private": true, "outbound": "direct"}
        ],
        "final": "proxy",
        "auto_detect_interface": true,
        "default_domain_resolver": "dns-local"
      },
      "experimental": {"cache_file": {"enabled": true}}
    })");
}

// The minimal document with one rule of each action (the rule actions of 1.11).
Json ruleActions()
{
    Json config = minimalConfig();
    config["route"] = Json::parse(R"({"rules": [
      {"action": "sniff", "timeout": "300ms"},
      {"protocol": "dns", "action": "hijack-dns"},
      {"ip_version": 6, "action": "reject", "method": "default"},
      {"inbound": "mixed-in", "action": "resolve", "strategy": "ipv4_only"},
      {"action": "route-options", "udp_timeout": "1m"},
      {"ip_is_private": true, "action": "route", "outbound": "direct"}
    ], "final": "direct"})");
    return config;
}

// The minimal document with a WireGuard endpoint as its final hop.
Json wireguardEndpoint()
{
    Json config = minimalConfig();
    config["endpoints"] = Json::parse(R"([{
      "type": "wireguard", "tag": "proxy", "mtu": 1420, "address": ["10.66.66.2/32", "fd42:42:42::2/128"],
      "private_key": "cFJpdmF0ZUtleUJhc2U2NA0KcFJpdmF0ZUtleT0=",
      "peers": [{"address": "198.51.100.20", "port": 51820, "allowed_ips": ["0.0.0.0/0", "::/0"],
                 "public_key": "UGVlclB1YmxpY0tleUJhc2U2NA0KUGVlclB1Yj0=",
                 "pre_shared_key": "UHJlU2hhcmVkS2V5QmFzZTY0DQpQcmVTaGFyZWQ9", "reserved": [1, 2, 3]}]
    }])");
    config["route"] = {{"final", "proxy"}};
    return config;
}

Json edit(Json config, const std::function<void(Json &)> &change)
{
    change(config);
    return config;
}

const QStringList clientReleases{"1.11.15", "1.12.3", "1.13.2", "1.14.0", "1.15.1"};

} // namespace

class TestFakeSingboxReleases : public QObject {
    Q_OBJECT

    const QStringList documents{"vless_plain.json", "vless_adblock.json", "vless_residential.json",
                                "vless_residential_adblock.json", "vmess_plain.json", "vmess_adblock.json",
                                "vmess_residential.json", "vmess_residential_adblock.json", "wireguard_plain.json",
                                "wireguard_adblock.json"};
    const QStringList dnsSections{"dns_adblock.json", "dns_adblock_geosite_ipv4only.json", "dns_private.json",
                                  "dns_private_geosite_ipv4only.json", "dns_public.json",
                                  "dns_public_geosite_ipv4only.json"};

private slots:
    // `refusal`: the first ERROR or FATAL line ("%1" the file), empty when it must run.
    void todaysDocumentsPerRelease_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("refusal");
        QList<std::pair<QString, QString>> all;
        for (const QString &name : documents)
            all.append({name, fixtureText(name)});
        // The builder's DNS sections, each in the VLESS document.
        for (const QString &name : dnsSections) {
            const Json dns = parseOutsideJson(fixtureText(name).toUtf8());
            all.append({name, edited(fixtureText("vless_plain.json"), [&](Json &c) { c["dns"] = dns["dns"]; })});
        }
        for (const auto &[name, config] : all) {
            QVERIFY(!config.isEmpty());
            for (const QString &version : clientReleases) {
                const QString refusal = version.startsWith(QStringLiteral("1.13")) ? inboundFieldsRemoved
                    : version < QStringLiteral("1.13")                             ? QString()
                                                                                   : legacyDnsServersRemoved;
                QTest::newRow(qPrintable(name + QLatin1Char(' ') + version)) << config << version << refusal;
            }
        }
    }

    void todaysDocumentsPerRelease()
    {
        QFETCH(QString, config);
        QFETCH(QString, version);
        QFETCH(QString, refusal);
        const StandInRun run = runStandIn(config, playing(version, clientVariables()));
        if (refusal.isEmpty()) {
            QVERIFY2(run.running, qPrintable(run.errors));
            QCOMPARE(run.firstRefusal(), QString());
            // Every document has the dns outbound, which these releases warn about.
            QVERIFY2(run.warnings().contains(QStringLiteral(
                         "WARN[0000] legacy special outbounds is deprecated in sing-box 1.11.0 and will be removed in "
                         "sing-box 1.13.0, checkout documentation for migration: "
                         "https://sing-box.sagernet.org/migration/#migrate-legacy-special-outbounds-to-rule-actions")),
                     qPrintable(run.errors));
            return;
        }
        QVERIFY(!run.running);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.firstRefusal(), refusal.arg(run.configPath));
    }

    // Each later form on the release that brought it in and the one before.
    void laterFormsPerRelease_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("refusal");
        const auto row = [](const char *name, const Json &config, const char *version, const char *refusal) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(name, version)))
                << toQString(config.dump()) << QString::fromLatin1(version) << QString::fromUtf8(refusal);
        };
        const char *typeUnknown = R"(FATAL[0000] decode config at %1: dns.servers[0].type: json: unknown field "type")";
        row("rule actions", ruleActions(), "1.10.7",
            R"(FATAL[0000] decode config at %1: route.rules[0].action: json: unknown field "action")");
        for (const char *version : {"1.11.15", "1.12.3", "1.13.2", "1.14.0"})
            row("rule actions", ruleActions(), version, "");
        row("wireguard endpoint", wireguardEndpoint(), "1.10.7",
            R"(FATAL[0000] decode config at %1: endpoints: json: unknown field "endpoints")");
        for (const char *version : {"1.11.15", "1.12.3", "1.13.2", "1.14.0"})
            row("wireguard endpoint", wireguardEndpoint(), version, "");
        row("typed DNS servers", currentForm(), "1.11.15", typeUnknown);
        for (const char *version : {"1.12.3", "1.13.2", "1.14.0", "1.15.1"})
            row("typed DNS servers", currentForm(), version, "");
        row("default domain resolver", edit(ruleActions(), [](Json &c) { c["route"]["default_domain_resolver"] = "x"; }),
            "1.11.15",
            R"(FATAL[0000] decode config at %1: route.default_domain_resolver: json: unknown field "default_domain_resolver")");
        const Json bypass = edit(ruleActions(), [](Json &c) {
            c["route"]["rules"][5]["action"] = "bypass";
        });
        row("bypass action", bypass, "1.12.3", "FATAL[0000] decode config at %1: route.rules[5]: unknown rule action: bypass");
        row("bypass action", bypass, "1.13.2", "");
        const Json preferGo = edit(currentForm(), [](Json &c) { c["dns"]["servers"][1]["prefer_go"] = true; });
        row("local DNS prefer_go", preferGo, "1.12.3",
            R"(FATAL[0000] decode config at %1: dns.servers[1].prefer_go: json: unknown field "prefer_go")");
        row("local DNS prefer_go", preferGo, "1.13.2", "");
        const Json dnsMode = edit(currentForm(), [](Json &c) { c["inbounds"][0]["dns_mode"] = "hijack"; });
        row("tun dns_mode", dnsMode, "1.13.2",
            R"(FATAL[0000] decode config at %1: inbounds[0].dns_mode: json: unknown field "dns_mode")");
        row("tun dns_mode", dnsMode, "1.14.0", "");
        const Json httpClient = edit(currentForm(), [](Json &c) {
            c["route"]["rule_set"] = Json::array({Json{{"tag", "geoip-cn"}, {"type", "remote"}, {"format", "binary"},
                                                        {"url", "https://raw.example/geoip-cn.srs"},
                                                        {"http_client", "fetch"}}});
        });
        row("rule-set http_client", httpClient, "1.13.2",
            R"(FATAL[0000] decode config at %1: route.rule_set[0].http_client: json: unknown field "http_client")");
        row("rule-set http_client", httpClient, "1.14.0", "");
        const Json predefined = edit(currentForm(), [](Json &c) {
            c["dns"]["rules"].push_back(Json::parse(R"({"query_type": ["HTTPS"], "action": "predefined", "rcode": "NOERROR"})"));
        });
        row("predefined DNS answer", predefined, "1.12.3", "");
        row("predefined DNS answer", edit(minimalConfig(), [](Json &c) {
                c["dns"] = Json::parse(R"({"servers": [{"tag": "local", "address": "local"}],
                    "rules": [{"query_type": ["HTTPS"], "action": "predefined", "rcode": "NOERROR"}]})");
            }),
            "1.11.15", "FATAL[0000] decode config at %1: dns.rules[0]: unknown rule action: predefined");
        row("tun address list", edit(minimalConfig(), [](Json &c) {
                c["inbounds"].push_back(Json::parse(R"({"type": "tun", "tag": "tun-in", "address": ["172.19.0.1/30"]})"));
            }),
            "1.10.7", "");
    }

    void laterFormsPerRelease()
    {
        QFETCH(QString, config);
        QFETCH(QString, version);
        QFETCH(QString, refusal);
        const StandInRun run = runStandIn(config, playing(version));
        if (refusal.isEmpty()) {
            QVERIFY2(run.running, qPrintable(run.errors));
            QCOMPARE(run.firstRefusal(), QString());
            return;
        }
        QVERIFY(!run.running);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.firstRefusal(), refusal.arg(run.configPath));
    }

    // The current form says nothing on the releases it is written for; 1.15
    // warns of the stack option and falls back from gVisor (its own builds lack it).
    void currentFormWarnsOnlyWhereItIsOld_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QStringList>("warnings");
        const QString stackWarning = QStringLiteral(
            "WARN[0000] TUN `stack` option is deprecated in sing-box 1.15.0 and will be removed in sing-box 1.17.0, "
            "checkout documentation for migration: https://sing-box.sagernet.org/migration/#migrate-tun-stack");
        QTest::newRow("1.13 gvisor") << "1.13.2" << "gvisor" << QStringList();
        QTest::newRow("1.14 gvisor") << "1.14.0" << "gvisor" << QStringList();
        QTest::newRow("1.15 system") << "1.15.1" << "system" << QStringList{stackWarning};
        QTest::newRow("1.15 gvisor") << "1.15.1" << "gvisor"
                                     << QStringList{stackWarning, QStringLiteral("WARN[0000] gVisor is not included in "
                                                                                 "this build, fallback to the system stack")};
    }

    void currentFormWarnsOnlyWhereItIsOld()
    {
        QFETCH(QString, version);
        QFETCH(QString, stack);
        QFETCH(QStringList, warnings);
        const Json config = edit(currentForm(), [&](Json &c) { c["inbounds"][0]["stack"] = stack.toStdString(); });
        const StandInRun run = runStandIn(toQString(config.dump()), playing(version));
        QVERIFY2(run.running, qPrintable(run.errors));
        QCOMPARE(run.warnings(), warnings);
    }
};

QTEST_GUILESS_MAIN(TestFakeSingboxReleases)
#include "test_fake_singbox_releases.moc"
