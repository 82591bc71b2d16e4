#include "core/debug_log.h"
#include "core/json.h"
#include "core/settings.h"
#include "provisioning/singbox_config.h"
#include "tunnel/network_singbox.h"

#include <QFile>
#include <QHash>
#include <QTest>

#include <optional>

using namespace duvuzero;

namespace {

// The settings every expected document was written against.
const std::pair<const char *, const char *> pinnedSettings[] = {
    {"DUVUZERO_PANEL_DOMAIN_SUFFIX", "panel.example"},
    {"DUVUZERO_PUBLIC_RESOLVER_URL", "https://192.0.2.1/dns-query"},
    {"DUVUZERO_ADBLOCK_RESOLVER_URL", "https://192.0.2.2/dns-query"},
    {"DUVUZERO_PRIVATE_RESOLVER_ADDRESS", "100.127.255.53"},
    {"DUVUZERO_GEOSITE_RULESET_URL", "https://raw.example/SagerNet/sing-geosite/rule-set/geosite-cn.srs"},
    {"DUVUZERO_GEOIP_RULESET_URL", "https://raw.example/SagerNet/sing-geoip/rule-set/geoip-cn.srs"},
};

using Overrides = QHash<QString, QString>;

// An override that is present but empty is kept, which the empty port row needs. Names are not
// checked: a misspelled one leaves the fallback in use without any sign.
QString valueOf(const Overrides &with, const char *name, const char *fallback)
{
    return with.value(QLatin1String(name), QString::fromUtf8(fallback));
}

// The residential proxy of the expected documents; id and name are not used
// by the builder.
ResidentialIp residentialProxy(const Overrides &with = {})
{
    ResidentialIp proxy;
    proxy.id = 12;
    proxy.name = QStringLiteral("Frankfurt Full Mask");
    proxy.ip = valueOf(with, "ip", "198.51.100.7");
    proxy.port = valueOf(with, "port", "8080");
    proxy.username = valueOf(with, "username", "resi-user");
    proxy.password = valueOf(with, "password", "resi-pass");
    return proxy;
}

// One configuration with the account values of the expected documents,
// any of them replaced by `with`.
QString build(const QString &protocol, bool adBlock, bool residential, const Overrides &with = {})
{
    const std::optional<ResidentialIp> proxy =
        residential ? std::optional<ResidentialIp>(residentialProxy(with)) : std::nullopt;
    if (protocol == QLatin1String("vless")) {
        return SingboxConfig::getVlessConfig(adBlock, valueOf(with, "publicKey", "Reality-Public-Key_0123"), proxy,
                                             valueOf(with, "serverAddress", "203.0.113.10"), 8443,
                                             valueOf(with, "shortId", "6ba85179e30d4fc2"),
                                             valueOf(with, "serverName", "www.example.com"),
                                             valueOf(with, "uuid", "b831381d-6324-4d53-ad4f-8cda48b30811"));
    }
    if (protocol == QLatin1String("vmess")) {
        return SingboxConfig::getVmessConfig(adBlock, valueOf(with, "wsPath", "/vm-ws"), proxy,
                                             valueOf(with, "serverAddress", "node7.panel.example"), 443,
                                             valueOf(with, "uuid", "0d2a8c1e-7f44-4b1a-9a53-2f3c1d6e8b90"));
    }
    return SingboxConfig::getWireguardConfig(
        valueOf(with, "interfaceAddress", "10.66.66.2/32, fd42:42:42::2/128"), adBlock,
        valueOf(with, "peerHost", "198.51.100.20"), 51820,
        valueOf(with, "peerPublicKey", "UGVlclB1YmxpY0tleUJhc2U2NA0KUGVlclB1Yj0="),
        valueOf(with, "privateKey", "cFJpdmF0ZUtleUJhc2U2NA0KcFJpdmF0ZUtleT0="), valueOf(with, "presharedKey", ""));
}

Json parsed(const QString &text)
{
    // Broken JSON gives a discarded value instead of an exception, so tests can check is_discarded
    // and fail in an orderly way.
    return Json::parse(toStdString(text), nullptr, false);
}

// Reads an expected document: "vless_plain" names singbox/vless_plain.json under FIXTURES_DIR. A
// file that cannot be opened and one that is not JSON both give nullopt, which callers check
// before using the value.
std::optional<Json> fixture(const QString &name)
{
    QFile file(QStringLiteral(FIXTURES_DIR "/singbox/%1.json").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Json document = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    return document;
}

// Empty when both documents are equal, members in the same order; otherwise
// the first line that differs in their indented forms.
QString difference(const Json &actual, const Json &expected)
{
    // Compares the printed forms, not the values, so member order counts and 443 differs from
    // 443.0.
    if (actual.dump() == expected.dump())
        return QString();
    const QStringList got = toQString(actual.dump(2)).split(QLatin1Char('\n'));
    const QStringList want = toQString(expected.dump(2)).split(QLatin1Char('\n'));
    for (qsizetype line = 0; line < std::max(got.size(), want.size()); ++line) {
        const QString a = got.value(line, QStringLiteral("<end>"));
        const QString b = want.value(line, QStringLiteral("<end>"));
        // Lines are compared with their indentation and trimmed just for the message. The
        // two-argument arg fills %2 and %3 in one pass, so percent signs in the document text are
        // not taken as placeholders.
        if (a != b)
            return QStringLiteral("line %1: got [%2], expected [%3]").arg(line + 1).arg(a.trimmed(), b.trimmed());
    }
    // An empty result means equal, so unequal dumps must return some text even if no line
    // differed.
    return QStringLiteral("documents differ");
}

QStringList memberNames(const Json &object)
{
    QStringList names;
    for (const auto &member : object.items())
        names << toQString(member.key());
    return names;
}

// The types of the outbounds a connection through `tag` passes: each
// outbound's detour followed, a selector by its first (default) member.
QStringList egressChain(const Json &document, std::string tag)
{
    QStringList chain;
    while (!tag.empty() && chain.size() < 8) {
        const Json *next = nullptr;
        for (const Json &outbound : document["outbounds"]) {
            if (outbound.value("tag", std::string()) == tag)
                next = &outbound;
        }
        if (!next)
            return chain << QStringLiteral("missing ") + toQString(tag);
        const std::string type = next->value("type", std::string());
        chain << toQString(type);
        if (type == "selector")
            tag = (*next)["outbounds"][0].get<std::string>();
        else
            tag = next->value("detour", std::string());
    }
    return chain;
}

} // namespace

class TestSingboxConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Setting the variables does not change settings that are already loaded; the reload after
        // the loop makes them count.
        for (const auto &[variable, value] : pinnedSettings)
            qputenv(variable, value);
        Settings::reload();
    }

    void cleanupTestCase()
    {
        for (const auto &[variable, value] : pinnedSettings)
            qunsetenv(variable);
        Settings::reload();
    }

    void wholeDocument_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("adBlock");
        QTest::addColumn<bool>("residential");
        QTest::addColumn<QString>("expected");
        QTest::newRow("vless") << "vless" << false << false << "vless_plain";
        QTest::newRow("vless ad blocking") << "vless" << true << false << "vless_adblock";
        QTest::newRow("vless residential") << "vless" << false << true << "vless_residential";
        QTest::newRow("vless residential ad blocking") << "vless" << true << true << "vless_residential_adblock";
        QTest::newRow("vmess") << "vmess" << false << false << "vmess_plain";
        QTest::newRow("vmess ad blocking") << "vmess" << true << false << "vmess_adblock";
        QTest::newRow("vmess residential") << "vmess" << false << true << "vmess_residential";
        QTest::newRow("vmess residential ad blocking") << "vmess" << true << true << "vmess_residential_adblock";
        // Two rows are enough here, since build ignores residential for wireguard.
        QTest::newRow("wireguard") << "wireguard" << false << false << "wireguard_plain";
        QTest::newRow("wireguard ad blocking") << "wireguard" << true << false << "wireguard_adblock";
    }

    void wholeDocument()
    {
        QFETCH(QString, protocol);
        QFETCH(bool, adBlock);
        QFETCH(bool, residential);
        QFETCH(QString, expected);

        const std::optional<Json> want = fixture(expected);
        QVERIFY2(want, qPrintable(expected + " is missing or not JSON"));
        const Json got = parsed(build(protocol, adBlock, residential));
        QVERIFY(!got.is_discarded());
        const QString diff = difference(got, *want);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void buildDns_data()
    {
        QTest::addColumn<bool>("adBlock");
        QTest::addColumn<bool>("geositeRule");
        QTest::addColumn<bool>("useLocalDns");
        QTest::addColumn<bool>("blockIpv6");
        // Chooses the two-argument call, which leaves useLocalDns and blockIpv6 to their default
        // arguments; the values in those two columns are then unused.
        QTest::addColumn<bool>("defaults");
        QTest::addColumn<QString>("expected");
        // The VLESS and VMess form, then the WireGuard form.
        QTest::newRow("private resolver") << false << true << true << true << false << "dns_private_geosite_ipv4only";
        QTest::newRow("ad blocking wins over private")
            << true << true << true << true << false << "dns_adblock_geosite_ipv4only";
        QTest::newRow("defaults: public resolver") << false << false << false << false << true << "dns_public";
        QTest::newRow("defaults: ad blocking") << true << false << false << false << true << "dns_adblock";
        QTest::newRow("local resolver keeps ipv6") << false << false << true << false << false << "dns_private";
        QTest::newRow("public resolver ipv4 only")
            << false << true << false << true << false << "dns_public_geosite_ipv4only";
        // Expects the same document as the two-argument ad blocking row, so useLocalDns must make
        // no difference once ad blocking is on.
        QTest::newRow("ad blocking ignores local") << true << false << true << false << false << "dns_adblock";
    }

    void buildDns()
    {
        QFETCH(bool, adBlock);
        QFETCH(bool, geositeRule);
        QFETCH(bool, useLocalDns);
        QFETCH(bool, blockIpv6);
        QFETCH(bool, defaults);
        QFETCH(QString, expected);

        const QString text = defaults ? SingboxConfig::_buildDns(adBlock, geositeRule)
                                      : SingboxConfig::_buildDns(adBlock, geositeRule, useLocalDns, blockIpv6);
        // No whitespace may come before the member name. Some may follow the closing brace, but a
        // trailing comma fails the next check.
        QVERIFY2(text.startsWith(QLatin1String("\"dns\": {")), qPrintable(text.left(20)));
        QVERIFY(text.trimmed().endsWith(QLatin1Char('}')));
        // A member text: it completes an object when wrapped in braces.
        const Json got = parsed(QLatin1Char('{') + text + QLatin1Char('}'));
        QVERIFY(!got.is_discarded());
        const std::optional<Json> want = fixture(expected);
        QVERIFY2(want, qPrintable(expected + " is missing or not JSON"));
        const QString diff = difference(got, *want);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void residentialPort_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("port");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("number") << "vless" << "3128" << qint64(3128);
        QTest::newRow("empty") << "vless" << "" << qint64(1080);
        QTest::newRow("letters") << "vless" << "http" << qint64(1080);
        QTest::newRow("fraction") << "vmess" << "8080.5" << qint64(1080);
        // 0x1F90 is 8080 in hexadecimal, so a parser that accepts a base prefix would give 8080
        // here instead of the fallback.
        QTest::newRow("hexadecimal") << "vmess" << "0x1F90" << qint64(1080);
        // The leading digits alone must not count; text that is not a whole decimal number falls
        // back to 1080.
        QTest::newRow("trailing text") << "vmess" << "8080/tcp" << qint64(1080);
    }

    void residentialPort()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, port);
        QFETCH(qint64, expected);

        const Json document = parsed(build(protocol, false, true, {{"port", port}}));
        // The residential proxy is expected second in outbounds; the tag check below confirms that
        // before the port is read.
        const Json &proxy = document["outbounds"][1];
        QCOMPARE(toQString(proxy["tag"].get<std::string>()), QStringLiteral("HTTP-Proxy"));
        QVERIFY(proxy["server_port"].is_number_integer());
        QCOMPARE(proxy["server_port"].get<qint64>(), expected);
    }

    // Outside values land as JSON strings exactly as given: quotes,
    // backslashes and braces cannot add or end members.
    void outsideValuesStayStrings_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("residential");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("pointer");
        // Would close the member and add another if it were pasted into the text.
        const QString hostile = QStringLiteral("pa\"ss\\word\", \"detour\": \"direct\"}, {\"x\": \"");
        QTest::newRow("residential password") << "vless" << true << "password" << hostile << "/outbounds/1/password";
        QTest::newRow("residential user") << "vmess" << true << "username" << QStringLiteral("us\"er\n\u00fc\t")
                                          << "/outbounds/1/username";
        QTest::newRow("residential ip") << "vless" << true << "ip" << hostile << "/outbounds/1/server";
        QTest::newRow("vless uuid") << "vless" << false << "uuid" << hostile << "/outbounds/0/uuid";
        QTest::newRow("vless public key") << "vless" << false << "publicKey" << hostile
                                          << "/outbounds/0/tls/reality/public_key";
        QTest::newRow("vmess path") << "vmess" << false << "wsPath" << hostile << "/outbounds/0/transport/path";
        QTest::newRow("vmess host header") << "vmess" << false << "serverAddress" << hostile
                                           << "/outbounds/0/transport/headers/Host";
        QTest::newRow("wireguard private key") << "wireguard" << false << "privateKey" << hostile
                                               << "/outbounds/0/private_key";
        QTest::newRow("wireguard preshared key") << "wireguard" << false << "presharedKey" << hostile
                                                 << "/outbounds/0/pre_shared_key";
        // A comma separates prefixes in the Address line, so this one has none.
        QTest::newRow("wireguard address") << "wireguard" << false << "interfaceAddress"
                                           << QStringLiteral("10.0.0.2/32\"]} {\"x\": \"") << "/outbounds/0/local_address/0";
        QTest::newRow("empty peer host") << "wireguard" << false << "peerHost" << "" << "/outbounds/0/server";
    }

    void outsideValuesStayStrings()
    {
        QFETCH(QString, protocol);
        QFETCH(bool, residential);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, pointer);

        const Json document = parsed(build(protocol, false, residential, {{field, value}}));
        QVERIFY(!document.is_discarded());
        // A value that broke out of its string could add a top-level member or shift the order.
        QCOMPARE(memberNames(document),
                 QStringList({"log", "dns", "inbounds", "outbounds", "route", "experimental"}));
        // The proxy form has two more outbounds, 6 against 4. A value that opened a new object in
        // the list would change the count.
        QCOMPARE(document["outbounds"].size(), residential ? std::size_t(6) : std::size_t(4));
        const Json &inserted = document.at(Json::json_pointer(toStdString(pointer)));
        QVERIFY(inserted.is_string());
        QCOMPARE(toQString(inserted.get<std::string>()), value);
    }

    // Full Mask sends all traffic through the residential HTTP proxy, which
    // carries no UDP: the service's own resolver (plain UDP, DNS Protection
    // off) leaves through the tunnel outbound itself; the DNS-over-HTTPS one
    // (DNS Protection on) may ride the proxy. `chain` is the outbounds a
    // query passes, selectors followed to their default.
    void remoteResolverPath_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("fullMask");
        QTest::addColumn<bool>("dnsProtection");
        QTest::addColumn<QString>("resolver");
        QTest::addColumn<QStringList>("chain");
        const QString privateResolver = QStringLiteral("100.127.255.53");
        const QString adblockResolver = QStringLiteral("https://192.0.2.2/dns-query");
        for (const char *protocol : {"vless", "vmess"}) {
            const QString tunnel = QLatin1String(protocol);
            const QString name = tunnel + QLatin1Char(' ');
            QTest::newRow(qPrintable(name + "Full Mask, protection off"))
                << tunnel << true << false << privateResolver << QStringList({tunnel});
            QTest::newRow(qPrintable(name + "Full Mask, protection on"))
                << tunnel << true << true << adblockResolver << QStringList({"selector", "http", tunnel});
            QTest::newRow(qPrintable(name + "protection off")) << tunnel << false << false << privateResolver
                                                               << QStringList({tunnel});
            QTest::newRow(qPrintable(name + "protection on")) << tunnel << false << true << adblockResolver
                                                              << QStringList({tunnel});
        }
    }

    void remoteResolverPath()
    {
        QFETCH(QString, protocol);
        QFETCH(bool, fullMask);
        QFETCH(bool, dnsProtection);
        QFETCH(QString, resolver);
        QFETCH(QStringList, chain);

        const Json document = parsed(build(protocol, dnsProtection, fullMask));
        const Json &remote = document["dns"]["servers"][0];
        QCOMPARE(toQString(remote["tag"].get<std::string>()), QStringLiteral("dns-remote"));
        QCOMPARE(toQString(remote["address"].get<std::string>()), resolver);
        QCOMPARE(egressChain(document, remote["detour"].get<std::string>()), chain);
        // A plain resolver's path carries UDP: no HTTP proxy on it.
        if (!resolver.startsWith(QLatin1String("https://")))
            QVERIFY(!chain.contains(QStringLiteral("http")));
    }

    // The Address line may hold one prefix or several (dual stack); each is
    // an element of its own. The preshared key is written when given.
    void wireguardPeer_data()
    {
        QTest::addColumn<QString>("addressLine");
        QTest::addColumn<QString>("presharedKey");
        QTest::addColumn<QStringList>("addresses");
        const QString key = QStringLiteral("c2hhcmVkLXNlY3JldC1ub3QtYS1wZWVyLWtleS0wMDM=");
        QTest::newRow("one address, no key") << "10.8.0.2/32" << "" << QStringList({"10.8.0.2/32"});
        QTest::newRow("one address, key") << "10.8.0.2/32" << key << QStringList({"10.8.0.2/32"});
        QTest::newRow("two addresses, no key")
            << "10.8.0.2/32, fd00:8::2/128" << "" << QStringList({"10.8.0.2/32", "fd00:8::2/128"});
        QTest::newRow("two addresses, key")
            << "10.8.0.2/32, fd00:8::2/128" << key << QStringList({"10.8.0.2/32", "fd00:8::2/128"});
        QTest::newRow("spaces and a trailing comma")
            << " 10.8.0.2/32 ,fd00:8::2/128 , " << key << QStringList({"10.8.0.2/32", "fd00:8::2/128"});
    }

    void wireguardPeer()
    {
        QFETCH(QString, addressLine);
        QFETCH(QString, presharedKey);
        QFETCH(QStringList, addresses);

        const Json document =
            parsed(build("wireguard", false, false, {{"interfaceAddress", addressLine}, {"presharedKey", presharedKey}}));
        const Json &peer = document["outbounds"][0];
        QStringList written;
        for (const Json &prefix : peer["local_address"])
            written << toQString(prefix.get<std::string>());
        QCOMPARE(written, addresses);
        QCOMPARE(peer.contains("pre_shared_key"), !presharedKey.isEmpty());
        if (!presharedKey.isEmpty()) {
            QCOMPARE(toQString(peer["pre_shared_key"].get<std::string>()), presharedKey);
            // Beside the peer's other key.
            const QStringList names = memberNames(peer);
            QCOMPARE(names.indexOf(QStringLiteral("pre_shared_key")), names.indexOf(QStringLiteral("peer_public_key")) + 1);
        }
    }

    void builderWritesNoLogLine()
    {
        // The inputs include keys and passwords, so no line at all is accepted, whether from
        // building, from formatting or from text that fails to parse.
        LogCapture log;
        for (const char *protocol : {"vless", "vmess", "wireguard"}) {
            for (bool residential : {false, true})
                NetworkSingbox::_formatJson(build(QLatin1String(protocol), true, residential));
        }
        // Called directly for the private resolver form, because the loop above builds with ad
        // blocking on.
        SingboxConfig::_buildDns(false, true, true, true);
        NetworkSingbox::_formatJson(QStringLiteral("{ not json"));
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    void formatJsonReindents()
    {
        // z stands before a, which shows that members keep their order and are not sorted.
        const QString text = QStringLiteral(R"({"z":1,"a":{"y":"ü","b":[1,2.5,null]},"m":[],"e":{}})");
        // Empty containers stay on one line, ü is not turned into an escape, and no newline
        // follows the last brace.
        const QString expected = QStringLiteral("{\n"
                                                "  \"z\": 1,\n"
                                                "  \"a\": {\n"
                                                "    \"y\": \"ü\",\n"
                                                "    \"b\": [\n"
                                                "      1,\n"
                                                "      2.5,\n"
                                                "      null\n"
                                                "    ]\n"
                                                "  },\n"
                                                "  \"m\": [],\n"
                                                "  \"e\": {}\n"
                                                "}");
        QCOMPARE(NetworkSingbox::_formatJson(text), expected);
    }

    void formatJsonKeepsConfiguration()
    {
        const QString formatted = NetworkSingbox::_formatJson(build("vless", true, true));
        QVERIFY(formatted.startsWith(QLatin1String("{\n  \"log\": {\n    \"level\": \"warn\",")));
        // Formatting may change whitespace alone: parsed again, the text must match the same
        // document as the unformatted build.
        const std::optional<Json> want = fixture("vless_residential_adblock");
        QVERIFY(want);
        const QString diff = difference(parsed(formatted), *want);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void formatJsonLeavesOtherTextAlone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "not json at all";
        QTest::newRow("unterminated") << "{\"log\": {\"level\": \"warn\"}";
        QTest::newRow("trailing text") << "{\"a\": 1} {\"b\": 2}";
        QTest::newRow("single quotes") << "{'a': 1}";
        // The brackets balance, so this is well-formed JSON and is left alone just because it is
        // one level past the limit.
        QTest::newRow("nested past the depth bound") << QString(maxJsonDepth + 1, u'[') + QString(maxJsonDepth + 1, u']');
    }

    void formatJsonLeavesOtherTextAlone()
    {
        QFETCH(QString, text);
        QCOMPARE(NetworkSingbox::_formatJson(text), text);
    }
};

// QTEST_GUILESS_MAIN sets up a QCoreApplication, so the tests run without a display. Since the
// class is declared in a .cpp file, its .moc file has to be included here.
QTEST_GUILESS_MAIN(TestSingboxConfig)
#include "test_singbox_config.moc"
