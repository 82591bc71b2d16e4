// The check of a caller's sing-box configuration before the service runs
// it as the tunnel user: the client's own configurations (every fixture)
// pass unchanged but for the service's device; listeners off loopback,
// files outside the tunnel's folder, an uplink named as the tun device,
// what would serve others, and option names sing-box would read otherwise
// are refused, each naming the member and never its value.
#include "service/singbox_config_check.h"
#include "service/tunnel_devices.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace duvuzero;

Q_DECLARE_METATYPE(ServerEndpoint)

// Named apart: the test runner may compile this file with others in one unit.
namespace singboxchecktest {

namespace {

// The machine as the check sees it: a loopback and an uplink.
bool machineInterface(const std::string &name)
{
    return name == "lo" || name == "eth0";
}

SingBoxConfigCheck check(const QByteArray &configuration)
{
    return checkSingBoxConfig(configuration, machineInterface);
}

// A configuration with one server, the given inbounds and further members.
QByteArray withServer(const QByteArray &inbounds, const QByteArray &more = {})
{
    return R"({"inbounds":[)" + inbounds
        + R"(],"outbounds":[{"type":"vless","tag":"proxy",)"
          R"("server":"198.51.100.1","server_port":443,"uuid":"b831381d-6324-4d53-ad4f-8cda48b30811"}])"
        + (more.isEmpty() ? QByteArray() : "," + more) + "}";
}

const QByteArray tun = R"({"type":"tun","tag":"tun-in","interface_name":"DUVUZERO","address":["172.19.0.1/30"]})";
const QByteArray mixed = R"({"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":2080})";

QByteArray mixedListening(const QByteArray &listen)
{
    return R"({"type":"mixed","tag":"mixed-in","listen":)" + listen + R"(,"listen_port":2080})";
}

QByteArray outboundWith(const QByteArray &members)
{
    return R"({"outbounds":[{"type":"vless","server":"198.51.100.1","server_port":443,)" + members + "}]}";
}

} // namespace

class TestSingboxConfigCheck : public QObject {
    Q_OBJECT

private slots:
    // The client's generated configurations: accepted, only the tun
    // inbound's device replaced, member order kept, servers found.
    void clientConfigurationsPass()
    {
        const QDir fixtures(QStringLiteral(DUVUZERO_SOURCE_DIR "/tests/fixtures/singbox"));
        const QStringList names = fixtures.entryList({QStringLiteral("*.json")}, QDir::Files);
        QVERIFY(names.size() >= 16);
        for (const QString &name : names) {
            QFile file(fixtures.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            const SingBoxConfigCheck checked = check(text);
            QVERIFY2(checked.accepted(), qPrintable(name + QStringLiteral(": ") + checked.refusal));
            Json expected = parseOutsideJson(text);
            if (expected.contains("inbounds")) {
                for (Json &inbound : expected["inbounds"]) {
                    if (inbound["type"] == "tun")
                        inbound["interface_name"] = "duvuzero-tun";
                }
            }
            QVERIFY2(checked.configuration.dump() == expected.dump(), qPrintable(name));
            QVERIFY(parseOutsideJson(checked.text()) == checked.configuration);
            QCOMPARE(checked.device, QStringLiteral("duvuzero-tun"));
            // The DNS sections alone name no server.
            QCOMPARE(checked.endpoints.isEmpty(), !expected.contains("outbounds"));
            // Checked again, the copy stays as it is.
            QVERIFY(check(checked.text()).configuration == checked.configuration);
        }
    }

    // Accepted configurations and the member the check writes or leaves.
    void accepted_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("value");
        QTest::newRow("a tun inbound naming no device gets the service's")
            << withServer(R"({"type":"tun","tag":"tun-in"})") << QStringLiteral("/inbounds/0/interface_name")
            << QStringLiteral("duvuzero-tun");
        QTest::newRow("every tun inbound gets it")
            << withServer(tun + "," + tun) << QStringLiteral("/inbounds/1/interface_name")
            << QStringLiteral("duvuzero-tun");
        QTest::newRow("a listener without an address gets sing-box's default written in")
            << withServer(R"({"type":"socks","tag":"socks-in","listen_port":1080})")
            << QStringLiteral("/inbounds/0/listen") << QStringLiteral("127.0.0.1");
        QTest::newRow("any loopback address") << withServer(mixedListening(R"("127.3.2.1")"))
                                              << QStringLiteral("/inbounds/0/listen") << QStringLiteral("127.3.2.1");
        QTest::newRow("IPv6 loopback") << withServer(mixedListening(R"("::1")")) << QStringLiteral("/inbounds/0/listen")
                                       << QStringLiteral("::1");
        QTest::newRow("controller on loopback")
            << withServer(mixed, R"("experimental":{"clash_api":{"external_controller":"[::1]:9090"}})")
            << QStringLiteral("/experimental/clash_api/external_controller") << QStringLiteral("[::1]:9090");
        QTest::newRow("controller turned off")
            << withServer(mixed, R"("experimental":{"clash_api":{"external_controller":""}})")
            << QStringLiteral("/experimental/clash_api/external_controller") << QStringLiteral("");
        QTest::newRow("V2Ray API on loopback")
            << withServer(mixed, R"("experimental":{"v2ray_api":{"listen":"127.0.0.1:8080"}})")
            << QStringLiteral("/experimental/v2ray_api/listen") << QStringLiteral("127.0.0.1:8080");
        QTest::newRow("log file in the folder") << withServer(mixed, R"("log":{"output":"logs/box.log"})")
                                                << QStringLiteral("/log/output") << QStringLiteral("logs/box.log");
        QTest::newRow("cache and rule set in the folder")
            << withServer(mixed,
                          R"("experimental":{"cache_file":{"enabled":true,"path":"cache.db"}},)"
                          R"("route":{"rule_set":[{"type":"local","tag":"x","path":"./rules/x.srs"}]})")
            << QStringLiteral("/route/rule_set/0/path") << QStringLiteral("./rules/x.srs");
        QTest::newRow("a transport's path is a URL's")
            << outboundWith(R"("transport":{"type":"ws","path":"/ray?ed=2048","headers":{"Host":"a.example"}})")
            << QStringLiteral("/outbounds/0/transport/path") << QStringLiteral("/ray?ed=2048");
        QTest::newRow("an HTTP outbound's path is a URL's")
            << QByteArray(R"({"outbounds":[{"type":"http","server":"198.51.100.1","server_port":80,"path":"/p"}]})")
            << QStringLiteral("/outbounds/0/path") << QStringLiteral("/p");
        QTest::newRow("a DNS-over-HTTPS server's path is a URL's")
            << withServer(mixed, R"("dns":{"servers":[{"type":"https","server":"1.1.1.1","path":"/dns-query"}]})")
            << QStringLiteral("/dns/servers/0/path") << QStringLiteral("/dns-query");
        QTest::newRow("a rule's process path matches programs")
            << withServer(mixed, R"("route":{"rules":[{"process_path":["/usr/bin/curl"],"outbound":"proxy"}]})")
            << QStringLiteral("/route/rules/0/process_path/0") << QStringLiteral("/usr/bin/curl");
        QTest::newRow("a certificate in the folder")
            << outboundWith(R"("tls":{"enabled":true,"certificate_path":"ca.pem"})")
            << QStringLiteral("/outbounds/0/tls/certificate_path") << QStringLiteral("ca.pem");
        QTest::newRow("names outside sing-box's options in any case")
            << outboundWith(R"("transport":{"type":"http","headers":{"Host":["a.example"],"PATH":"/x"}})")
            << QStringLiteral("/outbounds/0/transport/headers/PATH") << QStringLiteral("/x");
    }

