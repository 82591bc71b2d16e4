// Reading and registering this installation's protocol accounts on the
// development panel: get, then register when the panel has none; the shared
// client name; the failures the callers receive.
#include "core/settings.h"
#include "provisioning/openvpn/openvpn_service.h"
#include "provisioning/vless/vless_service.h"
#include "provisioning/vmess/vmess_service.h"
#include "provisioning/wireguard/wireguard_service.h"
#include "support/nested_json.h"
#include "support/panel_fixture.h"
#include "test_provisioning_support.h"

#include <QRegularExpression>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;

namespace {

// VLESS and VMess nodes come from one catalogue, WireGuard and OpenVPN nodes from another. A
// string that is neither "vless" nor "vmess" falls into the second group, so a misspelt protocol
// name still gets a node here.
Node nodeFor(devpanel::DevPanel &panel, const QString &protocol)
{
    const bool singboxFamily = protocol == QLatin1String("vless") || protocol == QLatin1String("vmess");
    return firstNode(panel, singboxFamily ? QStringLiteral("vless_vmess") : QStringLiteral("wg_openvpn"));
}

// One provisioning run of `protocol` for `node`: the configuration text, or
// for OpenVPN the profile text.
Outcome<QString> provision(const QString &protocol, const Node &node)
{
    // The std::nullopt passed for VLESS and VMess leaves out the residential proxy. VMess also
    // needs the node's domain, because its configuration names the server by domain while the
    // account is looked up by address.
    if (protocol == QLatin1String("vless"))
        return finish(VlessService::getVlessConfigJson(std::nullopt, node.ip));
    if (protocol == QLatin1String("vmess"))
        return finish(VmessService::getVmessConfigJson(node.domain, std::nullopt, node.ip));
    if (protocol == QLatin1String("wireguard"))
        return finish(WireguardService::getWireguardConfigJson(node.ip));
    // The OpenVPN service hands back an account record instead of a text, so its outcome is
    // rebuilt field by field. The value starts out empty and is filled only when there is an
    // account; a failed run therefore keeps its error and nothing reads an absent record.
    const Outcome<OpenVpnUserConfig> account = finish(OpenVpnService::getUserConfig(node.ip));
    Outcome<QString> profile{account.done, std::nullopt, account.error, account.foreignError};
    if (account.value)
        profile.value = account.value->config;
    return profile;
}

// The protocol names in the test rows double as path endings: "vless" gives "vpn/get-vless". A row
// with another spelling would count or fault a path that nobody calls.
QString getPath(const QString &protocol)
{
    return QStringLiteral("vpn/get-") + protocol;
}

QString registerPath(const QString &protocol)
{
    return QStringLiteral("vpn/register-") + protocol;
}

// Qt Test needs the columns before the first row, and fills them in the order they were added.
// Calling this first makes the protocol the first value of a row.
void addProtocolColumn()
{
    // The name and the type have to match QFETCH(QString, protocol) in the test functions.
    QTest::addColumn<QString>("protocol");
}

// The body of the scripted 500 and 503 answers. The WireGuard and OpenVPN errors repeat it after
// the status, while the VLESS and VMess errors end with the status.
const QByteArray scriptedBody = "{\"message\":\"Server Error\"}";

} // namespace

// Qt runs the function ending in _data first, then the test of the same name once per row. Each
// run builds its own PanelFixture, so the exact request counts below start from nothing and no
// stored client name or account carries over from another row.
class TestProvisioning : public QObject {
    Q_OBJECT

private slots:
    void missingAccountIsRegisteredOnce_data()
    {
        addProtocolColumn();
        QTest::newRow("vless") << "vless";
        QTest::newRow("vmess") << "vmess";
        QTest::newRow("wireguard") << "wireguard";
        QTest::newRow("openvpn") << "openvpn";
    }

