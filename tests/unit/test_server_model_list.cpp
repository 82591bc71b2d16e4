/*
 * Checks how parseServerList and Server::fromJson treat valid, missing, wrongly typed, deeply
 * nested and very long input. Small bodies in a table fix the resulting ids or the exact error
 * text. The mutation test then walks the full document: mutateEach swaps values inside the tree,
 * and its callback parses the same tree and expects success or an error at the changed path.
 */
#include "test_server_model_fixture.h"

#include <QTest>

#include <functional>
#include <string>
#include <vector>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

// Replaces each member and element of `node` in turn by each of a set of
// values and reports every outcome to `check`, with the member's path.
void mutateEach(Json &node, const std::string &path,
                const std::function<void(const std::string &path, const Json &original, const Json &replacement)> &check)
{
    static const std::vector<Json> replacements{nullptr, true, 7, -7, 7.5, "7", Json::object(), Json::array()};
    auto visit = [&](Json &child, const std::string &childPath) {
        const Json original = child;
        for (const Json &replacement : replacements) {
            child = replacement;
            check(childPath, original, replacement);
        }
        // Put back before descending: the last replacement is an empty array, so without this the
        // recursion would find nothing below this value and later checks would see a damaged tree.
        child = original;
        mutateEach(child, childPath, check);
    };
    if (node.is_object()) {
        for (auto &member : node.items())
            visit(member.value(), path + "." + member.key());
    } else if (node.is_array()) {
        for (std::size_t index = 0; index < node.size(); ++index)
            visit(node[index], path + "[" + std::to_string(index) + "]");
    }
}

// Parsed non-negative integers are stored as unsigned, while the int literals 7 and -7 are stored
// as signed. Comparing types alone would call a parsed 443 and the replacement 7 different kinds;
// 7.5 is a float and still differs.
bool sameKind(const Json &a, const Json &b)
{
    if (a.is_number_integer() && b.is_number_integer())
        return true;
    return a.type() == b.type();
}

} // namespace

class TestServerList : public QObject {
    Q_OBJECT

private slots:
    void serverList_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("two servers in order") << R"({"status":true,"servers":[{"id":4},{"id":2}],"message":"ok"})" << "4,2";
        QTest::newRow("servers absent") << R"({"status":true})" << "";
        QTest::newRow("servers null") << R"({"status":true,"servers":null})" << "";
        QTest::newRow("servers empty") << R"({"status":true,"servers":[]})" << "";
        QTest::newRow("status false") << R"({"status":false,"servers":[{"id":1}]})" << "";
        // At the top level just the boolean true lets the list through; 1 and "true" give an empty
        // list, not an error.
        QTest::newRow("status text true") << R"({"status":"true","servers":[{"id":1}]})" << "";
        QTest::newRow("status 1") << R"({"status":1,"servers":[{"id":1}]})" << "";
        QTest::newRow("status absent") << R"({"servers":[{"id":1}]})" << "";
        QTest::newRow("status false, servers broken") << R"({"status":false,"servers":"x"})" << "";
        QTest::newRow("body null") << "null" << "";
        QTest::newRow("body array") << R"([{"status":true}])" << "error: expected object, got array";
        QTest::newRow("body text") << R"("servers")" << "error: expected object, got string";
        QTest::newRow("servers object") << R"({"status":true,"servers":{"id":1}})" << "error: servers: expected array, got object";
        // One bad element fails the whole list, so the valid id 1 is not in the outcome.
        QTest::newRow("second id is text") << R"({"status":true,"servers":[{"id":1},{"id":"7"}]})"
                                           << "error: servers[1].id: expected integer, got string";
        QTest::newRow("element not an object") << R"({"status":true,"servers":[{"id":1},"x"]})"
                                               << "error: servers[1]: expected object, got string";
        QTest::newRow("status text inside a server") << R"({"status":true,"servers":[{"status":"true"}]})"
                                                     << "error: servers[0].status: expected boolean, got string";
    }

    void serverList()
    {
        QFETCH(QString, body);
        QFETCH(QString, outcome);
        QCOMPARE(listOutcome(parse(body)), outcome);
    }

    void unreadableBodyGivesEmptyList()
    {
        const Json discarded = Json::parse("{not json", nullptr, false);
        QVERIFY(discarded.is_discarded());
        QCOMPARE(listOutcome(discarded), QString());
    }

    void everyMutationFailsAtItsPathOrParses();
    void deepAndLargeInputsEndQuickly();
};

void TestServerList::everyMutationFailsAtItsPathOrParses()
{
    Json body = Json::object();
    body["status"] = true;
    body["servers"] = Json::array({parse(fullServerText)});
    // A reference into body, so each swap is visible to parseServerList(body). status is left out
    // of the walk, since changing it would empty the list and hide errors.
    Json &servers = body["servers"];
    int mutations = 0;
    mutateEach(servers, "servers", [&](const std::string &path, const Json &original, const Json &replacement) {
        ++mutations;
        // The substring match also covers values nested below sub_extra, such as sub_extra.x[0].
        const bool ignored = path.find("sub_extra") != std::string::npos || path.find("updated_at") != std::string::npos;
        const bool port = path.ends_with("residential_ip.port");
        const bool element = path.ends_with(']');
        // Null counts as absent for a named member but not for an array element. For the server id
        // 12, the values null, 7 and -7 must parse, while true, 7.5, "7", {} and [] must fail.
        const bool fits = ignored || (replacement.is_null() && !element) || sameKind(original, replacement)
            || (port && (replacement.is_string() || replacement.is_number_integer()));
        try {
            parseServerList(body);
            if (!fits)
                QFAIL(qPrintable(QString::fromStdString("accepted " + replacement.dump() + " at " + path)));
        } catch (const RecordError &error) {
            if (fits)
                QFAIL(qPrintable(QString::fromStdString("rejected " + replacement.dump() + " at " + path + ": " + error.what())));
            QCOMPARE(QString::fromStdString(error.path()), QString::fromStdString(path));
        }
    });
    // Each visited value adds eight calls, so this needs at least 51 values and catches a walk
    // that stopped early.
    QVERIFY(mutations > 400);
}

void TestServerList::deepAndLargeInputsEndQuickly()
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The nested arrays appear twice: under an unknown member, where they must be skipped, and as
    // the second server, where the error must name their kind.
    const Json deepBody = Json::parse(R"({"status":true,"servers":[{"id":1,"unknown":)" + deep + "}," + deep + "]}");
    QCOMPARE(listOutcome(deepBody), "error: servers[1]: expected object, got array");

    Json many = Json::object();
    many["sub_servers"] = Json::array();
    for (int index = 0; index < 100000; ++index)
        many["sub_servers"].push_back(Json::object({{"id", index}}));
    QCOMPARE(Server::fromJson(many).subServers->size(), 100000u);
    // The bad element is last, so the parser must get through 99999 good ones first and still
    // report the right index.
    many["sub_servers"].back() = 1;
    try {
        Server::fromJson(many);
        QFAIL("a list with a bad last element was accepted");
    } catch (const RecordError &error) {
        QCOMPARE(errorOutcome(error), "error: sub_servers[99999]: expected object, got integer");
    }
}

QTEST_GUILESS_MAIN(TestServerList)
#include "test_server_model_list.moc"
