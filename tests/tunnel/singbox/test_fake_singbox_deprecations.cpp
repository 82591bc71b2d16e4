// The stand-in's deprecated forms, build tags and build checks: one warning
// line per kind as sing-box prints it, a refusal in the last release before
// removal unless the form's variable is set, and the refusal of the release
// that removed it; features its build tags lack; tags that name nothing.
#include "stand_in_process.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

const QString specialOutbounds = QStringLiteral(
    "legacy special outbounds is deprecated in sing-box 1.11.0 and will be removed in sing-box 1.13.0, checkout "
    "documentation for migration: https://sing-box.sagernet.org/migration/#migrate-legacy-special-outbounds-to-rule-actions");
const QString wireguardOutbound = QStringLiteral(
    "legacy wireguard outbound is deprecated in sing-box 1.11.0 and will be removed in sing-box 1.13.0, checkout "
    "documentation for migration: https://sing-box.sagernet.org/migration/#migrate-wireguard-outbound-to-endpoint");
const QString legacyDnsServers = QStringLiteral(
    "legacy DNS servers is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0, checkout "
    "documentation for migration: https://sing-box.sagernet.org/migration/#migrate-to-new-dns-server-formats");
const QString missingResolver = QStringLiteral(
    "missing `route.default_domain_resolver` or `domain_resolver` in dial fields is deprecated in sing-box 1.12.0 "
    "and will be removed in sing-box 1.14.0, checkout documentation for migration: "
    "https://sing-box.sagernet.org/migration/#migrate-outbound-dns-rule-items-to-domain-resolver");

QString variableNeeded(const char *name)
{
    return QStringLiteral("FATAL[0000] to continuing using this feature, set environment variable %1=true")
        .arg(QLatin1String(name));
}

Json with(const std::function<void(Json &)> &change)
{
    Json config = minimalConfig();
    change(config);
    return config;
}

void addOutbound(Json &config, const char *text)
{
    config["outbounds"].push_back(Json::parse(text));
}

void addTun(Json &config, const char *stack = "system")
{
    config["inbounds"].push_back(Json{{"type", "tun"}, {"tag", "tun-in"}, {"address", Json::array({"172.19.0.1/30"})},
                                      {"stack", stack}});
}

void typedDns(Json &config)
{
    config["dns"] = Json::parse(R"({"servers": [{"type": "local", "tag": "local"},
                                               {"type": "udp", "tag": "remote", "server": "192.0.2.53"}]})");
}

const char *dnsOutbound = R"({"type": "dns", "tag": "dns-out"})";
const char *wireguard = R"({"type": "wireguard", "tag": "wg", "server": "198.51.100.20", "server_port": 51820,
    "local_address": ["10.66.66.2/32"], "private_key": "a2V5", "peer_public_key": "cGVlcg=="})";
const char *byDomain = R"({"type": "http", "tag": "proxy", "server": "proxy.example", "server_port": 8080})";

QString warning(const QString &text)
{
    return QStringLiteral("WARN[0000] ") + text;
}

} // namespace

class TestFakeSingboxDeprecations : public QObject {
    Q_OBJECT

    static void addColumns()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("config");
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QStringList>("refusal");
    }

    static void row(const char *name, const char *version, const Json &config, const Variables &variables,
                    const QStringList &warnings, const QStringList &refusal = {})
    {
        QTest::newRow(name) << QString::fromLatin1(version) << toQString(config.dump()) << variables << warnings
                            << refusal;
    }

    // Runs the row: the WARN lines, then the refusal lines ("%1" the file), or a start.
    static void check()
    {
        QFETCH(QString, version);
        QFETCH(QString, config);
        QFETCH(Variables, variables);
        QFETCH(QStringList, warnings);
        QFETCH(QStringList, refusal);
        const StandInRun run = runStandIn(config, playing(version, variables));
        QCOMPARE(run.warnings(), warnings);
        if (refusal.isEmpty()) {
            QVERIFY2(run.running, qPrintable(run.errors));
            QCOMPARE(run.firstRefusal(), QString());
            return;
        }
        QVERIFY(!run.running);
        QCOMPARE(run.exitCode, 1);
        QStringList expected;
        for (const QString &line : refusal)
            expected << (line.contains(QStringLiteral("%1")) ? line.arg(run.configPath) : line);
        const QStringList lines = run.errorLines();
        QCOMPARE(lines.mid(lines.indexOf(run.firstRefusal())), expected);
    }