    void accepted()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(QString, pointer);
        QFETCH(QString, value);
        const SingBoxConfigCheck checked = check(configuration);
        QVERIFY2(checked.accepted(), qPrintable(checked.refusal));
        const Json member = checked.configuration.value(Json::json_pointer(pointer.toStdString()), Json());
        QCOMPARE(QString::fromStdString(member.is_string() ? member.get<std::string>() : member.dump()), value);
        QCOMPARE(checked.device, singBoxDevice);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("why");
        // What the refusal must not repeat.
        QTest::addColumn<QString>("value");
        const QString notLoopback = QStringLiteral("is not a loopback address");
        const QString outside = QStringLiteral("is not a relative path inside the tunnel's folder");
        QTest::newRow("a proxy for the whole network")
            << withServer(tun + "," + mixedListening(R"("0.0.0.0")")) << QStringLiteral("inbounds[1].listen")
            << notLoopback << QStringLiteral("0.0.0.0");
        QTest::newRow("every IPv6 address")
            << withServer(mixedListening(R"("::0")")) << QStringLiteral("inbounds[0].listen") << notLoopback
            << QStringLiteral("::0");
        QTest::newRow("the local network's address")
            << withServer(R"({"type":"http","listen":"192.168.1.5"})") << QStringLiteral("inbounds[0].listen")
            << notLoopback << QStringLiteral("192.168.1.5");
        QTest::newRow("loopback as a mapped IPv6 address")
            << withServer(mixedListening(R"("::ffff:127.0.0.1")")) << QStringLiteral("inbounds[0].listen")
            << notLoopback << QStringLiteral("ffff");
        QTest::newRow("not an address") << withServer(mixedListening("2080")) << QStringLiteral("inbounds[0].listen")
                                        << notLoopback << QStringLiteral("2080");
        QTest::newRow("controller on every address")
            << withServer(mixed, R"("experimental":{"clash_api":{"external_controller":"0.0.0.0:9090"}})")
            << QStringLiteral("experimental.clash_api.external_controller") << notLoopback << QStringLiteral("0.0.0.0");
        QTest::newRow("controller without a host")
            << withServer(mixed, R"("experimental":{"clash_api":{"external_controller":":9090"}})")
            << QStringLiteral("experimental.clash_api.external_controller") << notLoopback << QStringLiteral(":9090");
        QTest::newRow("controller by a name")
            << withServer(mixed, R"("experimental":{"clash_api":{"external_controller":"localhost:9090"}})")
            << QStringLiteral("experimental.clash_api.external_controller") << notLoopback
            << QStringLiteral("localhost");
        QTest::newRow("V2Ray API on every address")
            << withServer(mixed, R"("experimental":{"v2ray_api":{"listen":"0.0.0.0:8080"}})")
            << QStringLiteral("experimental.v2ray_api.listen") << notLoopback << QStringLiteral("0.0.0.0");
        QTest::newRow("debug server on every address")
            << withServer(mixed, R"("experimental":{"debug":{"listen":":6060"}})")
            << QStringLiteral("experimental.debug.listen") << notLoopback << QStringLiteral("6060");
        QTest::newRow("the uplink as the tun device")
            << withServer(R"({"type":"tun","interface_name":"eth0"})") << QStringLiteral("inbounds[0].interface_name")
            << QStringLiteral("names an interface this machine has") << QStringLiteral("eth0");
        QTest::newRow("a device that is no name")
            << withServer(R"({"type":"tun","interface_name":7})") << QStringLiteral("inbounds[0].interface_name")
            << QStringLiteral("is not a device name") << QStringLiteral("7");
        QTest::newRow("log written over a system file")
            << withServer(mixed, R"("log":{"output":"/etc/passwd"})") << QStringLiteral("log.output") << outside
            << QStringLiteral("passwd");
        QTest::newRow("log written above the folder")
            << withServer(mixed, R"("log":{"output":"logs/../../x.log"})") << QStringLiteral("log.output") << outside
            << QStringLiteral("x.log");
        QTest::newRow("cache elsewhere") << withServer(
            mixed, R"("experimental":{"cache_file":{"enabled":true,"path":"/var/tmp/c.db"}})")
                                         << QStringLiteral("experimental.cache_file.path") << outside
                                         << QStringLiteral("/var/tmp");
        QTest::newRow("controller UI from elsewhere")
            << withServer(mixed, R"("experimental":{"clash_api":{"external_ui":"/usr/share/ui"}})")
            << QStringLiteral("experimental.clash_api.external_ui") << outside << QStringLiteral("/usr");
        QTest::newRow("a rule set read from elsewhere")
            << withServer(mixed, R"("route":{"rule_set":[{"type":"local","tag":"x","path":"/etc/shadow"}]})")
            << QStringLiteral("route.rule_set[0].path") << outside << QStringLiteral("shadow");
        QTest::newRow("a hosts file of the system")
            << withServer(mixed, R"("dns":{"servers":[{"type":"hosts","path":["hosts","/etc/hosts"]}]})")
            << QStringLiteral("dns.servers[0].path") << outside << QStringLiteral("/etc/hosts");
        QTest::newRow("a key read from elsewhere")
            << outboundWith(R"("tls":{"enabled":true,"ech":{"enabled":true,"config_path":"/root/ech.pem"}})")
            << QStringLiteral("outbounds[0].tls.ech.config_path") << outside << QStringLiteral("/root");
        QTest::newRow("an inbound's certificate")
            << withServer(R"({"type":"trojan","listen":"127.0.0.1","tls":{"key_path":"/root/key.pem"}})")
            << QStringLiteral("inbounds[0].tls.key_path") << outside << QStringLiteral("key.pem");
        QTest::newRow("an ssh key") << outboundWith(R"("private_key_path":"/root/.ssh/id_rsa")")
                                    << QStringLiteral("outbounds[0].private_key_path") << outside
                                    << QStringLiteral("id_rsa");
        QTest::newRow("tor run from elsewhere")
            << outboundWith(R"("executable_path":"/usr/bin/tor")") << QStringLiteral("outbounds[0].executable_path")
            << outside << QStringLiteral("/usr/bin");
        QTest::newRow("tor's own options")
            << outboundWith(R"("torrc":{"Log":"notice file /etc/x"})") << QStringLiteral("outbounds[0].torrc")
            << QStringLiteral("passes options to tor") << QStringLiteral("/etc/x");
        QTest::newRow("files served as a masquerade")
            << withServer("{\"type\":\"hysteria2\",\"listen\":\"127.0.0.1\",\"masquerade\":\"file:\x2F\x2F/var/www\"}")
            << QStringLiteral("inbounds[0].masquerade") << QStringLiteral("serves files from outside")
            << QStringLiteral("/var/www");
        QTest::newRow("a masquerade's folder")
            << withServer(R"({"type":"hysteria2","listen":"::1","masquerade":{"type":"file","directory":"/srv"}})")
            << QStringLiteral("inbounds[0].masquerade.directory") << outside << QStringLiteral("/srv");
        QTest::newRow("a listener in another namespace")
            << withServer(R"({"type":"mixed","listen":"127.0.0.1","netns":"/proc/1/ns/net"})")
            << QStringLiteral("inbounds[0].netns") << QStringLiteral("another network namespace")
            << QStringLiteral("/proc");
        QTest::newRow("namespaces of its own")
            << withServer(mixed, R"("network_namespaces":[{"type":"unshare","tag":"n"}])")
            << QStringLiteral("network_namespaces") << QStringLiteral("another network namespace")
            << QStringLiteral("unshare");
        QTest::newRow("a service for others")
            << withServer(mixed, R"("services":[{"type":"derp","listen":"127.0.0.1"}])") << QStringLiteral("services")
            << QStringLiteral("serve others") << QStringLiteral("derp");
        QTest::newRow("a tunnel from the Internet in")
            << withServer(R"({"type":"cloudflared","token":"t0ken"})") << QStringLiteral("inbounds[0].type")
            << QStringLiteral("is not an inbound the service runs") << QStringLiteral("t0ken");
        QTest::newRow("an inbound of no type")
            << withServer(R"({"listen":"127.0.0.1"})") << QStringLiteral("inbounds[0].type")
            << QStringLiteral("is not an inbound the service runs") << QStringLiteral("127.0.0.1");
        QTest::newRow("a tailnet endpoint")
            << withServer(mixed, R"("endpoints":[{"type":"tailscale","auth_key":"k3y"}])")
            << QStringLiteral("endpoints[0].type") << QStringLiteral("is not an endpoint the service runs")
            << QStringLiteral("k3y");
        QTest::newRow("an option in upper case")
            << withServer(R"({"type":"mixed","listen":"127.0.0.1","LISTEN":"0.0.0.0"})")
            << QStringLiteral("inbounds[0].LISTEN") << QStringLiteral("is not spelled in lower case")
            << QStringLiteral("0.0.0.0");
        QTest::newRow("inbounds spelled with a dotless i")
            << QByteArray("{\"\xC4\xB1nbounds\":[{\"type\":\"mixed\",\"listen\":\"0.0.0.0\"}]}")
            << QStringLiteral("??nbounds") << QStringLiteral("is not spelled in lower case")
            << QStringLiteral("0.0.0.0");
        QTest::newRow("a key path spelled with a Kelvin sign")
            << outboundWith("\"tls\":{\"\xE2\x84\xAA"
                            "ey_path\":\"/root/k\"}")
            << QStringLiteral("outbounds[0].tls.???ey_path") << QStringLiteral("is not spelled in lower case")
            << QStringLiteral("/root/k");
        QTest::newRow("below a member of no name")
            << QByteArray(R"({"":[{"Listen":"0.0.0.0"}]})") << QStringLiteral("?[0].Listen")
            << QStringLiteral("is not spelled in lower case") << QStringLiteral("0.0.0.0");
        QTest::newRow("not an object") << QByteArray("[1,2]") << QStringLiteral("")
                                       << QStringLiteral("is not a JSON object") << QStringLiteral("1,2");
        QTest::newRow("not JSON") << QByteArray("{\"log\":") << QStringLiteral("")
                                  << QStringLiteral("is not a JSON object") << QStringLiteral("log");
    }

