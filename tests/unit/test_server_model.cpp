/*
 * Tests how the server records are read from JSON and written back. Most checks compare text:
 * parseAs reads a named record with fromJson, writes it with toJson and returns that text or the
 * error, so one table format serves seven record types. The default strings at the top spell out
 * an empty record and serve as the starting point for expected results with one or two fields
 * changed. Other tests look at the fields directly, build records in code and send them through
 * both directions, or merge the credentials of two proxies. Key order, null against empty, and the
 * exact wording of errors are part of what is checked.
 */
#include "test_server_model_fixture.h"

#include <QHash>
#include <QTest>

#include <functional>
#include <limits>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

// What parsing `text` as the named record gives: its toJson text, or the error.
QString parseAs(const QString &kind, const QString &text)
{
    // Stands outside the try block, so only errors raised while reading the record become an
    // outcome text.
    const Json json = parse(text);
    // Built on the first call and kept for the later rows. Each entry wraps its record type in the
    // same signature, Json in and Json out, so the tables can choose a type by name. The name has
    // to match exactly: for an unknown one value() returns an empty std::function, and calling
    // that throws std::bad_function_call, which is not caught below.
    static const QHash<QString, std::function<Json(const Json &)>> parsers{
        {"Server", [](const Json &j) { return Server::fromJson(j).toJson(); }},
        {"SubServer", [](const Json &j) { return SubServer::fromJson(j).toJson(); }},
        {"VpsGroup", [](const Json &j) { return VpsGroup::fromJson(j).toJson(); }},
        {"VpsServer", [](const Json &j) { return VpsServer::fromJson(j).toJson(); }},
        {"FallbackServer", [](const Json &j) { return FallbackServer::fromJson(j).toJson(); }},
        {"Platforms", [](const Json &j) { return Platforms::fromJson(j).toJson(); }},
        {"ResidentialIp", [](const Json &j) { return ResidentialIp::fromJson(j).toJson(); }},
    };
    try {
        return dumped(parsers.value(kind)(json));
    } catch (const RecordError &error) {
        return errorOutcome(error);
    }
}

// What an empty server object must turn into. The texts are compared as a whole, so the order of
// the keys counts as much as the values. Absent records, lists and dates are written as null,
// absent texts as "".
const QString serverDefaults = R"({"id":0,"image":"","name":"","platforms":null,"type":"",)"
                               R"("status":false,"created_at":null,"sub_servers":null})";
const QString subServerDefaults = R"({"id":0,"server_id":0,"name":"","status":false,"vps_group":null,)"
                                  R"("fallback_servers":null,"created_at":null,"residential_ip":null})";
// Latency starts at 999 instead of 0, so an endpoint that was not measured does not look like the
// fastest one.
const QString vpsServerDefaults = R"({"id":0,"name":"","ip_address":"","domain":"","port":0,"status":false,)"
                                  R"("protocol":"","protocol_name":"","health_score":0,"role":"",)"
                                  R"("latency":999,"created_at":null})";
const QString fallbackDefaults = R"({"id":0,"name":"","ip_address":"","domain":"","port":0,"status":false,)"
                                 R"("protocol":"","protocol_name":"","priority":0,"health_score":0,)"
                                 R"("created_at":null})";
// The port is text in this record, so its default is "" and not 0.
const QString residentialDefaults = R"({"id":0,"name":"","ip":"","port":"","username":"","password":""})";

} // namespace

class TestServerModel : public QObject {
    Q_OBJECT

private slots:
    void emptyObjectGivesDefaults()
    {
        // Reads the fields themselves and not the written text, which shows that absent optionals
        // are really unset in memory.
        const Server server = Server::fromJson(Json::object());
        QCOMPARE(server.id, 0);
        QCOMPARE(server.image, QString());
        QCOMPARE(server.name, QString());
        QVERIFY(!server.platforms);
        QCOMPARE(server.type, QString());
        QCOMPARE(server.status, false);
        QVERIFY(!server.createdAt);
        QVERIFY(!server.subServers);
        QCOMPARE(VpsServer::fromJson(Json::object()).latency, 999);
    }