    // Provisions the same protocol twice in one world. The first run finds no account and
    // registers one; the second must find that account and only read it.
    void missingAccountIsRegisteredOnce()
    {
        QFETCH(QString, protocol);
        PanelFixture world;
        // The token is kept so that the request bodies can be searched for it below. Signing in
        // first matters: without a user there would be no credential that could leak into a
        // request.
        const QString appAccountToken = world.signInAsGuest();
        // A fixed name makes the client name predictable: "tester" is sent as "tester_windows".
        world.preferences->setString(QStringLiteral("name"), QStringLiteral("tester"));
        const Node node = nodeFor(world.panel, protocol);
        const bool isOpenVpn = protocol == QLatin1String("openvpn");

        const auto first = provision(protocol, node);
        VERIFY_SUCCEEDED(first);
        // Two empty texts would also pass the comparison with the second run, so an empty one is
        // ruled out here.
        QVERIFY(!first.value->isEmpty());
        // OpenVPN reads the profile once more after adding the account.
        QCOMPARE(requestCount(world.panel, getPath(protocol)), isOpenVpn ? 2 : 1);
        QCOMPARE(requestCount(world.panel, registerPath(protocol)), 1);

        // The closing brace is left off because the OpenVPN registration goes on with a password
        // after the client name. The bodies are compared as bytes, so the order of the members and
        // the absence of spaces count too.
        const QByteArray expectedBody =
            QStringLiteral("{\"ip\":\"%1\",\"client_name\":\"tester_windows\"").arg(node.ip).toUtf8();
        // The pattern takes in both get and register. At this point it yields two requests, or
        // three for OpenVPN with its second read.
        for (const auto &request : world.panel.requestsTo("POST", QStringLiteral("vpn/*"))) {
            QCOMPARE(request.header("X-API-Token"), Settings::instance().apiToken.toUtf8());
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            // The user's own credentials never travel with these requests.
            QVERIFY(!request.hasHeader("Authorization"));
            // The token is looked for under its own header name and then anywhere in the body, so
            // moving it from one place to the other would still be noticed.
            QVERIFY(!request.hasHeader("App-Account-Token"));
            QVERIFY(!request.body.contains(appAccountToken.toUtf8()));
            // The password differs from run to run as far as this test knows, so only the start of
            // the body is fixed. The OpenVPN get request has no password and is compared in full
            // like the others.
            if (isOpenVpn && request.path.endsWith(QLatin1String("register-openvpn")))
                QVERIFY(request.body.startsWith(expectedBody + ",\"password\":\""));
            else
                QCOMPARE(request.body, expectedBody + '}');
        }

        // The stored name is unchanged, so this run asks for the same account and must come back
        // with the same text.
        const auto second = provision(protocol, node);
        VERIFY_SUCCEEDED(second);
        QCOMPARE(*second.value, *first.value);
        // The counts run on from the first call: 1 + 1 = 2 reads, and for OpenVPN 2 + 1 = 3, since
        // the extra read happens only after a registration.
        QCOMPARE(requestCount(world.panel, getPath(protocol)), isOpenVpn ? 3 : 2);
        QCOMPARE(requestCount(world.panel, registerPath(protocol)), 1);
    }

    // The expected texts are complete messages. Each has an outer prefix from the wrapping call
    // and an inner one with the status.
    void failedGetRegistersNothing_data()
    {
        addProtocolColumn();
        QTest::addColumn<QString>("expected");
        QTest::newRow("vless") << "vless" << "Error fetching user config: Failed to fetch user config: 500";
        QTest::newRow("vmess") << "vmess" << "Error fetching user config: Failed to fetch user config: 500";
        QTest::newRow("wireguard")
            << "wireguard"
            << QStringLiteral("Error getting client config: Failed to get client config: 500 - ") + scriptedBody;
        QTest::newRow("openvpn") << "openvpn"
                                 << QStringLiteral("Error getting user config: Failed to get user config: 500 - ")
                + scriptedBody;
    }