    void refused()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(QString, member);
        QFETCH(QString, why);
        QFETCH(QString, value);
        const SingBoxConfigCheck checked = check(configuration);
        QVERIFY2(!checked.accepted(), qPrintable(checked.text()));
        const QString prefix = member.isEmpty() ? QStringLiteral("the sing-box configuration ")
                                                : QStringLiteral("the sing-box configuration's %1 ").arg(member);
        QVERIFY2(checked.refusal.startsWith(prefix) && checked.refusal.contains(why), qPrintable(checked.refusal));
        QVERIFY2(!checked.refusal.contains(value), qPrintable(checked.refusal));
        QVERIFY(checked.configuration.is_null());
        QVERIFY(checked.device.isEmpty());
    }

    // What the kill switch lets through: the servers, or why it cannot know.
    void endpointsForTheKillSwitch()
    {
        const SingBoxConfigCheck named = check(withServer(tun));
        QCOMPARE(named.endpoints,
                 (QList<ServerEndpoint>{{QStringLiteral("198.51.100.1"), 443, {QStringLiteral("tcp")}}}));
        const SingBoxConfigCheck serverless = check(R"({"inbounds":[{"type":"tun"}],"outbounds":[{"type":"direct"}]})");
        QVERIFY(serverless.accepted());
        QVERIFY(serverless.endpoints.isEmpty());
        QCOMPARE(serverless.endpointProblem, QStringLiteral("the sing-box configuration names no server"));
        // An outbound whose type is no string names a server of both transports.
        const SingBoxConfigCheck odd = check(R"({"outbounds":[{"type":5,"server":"198.51.100.2","server_port":1}]})");
        QVERIFY(odd.accepted());
        QCOMPARE(odd.endpoints.value(0).protocols, (QStringList{QStringLiteral("tcp"), QStringLiteral("udp")}));
    }

    void loopbackAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withPort");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << false << true;
        QTest::newRow("127.255.0.9") << QStringLiteral("127.255.0.9") << false << true;
        QTest::newRow("::1") << QStringLiteral("::1") << false << true;
        QTest::newRow("0:0:0:0:0:0:0:1") << QStringLiteral("0:0:0:0:0:0:0:1") << false << true;
        QTest::newRow("with a port, not asked for") << QStringLiteral("127.0.0.1:80") << false << false;
        QTest::newRow("128.0.0.1") << QStringLiteral("128.0.0.1") << false << false;
        QTest::newRow("0.0.0.0") << QStringLiteral("0.0.0.0") << false << false;
        QTest::newRow("zone") << QStringLiteral("::1%lo") << false << false;
        QTest::newRow("short form") << QStringLiteral("127.1") << false << false;
        QTest::newRow("v4 with port") << QStringLiteral("127.0.0.1:9090") << true << true;
        QTest::newRow("v6 with port") << QStringLiteral("[::1]:9090") << true << true;
        QTest::newRow("no host") << QStringLiteral(":9090") << true << false;
        QTest::newRow("port too large") << QStringLiteral("127.0.0.1:65536") << true << false;
        QTest::newRow("every address with port") << QStringLiteral("[::]:9090") << true << false;
    }

    void loopbackAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, withPort);
        QFETCH(bool, loopback);
        QCOMPARE(isLoopbackAddress(text.toStdString(), withPort), loopback);
    }

    void pathsInsideTheFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("a name") << QStringLiteral("box.log") << true;
        QTest::newRow("below") << QStringLiteral("a/b/c.db") << true;
        QTest::newRow("dotted name") << QStringLiteral("..hidden") << true;
        QTest::newRow("absolute") << QStringLiteral("/tmp/x") << false;
        QTest::newRow("up") << QStringLiteral("..") << false;
        QTest::newRow("up at the end") << QStringLiteral("a/..") << false;
        QTest::newRow("up in the middle") << QStringLiteral("a/../../b") << false;
    }

    void pathsInsideTheFolder()
    {
        QFETCH(QString, path);
        QFETCH(bool, inside);
        QCOMPARE(isPathInsideFolder(path.toStdString()), inside);
    }
};

} // namespace singboxchecktest

QTEST_GUILESS_MAIN(singboxchecktest::TestSingboxConfigCheck)
#include "test_singbox_config_check.moc"