    void everyFieldComesFromItsKey()
    {
        // The fixture text fills the fields with differing values, so two keys mixed up in
        // fromJson show up as a wrong value here. A change to that text has to be repeated in this
        // test.
        const Server server = Server::fromJson(parse(fullServerText));
        QCOMPARE(server.id, 12);
        QCOMPARE(server.image, "cdn.example.net/flags/de.png");
        QCOMPARE(server.name, "Germany");
        // Checks like this one come before the pointer access: a failed QVERIFY leaves the test
        // function, so an empty optional is not dereferenced below.
        QVERIFY(server.platforms);
        QCOMPARE(server.platforms->android, true);
        QCOMPARE(server.platforms->ios, false);
        QCOMPARE(server.platforms->macos, true);
        QCOMPARE(server.platforms->windows, false);
        QCOMPARE(server.type, "premium");
        QCOMPARE(server.status, true);
        QCOMPARE(server.createdAt, std::optional<QString>("2024-03-01T10:00:00.000000Z"));
        QVERIFY(server.subServers);
        QCOMPARE(server.subServers->size(), 2u);

        const SubServer &city = server.subServers->at(0);
        QCOMPARE(city.id, 120);
        QCOMPARE(city.serverId, 12);
        QCOMPARE(city.name, "Frankfurt");
        QCOMPARE(city.status, true);
        QCOMPARE(city.createdAt, std::optional<QString>("2024-03-04T00:00:00Z"));
        QVERIFY(city.vpsGroup);
        QCOMPARE(city.vpsGroup->id, 7);
        QCOMPARE(city.vpsGroup->name, "fra-group");
        QCOMPARE(city.vpsGroup->servers->size(), 2u);

        const VpsServer &primary = city.vpsGroup->servers->at(0);
        QCOMPARE(primary.id, 1);
        QCOMPARE(primary.name, "fra-1");
        QCOMPARE(primary.ipAddress, "203.0.113.10");
        QCOMPARE(primary.domain, "fra1.example.net");
        QCOMPARE(primary.port, 443);
        QCOMPARE(primary.status, true);
        QCOMPARE(primary.protocol, "vless");
        QCOMPARE(primary.protocolName, "VLESS Reality");
        QCOMPARE(primary.healthScore, 97);
        QCOMPARE(primary.role, "primary");
        QCOMPARE(primary.createdAt, std::optional<QString>("2024-03-02T00:00:00Z"));
        QCOMPARE(primary.latency, 31);
        const VpsServer &secondary = city.vpsGroup->servers->at(1);
        // Negative scores are kept as they are, not raised to zero.
        QCOMPARE(secondary.healthScore, -3);
        // The second endpoint reads as 999, the same default as for an empty object.
        QCOMPARE(secondary.latency, 999);
        QVERIFY(!secondary.createdAt);

        QVERIFY(city.fallbackServers);
        QCOMPARE(city.fallbackServers->size(), 1u);
        const FallbackServer &fallback = city.fallbackServers->at(0);
        QCOMPARE(fallback.id, 5);
        QCOMPARE(fallback.name, "fra-fb");
        QCOMPARE(fallback.ipAddress, "198.51.100.5");
        QCOMPARE(fallback.domain, "fb.example.net");
        QCOMPARE(fallback.port, 51820);
        QCOMPARE(fallback.status, true);
        QCOMPARE(fallback.protocol, "wireguard");
        QCOMPARE(fallback.protocolName, "WireGuard");
        QCOMPARE(fallback.priority, 2);
        QCOMPARE(fallback.healthScore, 80);
        QCOMPARE(fallback.createdAt, std::optional<QString>("2024-03-03T00:00:00Z"));

        QVERIFY(city.residentialIp);
        QCOMPARE(city.residentialIp->id, 9);
        QCOMPARE(city.residentialIp->name, "resi-fra");
        QCOMPARE(city.residentialIp->ip, "192.0.2.9");
        // Compared with text, in contrast to the integer ports of the endpoints above.
        QCOMPARE(city.residentialIp->port, "8080");
        QCOMPARE(city.residentialIp->username, "u-fra");
        QCOMPARE(city.residentialIp->password, "p-fra");

        // The second city has none of its optional parts, so absence is also checked inside a
        // list, next to a filled element.
        const SubServer &bare = server.subServers->at(1);
        QCOMPARE(bare.name, "Berlin");
        QVERIFY(!bare.vpsGroup && !bare.fallbackServers && !bare.createdAt && !bare.residentialIp);
    }

