// This installation's OpenVPN account on the development panel and its
// deletion on the node management service.
#include "core/settings.h"
#include "provisioning/openvpn/openvpn_api_service.h"
#include "provisioning/openvpn/openvpn_service.h"
#include "support/panel_fixture.h"
#include "test_provisioning_support.h"

#include <QRegularExpression>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;

namespace {

// Takes the address from the running panel's wg_openvpn catalogue, so the tests use whichever node
// is served first and hard-code none.
Node openVpnNode(PanelFixture &world)
{
    return firstNode(world.panel, QStringLiteral("wg_openvpn"));
}

// Reads the panel's own record instead of the client's copy, so a test can compare the two sides.
// An empty string stands for no such account, which is how the deletion tests see that one is
// gone.
QString profileOnPanel(PanelFixture &world, const QString &ip, const QString &clientName)
{
    const devpanel::Json *account = world.panel.state().protocolAccount(QStringLiteral("openvpn"), ip, clientName);
    return account ? QString::fromStdString(account->at("profile").get<std::string>()) : QString();
}

// Deletion goes to the node service on loopback, not to the node's catalogue address. The port
// belongs to the running fixture, so the base can only be built once the world exists.
QString deleteBase(PanelFixture &world)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(world.panel.nodeServicePort());
}

} // namespace