private slots:
    void deprecatedForms_data()
    {
        addColumns();
        const Variables special{{"ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", "true"}};
        const Json twoDnsOutbounds = with([](Json &c) {
            addOutbound(c, dnsOutbound);
            addOutbound(c, R"({"type": "dns", "tag": "dns-out-2"})");
        });
        row("dns outbounds, 1.11: one warning for both", "1.11.15", twoDnsOutbounds, {}, {warning(specialOutbounds)});
        row("dns outbound, 1.12 without its variable", "1.12.3", twoDnsOutbounds, {}, {},
            {"ERROR[0000] " + specialOutbounds, variableNeeded("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS")});
        row("dns outbound, 1.12 with its variable", "1.12.3", twoDnsOutbounds, special, {warning(specialOutbounds)});
        row("dns outbound, 1.13", "1.13.2", twoDnsOutbounds, special, {},
            {"FATAL[0000] decode config at %1: outbounds[1]: dns outbound is deprecated in sing-box 1.11.0 and removed "
             "in sing-box 1.13.0, checkout migration: "
             "https://sing-box.sagernet.org/migration/#migrate-legacy-special-outbounds-to-rule-actions"});
        const Json block = with([](Json &c) { addOutbound(c, R"({"type": "block", "tag": "block"})"); });
        row("block outbound, 1.13: no longer deprecated", "1.13.2", block, {}, {});
        row("block outbound, 1.14", "1.14.0", block, {}, {});

        const Json wg = with([](Json &c) { addOutbound(c, wireguard); });
        row("wireguard outbound, 1.11", "1.11.15", wg, {}, {warning(wireguardOutbound)});
        row("wireguard outbound, 1.12 without its variable", "1.12.3", wg, {}, {},
            {"ERROR[0000] " + wireguardOutbound, variableNeeded("ENABLE_DEPRECATED_WIREGUARD_OUTBOUND")});
        row("wireguard outbound, 1.13", "1.13.2", wg, {}, {},
            {"FATAL[0000] decode config at %1: outbounds[1]: WireGuard outbound is deprecated in sing-box 1.11.0 and "
             "removed in sing-box 1.13.0, checkout migration: "
             "https://sing-box.sagernet.org/migration/#migrate-wireguard-outbound-to-endpoint"});
        row("GSO in the wireguard outbound, 1.11", "1.11.15", with([](Json &c) {
                addOutbound(c, wireguard);
                c["outbounds"][1]["gso"] = true;
            }),
            {},
            {warning(wireguardOutbound),
             warning("GSO option in wireguard outbound is deprecated in sing-box 1.11.0 and will be removed in sing-box "
                     "1.13.0, checkout documentation for migration: "
                     "https://sing-box.sagernet.org/migration/#migrate-wireguard-outbound-to-endpoint")});

        const Json tunAddress = with([](Json &c) {
            addTun(c);
            c["inbounds"][1]["inet4_address"] = "172.19.0.1/30";
        });
        row("tun inet4_address, 1.11 with its variable", "1.11.15", tunAddress,
            {{"ENABLE_DEPRECATED_TUN_ADDRESS_X", "true"}},
            {warning("legacy tun address fields is deprecated in sing-box 1.10.0 and will be removed in sing-box "
                     "1.12.0, checkout documentation for migration: "
                     "https://sing-box.sagernet.org/migration/#tun-address-fields-are-merged")});
        row("tun inet4_address, 1.12: unknown", "1.12.3", tunAddress, {{"ENABLE_DEPRECATED_TUN_ADDRESS_X", "true"}}, {},
            {R"(FATAL[0000] decode config at %1: inbounds[1].inet4_address: json: unknown field "inet4_address")"});

        const Json sniff = with([](Json &c) { c["inbounds"][0]["sniff"] = true; });
        const Json noSniff = with([](Json &c) { c["inbounds"][0]["sniff"] = false; });
        row("inbound sniff, 1.12: deprecated without a word", "1.12.3", sniff, {}, {});
        row("inbound sniff left false, 1.13", "1.13.2", noSniff, {}, {});
        row("inbound sniff, 1.13", "1.13.2", sniff, {}, {},
            {"FATAL[0000] decode config at %1: inbounds[0]: legacy inbound fields are deprecated in sing-box 1.11.0 "
             "and removed in sing-box 1.13.0, checkout migration: "
             "https://sing-box.sagernet.org/migration/#migrate-legacy-inbound-fields-to-rule-actions"});

        const Json legacyDns = with([](Json &c) {
            c["dns"] = Json::parse(R"({"servers": [{"tag": "local", "address": "local"}]})");
        });
        const Variables dnsVariable{{"ENABLE_DEPRECATED_LEGACY_DNS_SERVERS", "true"}};
        row("legacy DNS server, 1.11", "1.11.15", legacyDns, {}, {});
        row("legacy DNS server, 1.12", "1.12.3", legacyDns, {}, {warning(legacyDnsServers)});
        row("legacy DNS server, 1.13 without its variable", "1.13.2", legacyDns, {}, {},
            {"ERROR[0000] " + legacyDnsServers, variableNeeded("ENABLE_DEPRECATED_LEGACY_DNS_SERVERS")});
        row("legacy DNS server, 1.13 with its variable", "1.13.2", legacyDns, dnsVariable, {warning(legacyDnsServers)});

        const Json domain = with([](Json &c) {
            typedDns(c);
            addOutbound(c, byDomain);
        });
        row("server by domain without resolver, 1.12", "1.12.3", domain, {}, {warning(missingResolver)});
        row("server by domain without resolver, 1.13", "1.13.2", domain, {}, {},
            {"ERROR[0000] " + missingResolver, variableNeeded("ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER")});
        row("server by domain without resolver, 1.14", "1.14.0", domain, {}, {},
            {"FATAL[0000] create service: initialize outbound[1]: missing `route.default_domain_resolver` or "
             "`domain_resolver` in dial fields is deprecated in sing-box 1.12.0 and removed in sing-box 1.14.0, "
             "checkout migration: https://sing-box.sagernet.org/migration/#migrate-outbound-dns-rule-items-to-domain-resolver"});
        row("server by domain with the route's resolver, 1.14", "1.14.0", with([](Json &c) {
                typedDns(c);
                addOutbound(c, byDomain);
                c["route"] = {{"default_domain_resolver", "local"}};
            }),
            {}, {});
        row("server by domain with its own resolver, 1.14", "1.14.0", with([](Json &c) {
                typedDns(c);
                addOutbound(c, byDomain);
                c["outbounds"][1]["domain_resolver"] = {{"server", "local"}, {"strategy", "ipv4_only"}};
            }),
            {}, {});
        row("server by address, 1.14", "1.14.0", with([](Json &c) {
                typedDns(c);
                addOutbound(c, byDomain);
                c["outbounds"][1]["server"] = "2001:db8::7";
            }),
            {}, {});

        const Json strategy = with([](Json &c) { c["outbounds"][0]["domain_strategy"] = "ipv4_only"; });
        row("outbound domain_strategy, 1.13", "1.13.2", strategy, {}, {},
            {"ERROR[0000] legacy domain strategy options is deprecated in sing-box 1.12.0 and will be removed in "
             "sing-box 1.14.0, checkout documentation for migration: "
             "https://sing-box.sagernet.org/migration/#migrate-domain-strategy-options",
             variableNeeded("ENABLE_DEPRECATED_LEGACY_DOMAIN_STRATEGY_OPTIONS")});
        row("outbound domain_strategy, 1.14: unknown", "1.14.0", strategy, {}, {},
            {R"(FATAL[0000] decode config at %1: outbounds[0].domain_strategy: json: unknown field "domain_strategy")"});

        const QString cacheWarning = warning("`independent_cache` DNS option is deprecated in sing-box 1.14.0 and will "
                                             "be removed in sing-box 1.16.0, checkout documentation for migration: "
                                             "https://sing-box.sagernet.org/migration/#migrate-independent-dns-cache");
        for (const bool on : {true, false}) {
            const Json cache = with([&](Json &c) {
                typedDns(c);
                c["dns"]["independent_cache"] = on;
            });
            row(on ? "independent_cache, 1.14" : "independent_cache false, 1.14", "1.14.0", cache, {},
                on ? QStringList{cacheWarning} : QStringList());
            row(on ? "independent_cache, 1.13" : "independent_cache false, 1.13", "1.13.2", cache, {}, {});
        }
        const Json detour = with([](Json &c) {
            c["route"] = {{"rule_set", Json::array({Json{{"tag", "cn"}, {"type", "remote"}, {"format", "binary"},
                                                         {"url", "https://raw.example/cn.srs"},
                                                         {"download_detour", "direct"}}})}};
        });
        row("rule-set download_detour, 1.14", "1.14.0", detour, {},
            {warning("Legacy `download_detour` remote rule-set option is deprecated in sing-box 1.14.0 and will be "
                     "removed in sing-box 1.16.0, checkout documentation for migration: "
                     "https://sing-box.sagernet.org/migration/#migrate-download-detour-to-http-client")});
        row("rule-set download_detour, 1.15 without its variable", "1.15.1", detour, {}, {},
            {"ERROR[0000] Legacy `download_detour` remote rule-set option is deprecated in sing-box 1.14.0 and will be "
             "removed in sing-box 1.16.0, checkout documentation for migration: "
             "https://sing-box.sagernet.org/migration/#migrate-download-detour-to-http-client",
             variableNeeded("ENABLE_DEPRECATED_LEGACY_DOWNLOAD_DETOUR")});
        row("rule-set download_detour, 1.13", "1.13.2", detour, {}, {});
    }

    void deprecatedForms() { check(); }

    void buildTagsAndChecks_data()
    {
        addColumns();
        const auto tags = [](const char *list) { return Variables{{"FAKE_SINGBOX_TAGS", QString::fromLatin1(list)}}; };
        const Json reality = with([](Json &c) {
            addOutbound(c, R"({"type": "vless", "tag": "proxy", "server": "203.0.113.10", "server_port": 443,
                "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
                "tls": {"enabled": true, "reality": {"enabled": true, "public_key": "k", "short_id": "ab"}}})");
        });
        const Json utls = with([](Json &c) {
            addOutbound(c, R"({"type": "vless", "tag": "proxy", "server": "203.0.113.10", "server_port": 443,
                "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
                "tls": {"enabled": true, "utls": {"enabled": true, "fingerprint": "chrome"}}})");
        });
        row("REALITY without with_utls", "1.14.0", reality, tags("with_gvisor"), {},
            {"FATAL[0000] create service: initialize outbound[1]: reality is not included in this build, rebuild "
             "with -tags with_utls"});
        row("uTLS without with_utls", "1.14.0", utls, tags("with_gvisor"), {},
            {"FATAL[0000] create service: initialize outbound[1]: uTLS is not included in this build, rebuild with "
             "-tags with_utls"});
        row("REALITY with with_utls", "1.14.0", reality, tags("with_utls"), {});
        row("uTLS in a build without tags", "1.12.3", utls, tags("none"), {},
            {"FATAL[0000] create service: initialize outbound[1]: uTLS is not included in this build, rebuild with "
             "-tags with_utls"});
        const Json gvisor = with([](Json &c) { addTun(c, "gvisor"); });
        row("gvisor stack without with_gvisor", "1.13.2", gvisor, tags("with_utls"), {},
            {"FATAL[0000] create service: initialize inbound[1]: gVisor is not included in this build, rebuild with "
             "-tags with_gvisor"});
        row("mixed stack without with_gvisor", "1.11.15", with([](Json &c) { addTun(c, "mixed"); }), tags("with_utls"),
            {},
            {"FATAL[0000] create service: initialize inbound[1]: gVisor is not included in this build, rebuild with "
             "-tags with_gvisor"});
        row("system stack without with_gvisor", "1.13.2", with([](Json &c) { addTun(c, "system"); }), tags("with_utls"),
            {});
        const Json endpoint = with([](Json &c) {
            c["endpoints"] = Json::parse(R"([{"type": "wireguard", "tag": "wg", "address": ["10.66.66.2/32"],
                "private_key": "a2V5", "peers": [{"address": "198.51.100.20", "port": 51820,
                "public_key": "cGVlcg==", "allowed_ips": ["0.0.0.0/0"]}]}])");
        });
        row("WireGuard without with_wireguard, 1.12", "1.12.3", endpoint, tags("with_utls"), {},
            {"FATAL[0000] create service: initialize endpoint[0]: WireGuard is not included in this build, rebuild "
             "with -tags with_wireguard"});
        row("WireGuard without with_wireguard, 1.13", "1.13.2", endpoint, tags("with_utls"), {});
        row("DNS over HTTP/3 without with_quic", "1.13.2", with([](Json &c) {
                c["dns"] = Json::parse(R"({"servers": [{"type": "h3", "tag": "h3", "server": "192.0.2.2"}]})");
            }),
            tags("with_utls"), {},
            {"FATAL[0000] create service: initialize DNS server[0]: QUIC is not included in this build, rebuild with "
             "-tags with_quic"});
        row("Clash API without with_clash_api", "1.13.2", with([](Json &c) {
                c["experimental"] = {{"clash_api", {{"external_controller", "127.0.0.1:9090"}}}};
            }),
            tags("with_utls"), {},
            {"FATAL[0000] create service: clash api is not included in this build, rebuild with -tags with_clash_api"});

        const Json emptyDirect = with([](Json &c) {
            c["dns"] = Json::parse(R"({"servers": [{"type": "https", "tag": "remote", "server": "192.0.2.2",
                                                    "detour": "direct"}]})");
        });
        row("DNS server through an empty direct outbound", "1.12.3", emptyDirect, {}, {},
            {"FATAL[0000] start service: start dns/https[remote]: detour to an empty direct outbound makes no sense"});
        row("DNS server through a direct outbound bound to an interface", "1.12.3", with([](Json &c) {
                c["dns"] = Json::parse(R"({"servers": [{"type": "https", "tag": "remote", "server": "192.0.2.2",
                                                        "detour": "direct"}]})");
                c["outbounds"][0]["bind_interface"] = "eth0";
            }),
            {}, {});
        row("DNS server by domain without resolver", "1.12.3", with([](Json &c) {
                c["dns"] = Json::parse(R"({"servers": [{"type": "tls", "tag": "remote", "server": "dns.example"}]})");
            }),
            {}, {},
            {"FATAL[0000] create service: initialize DNS server[0]: missing domain resolver for domain server address"});
        row("DNS rule names a missing server", "1.13.2", with([](Json &c) {
                typedDns(c);
                c["dns"]["rules"] = Json::parse(R"([{"domain_suffix": ["example"], "server": "gone"}])");
            }),
            {}, {}, {"FATAL[0000] create service: initialize DNS rule[0]: DNS server not found: gone"});
        row("route rule names a missing rule-set", "1.13.2", with([](Json &c) {
                c["route"] = Json::parse(R"({"rules": [{"rule_set": "geoip-cn", "outbound": "direct"}]})");
            }),
            {}, {}, {"FATAL[0000] create service: initialize route rule[0]: rule-set not found: geoip-cn"});
        row("route action without an outbound", "1.13.2", with([](Json &c) {
                c["route"] = Json::parse(R"({"rules": [{"ip_is_private": true, "action": "route"}]})");
            }),
            {}, {}, {"FATAL[0000] create service: initialize route rule[0]: missing outbound"});
    }

    void buildTagsAndChecks() { check(); }
};

QTEST_GUILESS_MAIN(TestFakeSingboxDeprecations)
#include "test_fake_singbox_deprecations.moc"