    void toJsonWritesEveryKeyInOrder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server {}") << "Server" << "{}" << serverDefaults;
        // A field set to null must give the same result as a missing field, for every type of
        // field in the record.
        QTest::newRow("server all null")
            << "Server"
            << R"({"id":null,"image":null,"name":null,"platforms":null,"type":null,"status":null,"created_at":null,"sub_servers":null})"
            << serverDefaults;
        // Three rules in one row: output order does not follow input order, unknown keys vanish,
        // and an empty list stays [] where a missing one would be null. Flags left out of
        // platforms become false.
        QTest::newRow("server shuffled, extra keys dropped, empty list kept")
            << "Server"
            << R"({"sub_servers":[],"extra":1,"status":true,"name":"Japan","platforms":{"windows":true},"id":3})"
            << R"({"id":3,"image":"","name":"Japan","platforms":{"android":false,"ios":false,"macos":false,"windows":true},"type":"","status":true,"created_at":null,"sub_servers":[]})";
        QTest::newRow("server 64-bit extremes and unicode")
            << "Server" << R"({"id":-9223372036854775808,"name":"São Paulo — İstanbul 東京"})"
            << R"({"id":-9223372036854775808,"image":"","name":"São Paulo — İstanbul 東京","platforms":null,"type":"","status":false,"created_at":null,"sub_servers":null})";
        // QString::replace changes its object in place, so it works on a copy and the shared
        // default text stays intact.
        QTest::newRow("server id int64 max") << "Server" << R"({"id":9223372036854775807})"
                                             << QString(serverDefaults).replace(R"("id":0)", R"("id":9223372036854775807)");
        QTest::newRow("sub server {}") << "SubServer" << "{}" << subServerDefaults;
        // An empty object is a present record full of defaults, not null. Its own missing list is
        // still null: vps_group becomes {"id":0,"name":"","servers":null}.
        QTest::newRow("sub server nested empties")
            << "SubServer" << R"({"vps_group":{},"fallback_servers":[],"residential_ip":{}})"
            << R"({"id":0,"server_id":0,"name":"","status":false,"vps_group":{"id":0,"name":"","servers":null},"fallback_servers":[],"created_at":null,"residential_ip":)"
                   + residentialDefaults + "}";
        QTest::newRow("vps group with empty list") << "VpsGroup" << R"({"servers":[]})"
                                                   << R"({"id":0,"name":"","servers":[]})";
        QTest::newRow("vps server {}") << "VpsServer" << "{}" << vpsServerDefaults;
        QTest::newRow("vps server latency null") << "VpsServer" << R"({"latency":null})" << vpsServerDefaults;
        // A measured 0 is a real value and must not be replaced by 999, unlike the null in the row
        // above. The digits 999 occur once in the default text, so replacing them touches the
        // latency alone.
        QTest::newRow("vps server latency 0")
            << "VpsServer" << R"({"latency":0})" << QString(vpsServerDefaults).replace("999", "0");
        // The input lists created_at, latency, role; the output must have role, latency,
        // created_at. The last replacement covers both neighbours at once, which pins down their
        // order.
        QTest::newRow("vps server latency before created_at")
            << "VpsServer" << R"({"created_at":"2024-01-01","latency":45,"role":"primary"})"
            << QString(vpsServerDefaults)
                   .replace(R"("role":"")", R"("role":"primary")")
                   .replace(R"("latency":999,"created_at":null)", R"("latency":45,"created_at":"2024-01-01")");
        QTest::newRow("fallback {}") << "FallbackServer" << "{}" << fallbackDefaults;
        QTest::newRow("platforms {}") << "Platforms" << "{}"
                                      << R"({"android":false,"ios":false,"macos":false,"windows":false})";
        QTest::newRow("platforms reordered")
            << "Platforms" << R"({"windows":true,"macos":null,"android":true})"
            << R"({"android":true,"ios":false,"macos":false,"windows":true})";
        QTest::newRow("residential {}") << "ResidentialIp" << "{}" << residentialDefaults;
        // The number 3128 goes in and the text "3128" comes out, since the port is kept as text.
        QTest::newRow("residential full")
            << "ResidentialIp"
            << R"({"password":"p","username":"u","port":3128,"ip":"192.0.2.1","name":"r","id":4})"
            << R"({"id":4,"name":"r","ip":"192.0.2.1","port":"3128","username":"u","password":"p"})";
    }

    void toJsonWritesEveryKeyInOrder()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The expected text is matched exactly; an unexpected error would appear here as the
        // actual value, path included.
        QCOMPARE(parseAs(kind, input), expected);
    }

    void rejectsWrongTypes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("error");
        // Adds the prefix shared by the error outcomes, so the rows state just the path and the
        // reason.
        auto row = [](const char *name, const char *kind, const char *input, const char *error) {
            QTest::newRow(name) << kind << input << QStringLiteral("error: ") + error;
        };
        row("text for integer", "Server", R"({"id":"12"})", "id: expected integer, got string");
        row("fraction for integer", "VpsServer", R"({"port":443.5})", "port: expected integer, got floating-point number");
        // A whole value does not help: 443.0 here and 1e3 in the next row are written as
        // floating-point numbers and are refused like 443.5.
        row("integral fraction", "VpsServer", R"({"port":443.0})", "port: expected integer, got floating-point number");
        row("exponent", "FallbackServer", R"({"priority":1e3})", "priority: expected integer, got floating-point number");
        // One above the largest qint64 still fits an unsigned 64-bit integer, so the parser keeps
        // it as an integer and it gets a message of its own. The next row is one below the
        // smallest; no 64-bit integer type can hold that, so it arrives as a floating-point
        // number.
        row("over int64 max", "Server", R"({"id":9223372036854775808})", "id: expected integer, got integer beyond the 64-bit range");
        row("under int64 min", "Server", R"({"id":-9223372036854775809})", "id: expected integer, got floating-point number");
        row("bool for integer", "VpsServer", R"({"latency":true})", "latency: expected integer, got boolean");
        row("number for text", "Server", R"({"name":5})", "name: expected string, got integer");
        row("object for text", "VpsServer", R"({"role":{}})", "role: expected string, got object");
        row("number for optional text", "Server", R"({"created_at":20240301})", "created_at: expected string, got integer");
        // Flags take JSON booleans alone; 1, 0 and "true" are not converted.
        row("1 for flag", "Server", R"({"status":1})", "status: expected boolean, got integer");
        row("0 for flag", "VpsServer", R"({"status":0})", "status: expected boolean, got integer");
        row("text true for flag", "Server", R"({"status":"true"})", "status: expected boolean, got string");
        row("platforms all", "Server", R"({"platforms":"all"})", "platforms: expected object, got string");
        // The path grows with each level: the inner record fails at ios, and the outer one puts
        // platforms in front.
        row("platform flag 1", "Server", R"({"platforms":{"ios":1}})", "platforms.ios: expected boolean, got integer");
        row("object for list", "Server", R"({"sub_servers":{}})", "sub_servers: expected array, got object");
        row("text for list", "VpsGroup", R"({"servers":"none"})", "servers: expected array, got string");
        // Indexes count from zero. The first element {} is valid and gives a default record, so
        // the error points at [1].
        row("non-object element", "Server", R"({"sub_servers":[{},7]})", "sub_servers[1]: expected object, got integer");
        row("array element", "SubServer", R"({"fallback_servers":[[]]})", "fallback_servers[0]: expected object, got array");
        // Null stands for a default as the value of a field, but not as an element of a list.
        row("null element", "VpsGroup", R"({"servers":[null]})", "servers[0]: expected object, got null");
        row("text for record", "SubServer", R"({"vps_group":"g"})", "vps_group: expected object, got string");
        row("array for record", "SubServer", R"({"residential_ip":[]})", "residential_ip: expected object, got array");
        // Traced from outside in: the second city, its group, the second endpoint in that group,
        // then latency. The valid {} elements before them make both indexes 1, so a path that
        // always said [0] would fail.
        row("deep", "Server", R"({"sub_servers":[{},{"vps_group":{"servers":[{},{"latency":"5"}]}}]})",
            "sub_servers[1].vps_group.servers[1].latency: expected integer, got string");
        row("deep fallback", "Server", R"({"sub_servers":[{"fallback_servers":[{"priority":1.5}]}]})",
            "sub_servers[0].fallback_servers[0].priority: expected integer, got floating-point number");
        // This port accepts two types, so the message names both. The endpoint port in the rows
        // above takes integers only.
        row("deep residential", "Server", R"({"sub_servers":[{"residential_ip":{"port":true}}]})",
            "sub_servers[0].residential_ip.port: expected string or integer, got boolean");
        row("residential id text", "ResidentialIp", R"({"id":"7"})", "id: expected integer, got string");
        row("residential id fraction", "ResidentialIp", R"({"id":7.5})", "id: expected integer, got floating-point number");
        row("residential port fraction", "ResidentialIp", R"({"port":8080.5})", "port: expected string or integer, got floating-point number");
        row("residential port object", "ResidentialIp", R"({"port":{"n":1}})", "port: expected string or integer, got object");
        row("residential port array", "ResidentialIp", R"({"port":[8080]})", "port: expected string or integer, got array");
        // With no field to blame, the text starts directly with the reason and has no path or
        // colon in front.
        row("record is an array", "Server", "[]", "expected object, got array");
        row("record is text", "Platforms", R"("all")", "expected object, got string");
        // A record that is null at the top is an error, although a null field such as vps_group
        // counts as absent.
        row("record is null", "VpsServer", "null", "expected object, got null");
        // Both fields are wrong and latency comes first in the input, yet id is reported because
        // it comes first in the record. The message therefore does not depend on the order in
        // which the sender wrote its keys.
        row("first bad field in field order wins", "VpsServer", R"({"latency":"x","id":"y"})", "id: expected integer, got string");
    }

    void rejectsWrongTypes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, error);
        QCOMPARE(parseAs(kind, input), error);
    }

    void residentialPortKeepsTextForm_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number") << "8080" << "8080";
        QTest::newRow("text") << R"("8080")" << "8080";
        // Text is taken over untouched: the spaces and the leading zero stay, and nothing is
        // parsed as a number.
        QTest::newRow("text kept verbatim") << R"(" 08080 ")" << " 08080 ";
        QTest::newRow("zero") << "0" << "0";
        QTest::newRow("negative") << "-1" << "-1";
        // This is 2^64 - 1, too large for qint64 and refused for an id. As a port it is only
        // turned into text, so the digits must survive exactly.
        QTest::newRow("beyond int64") << "18446744073709551615" << "18446744073709551615";
        QTest::newRow("null") << "null" << "";
        QTest::newRow("empty text") << R"("")" << "";
    }

    void residentialPortKeepsTextForm()
    {
        QFETCH(QString, port);
        QFETCH(QString, expected);
        // The row's text is pasted into the JSON as it stands, so each row has to be valid JSON by
        // itself, quotes included.
        const ResidentialIp proxy = ResidentialIp::fromJson(parse(R"({"port":)" + port + "}"));
        QCOMPARE(proxy.port, expected);
        // On the second pass the port arrives as text even where it began as a number, and it must
        // not change again: 8080 becomes "8080" and stays so.
        QCOMPARE(ResidentialIp::fromJson(proxy.toJson()).port, expected);
    }

    void roundTripsKeepEveryField()
    {
        // fromJson -> toJson -> fromJson -> toJson settles after the first pass.
        const Json first = Server::fromJson(parse(fullServerText)).toJson();
        // The first pass may change the form, for instance by filling in defaults or turning a
        // port into text. The second must then change nothing, so the comparison is with first and
        // not with the fixture text.
        const Json second = Server::fromJson(first).toJson();
        QCOMPARE(dumped(second), dumped(first));
        // The default latency is written out as a real number, so a later reader sees 999 and not
        // a gap.
        QCOMPARE(QString::fromStdString(first["sub_servers"][0]["vps_group"]["servers"][1]["latency"].dump()), "999");
        QCOMPARE(QString::fromStdString(first["sub_servers"][1]["name"].dump()), R"("Berlin")");

        // A record built in code survives toJson -> fromJson field by field.
        VpsServer endpoint;
        // The two 64-bit extremes are placed in different fields, id and port, so that both limits
        // are covered in one round trip.
        endpoint.id = std::numeric_limits<qint64>::min();
        endpoint.name = "ñ";
        endpoint.ipAddress = "2001:db8::1";
        endpoint.domain = "d";
        endpoint.port = std::numeric_limits<qint64>::max();
        endpoint.status = true;
        endpoint.protocol = "vless";
        endpoint.protocolName = "VLESS";
        endpoint.healthScore = -1;
        endpoint.role = "primary";
        // A date that is present but empty. It has to be written as "" and not as null, or it
        // would come back as absent.
        endpoint.createdAt = QString();
        endpoint.latency = 0;
        const VpsServer back = VpsServer::fromJson(endpoint.toJson());
        QCOMPARE(back.id, endpoint.id);
        QCOMPARE(back.name, endpoint.name);
        QCOMPARE(back.ipAddress, endpoint.ipAddress);
        QCOMPARE(back.domain, endpoint.domain);
        QCOMPARE(back.port, endpoint.port);
        QCOMPARE(back.status, endpoint.status);
        QCOMPARE(back.protocol, endpoint.protocol);
        QCOMPARE(back.protocolName, endpoint.protocolName);
        QCOMPARE(back.healthScore, endpoint.healthScore);
        QCOMPARE(back.role, endpoint.role);
        QVERIFY(back.createdAt && back.createdAt->isEmpty());
        // Zero written by toJson must be read as zero; treating it as unset would bring back 999.
        QCOMPARE(back.latency, 0);

        FallbackServer fallback;
        fallback.priority = 3;
        fallback.healthScore = 4;
        fallback.port = 5;
        fallback.createdAt = "t";
        ResidentialIp proxy{1, "n", "i", "p", "u", "w"};
        SubServer city;
        city.id = 6;
        city.serverId = 7;
        city.name = "c";
        city.status = true;
        city.vpsGroup = VpsGroup{8, "g", std::vector<VpsServer>{endpoint}};
        city.fallbackServers = std::vector<FallbackServer>{fallback};
        city.createdAt = "c-t";
        city.residentialIp = proxy;
        Server location;
        location.id = 9;
        location.image = "img";
        location.name = "loc";
        // The order is android, ios, macos, windows. The values alternate, so two neighbouring
        // flags swapped on the way would be noticed in the checks after parsing.
        location.platforms = Platforms{false, true, false, true};
        location.type = "t";
        location.status = true;
        location.createdAt = "l-t";
        // A filled city followed by a default one: the list has to keep its order and must not
        // drop the empty record.
        location.subServers = std::vector<SubServer>{city, SubServer()};

        const Server parsed = Server::fromJson(location.toJson());
        QCOMPARE(parsed.id, 9);
        QCOMPARE(parsed.image, "img");
        QCOMPARE(parsed.name, "loc");
        QCOMPARE(parsed.platforms->ios, true);
        QCOMPARE(parsed.platforms->windows, true);
        // One comparison covers both flags: the OR is false only if neither is set.
        QCOMPARE(parsed.platforms->android || parsed.platforms->macos, false);
        QCOMPARE(parsed.type, "t");
        QCOMPARE(parsed.status, true);
        QCOMPARE(parsed.createdAt, std::optional<QString>("l-t"));
        QCOMPARE(parsed.subServers->size(), 2u);
        const SubServer &parsedCity = parsed.subServers->at(0);
        QCOMPARE(parsedCity.id, 6);
        QCOMPARE(parsedCity.serverId, 7);
        QCOMPARE(parsedCity.name, "c");
        QCOMPARE(parsedCity.status, true);
        QCOMPARE(parsedCity.vpsGroup->id, 8);
        QCOMPARE(parsedCity.vpsGroup->name, "g");
        // The largest qint64 again, now three levels down, which shows that nesting does not
        // change how numbers are handled.
        QCOMPARE(parsedCity.vpsGroup->servers->at(0).port, endpoint.port);
        QCOMPARE(parsedCity.fallbackServers->at(0).priority, 3);
        QCOMPARE(parsedCity.fallbackServers->at(0).healthScore, 4);
        QCOMPARE(parsedCity.fallbackServers->at(0).port, 5);
        QCOMPARE(parsedCity.fallbackServers->at(0).createdAt, std::optional<QString>("t"));
        QCOMPARE(parsedCity.createdAt, std::optional<QString>("c-t"));
        // Comparing the written text covers all six fields of the proxy in one step.
        QCOMPARE(dumped(parsedCity.residentialIp->toJson()), dumped(proxy.toJson()));
        QCOMPARE(dumped(parsed.subServers->at(1).toJson()), subServerDefaults);
        // Covers whatever the single checks above leave out, since any field that differs would
        // change the text.
        QCOMPARE(dumped(parsed.toJson()), dumped(location.toJson()));
    }

    void withCredentialsTakesAddressAndSecretsFromOther_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("expected");
        // The id and name stay with the base record, while address, port and credentials come from
        // the other one.
        QTest::newRow("other has an ip")
            << R"({"id":1,"name":"resi","ip":"192.0.2.1","port":"80","username":"old","password":"old"})"
            << R"({"id":2,"name":"other","ip":"192.0.2.2","port":"3128","username":"u","password":"p"})"
            << R"({"id":1,"name":"resi","ip":"192.0.2.2","port":"3128","username":"u","password":"p"})";
        QTest::newRow("other has no ip")
            << R"({"id":1,"name":"resi","ip":"192.0.2.1","port":"80"})"
            << R"({"ip":"","port":8081,"username":"u","password":"p"})"
            << R"({"id":1,"name":"resi","ip":"192.0.2.1","port":"8081","username":"u","password":"p"})";
        // The exception holds for the ip alone. Port, username and password are overwritten even
        // with empty text, so old credentials do not survive next to a record that has none.
        QTest::newRow("other is empty")
            << R"({"id":1,"name":"resi","ip":"192.0.2.1","port":"80","username":"x","password":"y"})"
            << "{}" << R"({"id":1,"name":"resi","ip":"192.0.2.1","port":"","username":"","password":""})";
    }

    void withCredentialsTakesAddressAndSecretsFromOther()
    {
        QFETCH(QString, base);
        QFETCH(QString, other);
        QFETCH(QString, expected);
        // withCredentials is called on the base record, whose id and name are to be kept; swapping
        // the two records would change the result.
        const ResidentialIp merged
            = ResidentialIp::fromJson(parse(base)).withCredentials(ResidentialIp::fromJson(parse(other)));
        QCOMPARE(dumped(merged.toJson()), expected);
    }

    void errorTextsCarryNoValues()
    {
        // The number is the wrong type for a password, and the message may name the field and the
        // type but not the digits. The exact comparison also rules out any trace of the valid
        // username.
        const QString wrongCredentialTypes = parseAs("ResidentialIp", R"({"username":"u-secret","password":987654321})");
        QCOMPARE(wrongCredentialTypes, "error: password: expected string, got integer");
        // Here the credentials are valid and the port beside them is wrong. Both texts contain the
        // word secret, so one search is enough to show that neither leaked into the message.
        const QString besideCredentials
            = parseAs("SubServer", R"({"residential_ip":{"username":"u-secret","password":"p-secret","port":1.5}})");
        QVERIFY(besideCredentials.startsWith("error: residential_ip.port"));
        QVERIFY(!besideCredentials.contains("secret"));
        QVERIFY(!besideCredentials.contains("1.5"));
    }

};

// Starts a QCoreApplication and no graphical one, so the test runs without a display.
QTEST_GUILESS_MAIN(TestServerModel)
#include "test_server_model.moc"