// Each test builds its own PanelFixture, so accounts, preferences and the request log start fresh.
// The node service port is static in OpenVpnService and outlives the fixture, so cleanup() has to
// restore it.
class TestProvisioningOpenVpn : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, also after a failure. Without
    // it the fixture's port set in deleteUserRemovesTheAccountOnTheNode would leak into the
    // managementBaseUrl rows, which expect 5000.
    void cleanup() { OpenVpnService::setNodeServicePort(5000); }

    // The first call creates the account and its password, the second must find both again. The
    // panel therefore sees a single registration for two calls.
    void accountCarriesNamePasswordAndProfile()
    {
        PanelFixture world;
        const Node node = openVpnNode(world);
        // With a password already stored, the checks below would not prove that the first call
        // generates one.
        QVERIFY(!world.preferences->contains(QStringLiteral("password")));

        const auto first = finish(OpenVpnService::getUserConfig(node.ip));
        VERIFY_SUCCEEDED(first);
        const QString password = world.preferences->getString(QStringLiteral("password")).value_or(QString());
        // The third group must open with the version digit 4 and the fourth with 8, 9, a or b, as
        // in 4c1f-9a20. Upper-case digits or the braces that QUuid writes by default would fail
        // the match.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                     .match(password)
                     .hasMatch(),
                 "the password is no version-4 UUID");
        QCOMPARE(first.value->username, OpenVpnService::getUsernameWithPlatform());
        QCOMPARE(first.value->password, password);
        // The returned profile must be exactly the text the panel holds under the same address and
        // client name.
        QCOMPARE(first.value->config, profileOnPanel(world, node.ip, first.value->username));
        QVERIFY(first.value->config.contains(QLatin1String("remote ") + node.ip));

        const auto registered = world.panel.requestsTo("POST", QStringLiteral("vpn/register-openvpn"));
        // QCOMPARE leaves the test on a mismatch, so the index below is not reached with an empty
        // list.
        QCOMPARE(registered.size(), 1);
        // Compared as bytes, so key order and the absence of blanks count too. The three-value
        // arg() fills the places in one pass, so a percent sign inside a value is not substituted
        // again.
        QCOMPARE(registered[0].body,
                 QStringLiteral("{\"ip\":\"%1\",\"client_name\":\"%2\",\"password\":\"%3\"}")
                     .arg(node.ip, first.value->username, password)
                     .toUtf8());
        // Kept sealed at rest.
        QVERIFY(!world.storeFileBytes().contains(password.toUtf8()));

        const auto second = finish(OpenVpnService::getUserConfig(node.ip));
        VERIFY_SUCCEEDED(second);
        QCOMPARE(second.value->password, password);
        QCOMPARE(OpenVpnService::getPassword(), password);
        // The log still holds the registration of the first call, so a count of 1 means the second
        // call added none.
        QCOMPARE(world.panel.requestsTo("POST", QStringLiteral("vpn/register-openvpn")).size(), 1);
    }

    // A password stored before the first call is sent as it is: it need not be a UUID and is not
    // replaced by a generated one.
    void storedAccountPasswordIsUsed()
    {
        PanelFixture world;
        world.preferences->setString(QStringLiteral("password"), QStringLiteral("typed-account-password"));
        const auto outcome = finish(OpenVpnService::getUserConfig(openVpnNode(world).ip));
        VERIFY_SUCCEEDED(outcome);
        QCOMPARE(outcome.value->password, QStringLiteral("typed-account-password"));
        const auto registered = world.panel.requestsTo("POST", QStringLiteral("vpn/register-openvpn"));
        QCOMPARE(registered.size(), 1);
        QCOMPARE(QString::fromStdString(sentBody(registered[0]).at("password").get<std::string>()),
                 QStringLiteral("typed-account-password"));

        // An explicit request for a new password does overwrite the stored one. The returned value
        // and the stored value must agree, or later calls would use another password than the
        // caller was given.
        const QString fresh = OpenVpnService::generateAndStorePassword();
        QVERIFY(fresh != QLatin1String("typed-account-password"));
        QCOMPARE(world.preferences->getString(QStringLiteral("password")), fresh);
    }

    void profileMissingAfterAddingFails()
    {
        PanelFixture world;
        // One 404 answers the lookup before registration, the other the lookup after it. With only
        // the first, the second lookup could find the newly registered account and the call would
        // succeed.
        world.panel.faults().script("POST", QStringLiteral("vpn/get-openvpn"), {Fault::answer(404), Fault::answer(404)});

        const auto outcome = finish(OpenVpnService::getUserConfig(openVpnNode(world).ip));
        VERIFY_FAILED_WITH(outcome, "Failed to get config after creating user");
        // The sequence is lookup, registration, lookup: two requests here and one registration
        // below. A third lookup or a repeated registration would show in these counts.
        QCOMPARE(requestCount(world.panel, QStringLiteral("vpn/get-openvpn")), 2);
        QCOMPARE(requestCount(world.panel, QStringLiteral("vpn/register-openvpn")), 1);
    }

    void apiHeadersCarryTheTokenFirst()
    {
        PanelFixture world;
        // Only the header list is built, so the address is never contacted; it lies in a range
        // reserved for documentation. The list keeps its order, which is why the entries are
        // checked by index.
        const HeaderList headers = OpenVpnApiService(QStringLiteral("203.0.113.1"))._headers();
        QCOMPARE(headers.size(), 2);
        QCOMPARE(headers[0].first, QByteArray("X-API-Token"));
        QCOMPARE(headers[0].second, Settings::instance().apiToken.toUtf8());
        QCOMPARE(headers[1].first, QByteArray("Content-Type"));
        QCOMPARE(headers[1].second, QByteArray("application/json"));
    }

    void deleteUserRemovesTheAccountOnTheNode()
    {
        PanelFixture world;
        const Node node = openVpnNode(world);
        const auto created = finish(OpenVpnService::getUserConfig(node.ip));
        VERIFY_SUCCEEDED(created);
        const QString clientName = created.value->username;

        OpenVpnService::setNodeServicePort(world.panel.nodeServicePort());
        const QString base = OpenVpnService::managementBaseUrl(QStringLiteral("127.0.0.1"));
        QCOMPARE(base, deleteBase(world));

        // Only the base is passed. The service works out the client name itself, and the path
        // check below shows that it is the name the account was created under.
        const auto deleted = finish(OpenVpnService::deleteUser(base));
        VERIFY_SUCCEEDED(deleted);
        QVERIFY(*deleted.value);
        const auto sent = world.panel.requestsTo("DELETE", QStringLiteral("openvpn/clients/*"));
        QCOMPARE(sent.size(), 1);
        // Tells a request that reached the node service from one sent to the panel's own
        // interface.
        QVERIFY(sent[0].toNodeService);
        QCOMPARE(sent[0].path, QStringLiteral("/api/openvpn/clients/") + clientName);
        QCOMPARE(sent[0].header("X-API-Token"), Settings::instance().apiToken.toUtf8());
        QVERIFY(sent[0].body.isEmpty());
        // The node service and the panel share one state, so the deletion is visible in the
        // panel's account record.
        QVERIFY(profileOnPanel(world, node.ip, clientName).isEmpty());

        // Nothing left to delete: the node answers 404.
        const auto again = finish(OpenVpnService::deleteUser(base));
        VERIFY_FAILED_WITH(again, "Error deleting user: Error deleting user: Failed to delete user: 404");
    }

    // An empty error column marks the statuses that count as success, 200 and 204. The 201 row
    // shows that not every 2xx answer does.
    void deleteUserStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("200") << 200 << QString();
        QTest::newRow("204") << 204 << QString();
        QTest::newRow("201") << 201 << "Error deleting user: Error deleting user: Failed to delete user: 201";
        QTest::newRow("500") << 500 << "Error deleting user: Error deleting user: Failed to delete user: 500";
    }

    void deleteUserStatuses()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        PanelFixture world;
        // The fault replaces the real answer, so no account has to exist beforehand. A 204 answer
        // carries no body in HTTP; the other statuses send an empty object.
        world.panel.faults().always("DELETE", QStringLiteral("openvpn/clients/*"),
                                    Fault::answer(status, status == 204 ? QByteArray() : QByteArray("{}")));

        const auto outcome = finish(OpenVpnService::deleteUser(deleteBase(world)));
        if (error.isEmpty()) {
            VERIFY_SUCCEEDED(outcome);
            QVERIFY(*outcome.value);
        } else {
            VERIFY_FAILED_WITH(outcome, error);
        }
    }

    void clientNameStaysOnePathSegment()
    {
        PanelFixture world;
        // Each of these characters means something in a URL. Sent raw, "a/b?c#d" would end the
        // path at "a/b" and turn "c" into a query, "%20" would decode to a blank, and "/../" could
        // climb out of the clients path.
        const QString stored = QStringLiteral("a/b?c#d%20e@f.test/../x");
        world.preferences->setString(QStringLiteral("name"), stored);
        const Node node = openVpnNode(world);
        const auto created = finish(OpenVpnService::getUserConfig(node.ip));
        VERIFY_SUCCEEDED(created);
        // The suffix is spelled out here instead of being taken from getUsernameWithPlatform(), so
        // this test also pins the form of the name.
        const QString clientName = stored + QStringLiteral("_windows");
        // Without this check the final one would pass even if no account had ever been created.
        QVERIFY(!profileOnPanel(world, node.ip, clientName).isEmpty());

        const auto deleted = finish(OpenVpnService::deleteUser(deleteBase(world)));
        VERIFY_SUCCEEDED(deleted);
        QList<devpanel::PanelRequest> sent;
        // Filters the whole log by receiver instead of by path, since a badly encoded name could
        // arrive under a path that a pattern would miss.
        for (const auto &request : world.panel.requests()) {
            if (request.toNodeService)
                sent.append(request);
        }
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("DELETE"));
        QCOMPARE(sent[0].path, QStringLiteral("/api/openvpn/clients/") + clientName);
        // The prefix has slashes of its own and is cut off first. What remains is the name as
        // sent, where a slash must appear only in encoded form, while the decoded path above shows
        // it again.
        QVERIFY(!sent[0].encodedPath.mid(QStringLiteral("/api/openvpn/clients/").size()).contains(QLatin1Char('/')));
        QVERIFY(sent[0].query.isEmpty());
        QVERIFY(profileOnPanel(world, node.ip, clientName).isEmpty());
    }

    // A filled base column is the exact URL expected; an empty one means the address must be
    // refused. Port 5000 is the value cleanup() restores.
    void managementBaseUrlTakesOnlyPlainHosts_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("base");
        QTest::newRow("IPv4") << "203.0.113.7" << "http://203.0.113.7:5000";
        QTest::newRow("host name") << "node-1.wg.duvuzero.net" << "http://node-1.wg.duvuzero.net:5000";
        // The brackets keep the colons of the address apart from the one before the port.
        QTest::newRow("IPv6") << "2001:db8::7" << "http://[2001:db8::7]:5000";
        QTest::newRow("path") << "203.0.113.7/admin" << QString();
        // In a URL the part before the @ is user info, so the host contacted would not be the text
        // at the start.
        QTest::newRow("user info") << "evil.test@203.0.113.7" << QString();
        QTest::newRow("port") << "203.0.113.7:8080" << QString();
        QTest::newRow("query") << "203.0.113.7?x=1" << QString();
        QTest::newRow("fragment") << "203.0.113.7#x" << QString();
        // Brackets are added by the function itself, so an address that already has them is
        // refused.
        QTest::newRow("bracketed") << "[2001:db8::7]" << QString();
        QTest::newRow("zone id") << "fe80::1%eth0" << QString();
        QTest::newRow("blank around") << " 203.0.113.7" << QString();
        QTest::newRow("scheme") << "http://203.0.113.7" << QString();
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("label starting with hyphen") << "-node.test" << QString();
        QTest::newRow("underscore") << "node_1.test" << QString();
    }

    void managementBaseUrlTakesOnlyPlainHosts()
    {
        QFETCH(QString, address);
        QFETCH(QString, base);
        if (!base.isEmpty()) {
            QCOMPARE(OpenVpnService::managementBaseUrl(address), base);
            return;
        }
        // managementBaseUrl() throws directly to its caller instead of through a task, so finish()
        // is not involved and the refusal is caught here.
        try {
            const QString built = OpenVpnService::managementBaseUrl(address);
            QFAIL(qPrintable(QStringLiteral("accepted, built %1").arg(built)));
        } catch (const ProvisioningError &error) {
            QCOMPARE(error.message(), QStringLiteral("Invalid node address"));
        }
    }

    // The %1 stands for the port, which is known only once a fixture runs; the test function fills
    // it in.
    void deleteUserRefusesOtherBases_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("user info") << "http://user@127.0.0.1:%1";
        QTest::newRow("path") << "http://127.0.0.1:%1/other";
        QTest::newRow("query") << "http://127.0.0.1:%1?x=1";
        QTest::newRow("fragment") << "http://127.0.0.1:%1#x";
        QTest::newRow("other scheme") << "ftp://127.0.0.1:%1";
        QTest::newRow("no scheme") << "127.0.0.1:%1";
        QTest::newRow("empty") << "";
    }

    void deleteUserRefusesOtherBases()
    {
        QFETCH(QString, base);
        PanelFixture world;
        // The empty row has no place marker, and arg() on such a string would only print a
        // warning.
        const QString given = base.contains(QLatin1String("%1")) ? base.arg(world.panel.nodeServicePort()) : base;
        const auto outcome = finish(OpenVpnService::deleteUser(given));
        VERIFY_FAILED_WITH(outcome, "Error deleting user: Error deleting user: Invalid node management URL");
        // The log covers the panel and the node service alike, so a refused base must cause no
        // request at all.
        QVERIFY(world.panel.requests().isEmpty());
    }
};

// A core application without a GUI is enough, but its event loop is needed: finish() waits on it
// for the panel's answers.
QTEST_GUILESS_MAIN(TestProvisioningOpenVpn)
#include "test_provisioning_openvpn.moc"