    // A server error must not be mistaken for a missing account. If it were, a panel in trouble
    // would be asked to register clients that may already exist.
    void failedGetRegistersNothing()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, expected);
        PanelFixture world;
        const Node node = nodeFor(world.panel, protocol);
        // The fault answers each request to this path, so a retry would get the same 500 and show
        // up in the count below.
        world.panel.faults().always("POST", getPath(protocol), Fault::answer(500, scriptedBody));

        const auto outcome = provision(protocol, node);
        VERIFY_FAILED_WITH(outcome, expected);
        // One read and no registration: the first failure ends the run.
        QCOMPARE(requestCount(world.panel, getPath(protocol)), 1);
        QCOMPARE(requestCount(world.panel, registerPath(protocol)), 0);
    }

    void failedRegisterIsWrapped_data()
    {
        addProtocolColumn();
        QTest::addColumn<QString>("expected");
        QTest::newRow("vless") << "vless" << "Error creating user: Failed to create user: 503";
        QTest::newRow("vmess") << "vmess" << "Error creating user: Failed to create user: 503";
        QTest::newRow("wireguard") << "wireguard"
                                   << QStringLiteral("Error generating client: Failed to generate client: 503 - ")
                + scriptedBody;
        QTest::newRow("openvpn") << "openvpn"
                                 << QStringLiteral("Error adding user: Failed to add user: 503 - ") + scriptedBody;
    }

    // Here the read works and reports no account, and only the registration fails. The message
    // must then carry the registration's prefix, not the one used for a failed read.
    void failedRegisterIsWrapped()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, expected);
        PanelFixture world;
        const Node node = nodeFor(world.panel, protocol);
        // Only the register path is scripted. The get path keeps its normal answer, which is what
        // leads the run to the registration.
        world.panel.faults().always("POST", registerPath(protocol), Fault::answer(503, scriptedBody));

        const auto outcome = provision(protocol, node);
        VERIFY_FAILED_WITH(outcome, expected);
        // OpenVPN is also at one read here, not two, because its second read comes only after a
        // registration that succeeded.
        QCOMPARE(requestCount(world.panel, getPath(protocol)), 1);
        QCOMPARE(requestCount(world.panel, registerPath(protocol)), 1);
    }

    // Each row scripts one answer on one path and gives the whole error text. The messages name
    // the member and the JSON types but do not quote the offending value, except for the OpenVPN
    // rows without data, which repeat the body.
    void malformedAnswerFailsTheCall_data()
    {
        addProtocolColumn();
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        // Qt Test checks the type of each value against its column, which is why the literals in
        // this column are wrapped in QByteArray.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        // The VMess rows use this prefix too, since both services word a failed read the same way.
        const QString vlessGet = QStringLiteral("Error fetching user config: ");
        QTest::newRow("vless: no data") << "vless" << "vpn/get-vless" << 200 << QByteArray("{\"success\":true}")
                                        << vlessGet + "data: missing";
        QTest::newRow("vless: data null") << "vless" << "vpn/get-vless" << 200 << QByteArray("{\"data\":null}")
                                          << vlessGet + "data: expected object, got null";
        QTest::newRow("vless: data a string") << "vless" << "vpn/get-vless" << 200
                                              << QByteArray("{\"data\":\"vless://x\"}")
                                              << vlessGet + "data: expected object, got string";
        // A number is not turned into text: 5 for the uuid fails the call instead of becoming "5".
        QTest::newRow("vless: uuid a number") << "vless" << "vpn/get-vless" << 200
                                              << QByteArray("{\"data\":{\"uuid\":5}}")
                                              << vlessGet + "uuid: expected string, got integer";
        // The port may be an integer or a string, so 443.5 is the kind of number that fits
        // neither.
        QTest::newRow("vless: port a fraction") << "vless" << "vpn/get-vless" << 200
                                                << QByteArray("{\"data\":{\"port\":443.5}}")
                                                << vlessGet + "port: expected integer or string, got floating-point number";
        QTest::newRow("vless: name a list") << "vless" << "vpn/get-vless" << 200
                                            << QByteArray("{\"data\":{\"name\":[\"a\"]}}")
                                            << vlessGet + "name: expected string, got array";
        // This is the success member inside data, not the one beside it at the top of the answer.
        QTest::newRow("vless: success a text") << "vless" << "vpn/get-vless" << 200
                                               << QByteArray("{\"data\":{\"success\":\"yes\"}}")
                                               << vlessGet + "success: expected boolean, got string";
        QTest::newRow("vless: body not JSON") << "vless" << "vpn/get-vless" << 200 << QByteArray("<html></html>")
                                              << vlessGet + "Response body is not JSON (status 200)";
        // Nesting this deep is reported with the same text as a body that is no JSON at all, so a
        // caller cannot tell the two apart.
        QTest::newRow("vless: body nested 30,000 deep")
            << "vless" << "vpn/get-vless" << 200 << nestedArrays(30000)
            << vlessGet + "Response body is not JSON (status 200)";
        // The arrays alone use up maxJsonDepth levels and the two objects around them add two
        // more, which puts the whole body past the bound.
        QTest::newRow("vless: data nested past the bound")
            << "vless" << "vpn/get-vless" << 200 << "{\"data\":{\"uuid\":" + nestedArrays(maxJsonDepth) + "}}"
            << vlessGet + "Response body is not JSON (status 200)";
        QTest::newRow("vless: body an array") << "vless" << "vpn/get-vless" << 200 << QByteArray("[1]")
                                              << vlessGet + "expected object, got array";
        // The get path is not scripted in this row, so the run finds no account, goes on to
        // register and meets the bad answer there. The complaint is about data, so status 201
        // itself was accepted.
        QTest::newRow("vless: register data an array")
            << "vless" << "vpn/register-vless" << 201 << QByteArray("{\"data\":[]}")
            << "Error creating user: data: expected object, got array";
        QTest::newRow("vmess: path a list") << "vmess" << "vpn/get-vmess" << 200
                                            << QByteArray("{\"data\":{\"path\":[]}}")
                                            << vlessGet + "path: expected string, got array";
        QTest::newRow("vmess: message a number") << "vmess" << "vpn/get-vmess" << 200
                                                 << QByteArray("{\"data\":{\"message\":1}}")
                                                 << vlessGet + "message: expected string, got integer";
        QTest::newRow("wireguard: config a number")
            << "wireguard" << "vpn/get-wireguard" << 200 << QByteArray("{\"data\":{\"config\":7}}")
            << "Error getting client config: config: expected string, got integer";
        QTest::newRow("wireguard: no data") << "wireguard" << "vpn/get-wireguard" << 200 << QByteArray("{}")
                                            << "Error getting client config: data: missing";
        QTest::newRow("wireguard: register data a number")
            << "wireguard" << "vpn/register-wireguard" << 200 << QByteArray("{\"data\":3}")
            << "Error generating client: data: expected object, got integer";
        // For OpenVPN a null and a missing data member end alike, with the raw body in the
        // message. VLESS tells the two apart as "missing" and "got null".
        QTest::newRow("openvpn: data null")
            << "openvpn" << "vpn/get-openvpn" << 200 << QByteArray("{\"data\":null}")
            << "Error getting user config: Failed to get user config: {\"data\":null}";
        QTest::newRow("openvpn: no data") << "openvpn" << "vpn/get-openvpn" << 200 << QByteArray("{}")
                                          << "Error getting user config: Failed to get user config: {}";
        // In the OpenVPN answer data is the profile text itself, so an object in its place is a
        // type error.
        QTest::newRow("openvpn: data an object")
            << "openvpn" << "vpn/get-openvpn" << 200 << QByteArray("{\"data\":{\"profile\":\"client\"}}")
            << "Error getting user config: data: expected string, got object";
        QTest::newRow("wireguard: register answer nested 30,000 deep")
            << "wireguard" << "vpn/register-wireguard" << 201 << nestedErrorsBody(30000)
            << "Error generating client: Response body is not JSON (status 201)";
        // The profile has to come wrapped in JSON. Bare profile text is refused even with status
        // 200.
        QTest::newRow("openvpn: body not JSON")
            << "openvpn" << "vpn/get-openvpn" << 200 << QByteArray("client\ndev tun\n")
            << "Error getting user config: Response body is not JSON (status 200)";
    }

    void malformedAnswerFailsTheCall()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        PanelFixture world;
        // The path comes from the row and not from getPath(), because some rows break the
        // registration instead of the read.
        world.panel.faults().always("POST", path, Fault::answer(status, body));

        const auto outcome = provision(protocol, nodeFor(world.panel, protocol));
        VERIFY_FAILED_WITH(outcome, expected);
    }

    // Only the prefix is given, since the rest of the message describes the broken connection and
    // its wording is not fixed here.
    void lostConnectionFailsTheCall_data()
    {
        addProtocolColumn();
        QTest::addColumn<QString>("prefix");
        QTest::newRow("vless") << "vless" << "Error fetching user config: ";
        QTest::newRow("wireguard") << "wireguard" << "Error getting client config: ";
        QTest::newRow("openvpn") << "openvpn" << "Error getting user config: ";
    }

    // The panel closes the connection instead of answering, so there is no status and no body to
    // report.
    void lostConnectionFailsTheCall()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, prefix);
        PanelFixture world;
        world.panel.faults().always("POST", getPath(protocol), Fault::close());

        const auto outcome = provision(protocol, nodeFor(world.panel, protocol));
        QVERIFY(outcome.done);
        QVERIFY(!outcome.foreignError);
        // QVERIFY leaves the function when it fails, so the error can be dereferenced in the lines
        // after this one.
        QVERIFY(outcome.error.has_value());
        QVERIFY2(outcome.error->startsWith(prefix), qPrintable(*outcome.error));
        // Something has to follow the prefix: a message that is only "Error fetching user config:
        // " would hide the cause.
        QVERIFY(outcome.error->size() > prefix.size());
        // A connection that breaks says nothing about whether the account exists, so nothing may
        // be registered.
        QCOMPARE(requestCount(world.panel, registerPath(protocol)), 0);
    }

    void clientNameIsMadeOnceAndSharedByAllProtocols()
    {
        PanelFixture world;
        // The test is about making a name, so it depends on a fixture that starts without one.
        QVERIFY(!world.preferences->contains(QStringLiteral("name")));

        const auto first = provision(QStringLiteral("vless"), nodeFor(world.panel, QStringLiteral("vless")));
        VERIFY_SUCCEEDED(first);
        // An absent name becomes an empty string, which fails the pattern below with a readable
        // message instead of dereferencing an empty optional.
        const QString baseName = world.preferences->getString(QStringLiteral("name")).value_or(QString());
        // The made name is "user_" and eight lower-case hexadecimal digits, for example
        // user_0a1b2c3d. The anchors also rule out a platform suffix in the stored form.
        QVERIFY2(QRegularExpression(QStringLiteral("^user_[0-9a-f]{8}$")).match(baseName).hasMatch(),
                 qPrintable(baseName));
        const QString clientName = baseName + QStringLiteral("_windows");

        // VLESS comes round again at the end to show that a protocol with an account keeps the
        // name as well.
        for (const QString protocol : {"vmess", "wireguard", "openvpn", "vless"}) {
            const auto outcome = provision(protocol, nodeFor(world.panel, protocol));
            VERIFY_SUCCEEDED(outcome);
        }

        const auto sent = world.panel.requestsTo("POST", QStringLiteral("vpn/*"));
        // Two requests each for the first VLESS run, VMess and WireGuard, three for OpenVPN and
        // one for the repeated VLESS run: 2 + 2 + 2 + 3 + 1 = 10.
        QCOMPARE(sent.size(), 10);
        for (const auto &request : sent)
            QCOMPARE(QString::fromStdString(sentBody(request).at("client_name").get<std::string>()), clientName);
        // The preference keeps the bare name. The suffix is added when the name is used, so
        // storing the long form would double it on the next run.
        QCOMPARE(world.preferences->getString(QStringLiteral("name")), baseName);

        // The same method name means two things: VlessService::getUsername() includes the platform
        // suffix, while getUsername() of the WireGuard and OpenVPN services returns the bare name.
        QCOMPARE(VlessService::getUsername(), clientName);
        QCOMPARE(WireguardService::getUsernameWithPlatform(), clientName);
        QCOMPARE(OpenVpnService::getUsernameWithPlatform(), clientName);
        QCOMPARE(WireguardService::getUsername(), baseName);
        QCOMPARE(OpenVpnService::getUsername(), baseName);
    }

    // Neither name has the "user_" form. A stored name is taken as it is, whatever its shape,
    // including the @ and the dots of an address.
    void storedNameOfTheAccountModuleIsUsed_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("guest e-mail address") << "guest4242@guest.duvuzero.net";
        QTest::newRow("account slug") << "jane-doe";
    }

    void storedNameOfTheAccountModuleIsUsed()
    {
        QFETCH(QString, stored);
        PanelFixture world;
        world.preferences->setString(QStringLiteral("name"), stored);

        const auto outcome = provision(QStringLiteral("wireguard"), nodeFor(world.panel, QStringLiteral("wireguard")));
        VERIFY_SUCCEEDED(outcome);
        const auto sent = world.panel.requestsTo("POST", QStringLiteral("vpn/get-wireguard"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QString::fromStdString(sentBody(sent[0]).at("client_name").get<std::string>()),
                 stored + QStringLiteral("_windows"));
        // Using the name must not rewrite it, since the account module reads the same preference.
        QCOMPARE(world.preferences->getString(QStringLiteral("name")), stored);
    }

    // An empty stored name counts as no name. Otherwise the client name would be just "_windows".
    void emptyStoredNameIsReplaced()
    {
        PanelFixture world;
        world.preferences->setString(QStringLiteral("name"), QString());
        const QString made = OpenVpnService::getUsername();
        QVERIFY(made.startsWith(QLatin1String("user_")));
        QCOMPARE(world.preferences->getString(QStringLiteral("name")), made);

        // Unlike getUsername(), this makes a new name even though a usable one is stored, and
        // overwrites it.
        const QString replaced = OpenVpnService::generateAndStoreUsername();
        QVERIFY(replaced != made);
        QCOMPARE(world.preferences->getString(QStringLiteral("name")), replaced);
        // The VLESS service sees the replacement at once, so it reads the preference on each call
        // and holds no copy of the earlier name.
        QCOMPARE(VlessService::getUsername(), replaced + QStringLiteral("_windows"));
    }
};

// Supplies main() with a QCoreApplication, which gives the requests an event loop without needing
// a display. The moc include has to follow because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestProvisioning)
#include "test_provisioning.moc"
