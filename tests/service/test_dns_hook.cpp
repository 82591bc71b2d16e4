// The DNS hook openvpn runs as --up/--down script: what it takes from
// openvpn's environment (only DNS settings that parse, whatever a server
// pushes), the record it writes, the service's reading of a record (which
// trusts nothing in it), and the built hook run as openvpn runs it.
#include "dns_options.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace dnshook;

namespace {

using Environment = std::map<std::string, std::string>;

// One row of the environment table. The lookup given to the parser sees only the variables in
// `environment`, so a variable not listed there counts as unset. `ignored` is checked only when
// `expected` holds a value, because environments() returns early on a refusal.
struct EnvironmentCase {
    const char *name;
    Environment environment;
    // Empty when the environment is refused as a whole.
    std::optional<DnsOptions> expected;
    // Kinds left out because their value does not parse.
    std::vector<std::string> ignored = {};
};

// Numbers the options from 1 without a gap, as openvpn does: the first element becomes
// foreign_option_1, the second foreign_option_2. A row that needs a gap or another script type has
// to spell out its Environment by hand.
Environment up(std::vector<std::string> foreignOptions)
{
    Environment environment{{"script_type", "up"}, {"dev", "duvuzero-ovpn"}};
    for (size_t i = 0; i < foreignOptions.size(); ++i)
        environment["foreign_option_" + std::to_string(i + 1)] = foreignOptions[i];
    return environment;
}

// Fills DnsOptions by position. The three lists have the same type, so a change in the order of
// its members would still compile here and mix them up.
DnsOptions upOptions(std::vector<std::string> servers, std::vector<std::string> domains = {},
                     std::vector<std::string> searchDomains = {})
{
    return DnsOptions{"up", "duvuzero-ovpn", std::move(servers), std::move(domains), std::move(searchDomains)};
}

std::vector<std::string> manyServers()
{
    std::vector<std::string> options;
    for (int i = 1; i <= 20; ++i)
        options.push_back("dhcp-option DNS 10.0.0." + std::to_string(i));
    return options;
}

// The expected side of manyServers(): the same addresses without the option words, cut after
// `count`. With maxEntries as the count, the row demands that the earliest resolvers are kept, in
// their order, and the later ones dropped.
std::vector<std::string> firstServers(size_t count)
{
    std::vector<std::string> servers;
    for (size_t i = 1; i <= count; ++i)
        servers.push_back("10.0.0." + std::to_string(i));
    return servers;
}

// The last list of a row names the refused kinds in the order of the options, repeats included:
// the garbage row pushes eleven options, ten are refused, and ten kinds are listed. Repeated
// resolvers, those over the limit and options of other kinds are dropped without being listed, so
// those rows leave the list empty. The label of 64 letters is one longer than DNS allows, and the
// device name duvuzero-ovpn-long has 18 characters where Linux takes at most 15.
const std::vector<EnvironmentCase> environmentCases = {
    {"one resolver", up({"dhcp-option DNS 10.8.0.1"}), upOptions({"10.8.0.1"})},
    {"IPv4 and IPv6 resolvers in openvpn's order",
     up({"dhcp-option DNS6 fd00::53", "dhcp-option DNS 10.8.0.1", "dhcp-option DNS 2001:db8::1"}),
     upOptions({"fd00::53", "10.8.0.1", "2001:db8::1"})},
    {"domains of both kinds",
     up({"dhcp-option DNS 10.8.0.1", "dhcp-option DOMAIN corp.example", "dhcp-option DOMAIN-SEARCH a.example.",
         "dhcp-option DOMAIN-SEARCH b"}),
     upOptions({"10.8.0.1"}, {"corp.example"}, {"a.example.", "b"})},
    {"other options pass silently",
     up({"dhcp-option WINS 10.8.0.9", "dhcp-option NTP 10.8.0.8", "route-gateway 10.8.0.1", "dhcp-option DNS 10.8.0.1"}),
     upOptions({"10.8.0.1"})},
    {"a repeated resolver is kept once", up({"dhcp-option DNS 10.8.0.1", "dhcp-option DNS 10.8.0.1"}),
     upOptions({"10.8.0.1"})},
    {"at most sixteen of a kind", up(manyServers()), upOptions(firstServers(maxEntries))},
    {"numbering ends at the first gap",
     Environment{{"script_type", "up"}, {"dev", "duvuzero-ovpn"}, {"foreign_option_1", "dhcp-option DNS 10.8.0.1"},
                 {"foreign_option_3", "dhcp-option DNS 10.8.0.3"}},
     upOptions({"10.8.0.1"})},
    {"garbage values are left out",
     up({"dhcp-option DNS 10.8.0.256", "dhcp-option DNS six", "dhcp-option DNS6 fe80::1%eth0", "dhcp-option DNS 010.8.0.1",
         "dhcp-option DNS 10.8.0.0/24", "dhcp-option DNS", "dhcp-option DOMAIN -corp.example",
         "dhcp-option DOMAIN corp..example", "dhcp-option DOMAIN-SEARCH " + std::string(64, 'a') + ".example",
         "dhcp-option DOMAIN " + std::string(254, 'a'), "dhcp-option DNS 10.8.0.1"}),
     upOptions({"10.8.0.1"}),
     {"DNS", "DNS", "DNS6", "DNS", "DNS", "DNS", "DOMAIN", "DOMAIN", "DOMAIN-SEARCH", "DOMAIN"}},
    {"injected lines and words are left out",
     up({"dhcp-option DOMAIN corp.example\nnameserver 203.0.113.66", "dhcp-option DOMAIN corp.example nameserver",
         "dhcp-option DNS 10.8.0.1\nsearch evil.example", "dhcp-option DOMAIN-SEARCH a.example;rm",
         "dhcp-option DOMAIN $(reboot)", "dhcp-option DOMAIN \"quoted.example\"", "dhcp-option DNS 10.8.0.2 "}),
     upOptions({}), {"DOMAIN", "DOMAIN", "DNS", "DOMAIN-SEARCH", "DOMAIN", "DOMAIN", "DNS"}},
    {"going down carries no settings",
     Environment{{"script_type", "down"}, {"dev", "duvuzero-ovpn"}, {"foreign_option_1", "dhcp-option DNS 10.8.0.1"}},
     DnsOptions{"down", "duvuzero-ovpn", {}, {}, {}}},
    {"no script type", Environment{{"dev", "duvuzero-ovpn"}}, std::nullopt},
    {"another script type", Environment{{"script_type", "route-up"}, {"dev", "duvuzero-ovpn"}}, std::nullopt},
    {"no device", Environment{{"script_type", "up"}}, std::nullopt},
    {"a device name that is a path", Environment{{"script_type", "up"}, {"dev", "../../etc"}}, std::nullopt},
    {"a device name too long", Environment{{"script_type", "up"}, {"dev", "duvuzero-ovpn-long"}}, std::nullopt},
};

// One record as the service would read it. `accepted` decides two things in records(): whether
// options come back, and whether the error text stays empty.
struct RecordCase {
    const char *name;
    std::string record;
    bool accepted;
};

const std::vector<RecordCase> recordCases = {
    {"as the hook writes it going up",
     R"({"event":"up","device":"tun0","dns":["10.8.0.1","fd00::1"],"domains":["corp.example"],"search_domains":[]})", true},
    {"as the hook writes it going down", R"({"event":"down","device":"tun0"})", true},
    {"not JSON", "nameserver 10.8.0.1\n", false},
    {"a list, not an object", R"(["up"])", false},
    {"an unknown event", R"({"event":"sideways","device":"tun0"})", false},
    {"a member too many",
     R"({"event":"up","device":"tun0","dns":[],"domains":[],"search_domains":[],"options":["rotate"]})", false},
    {"a member missing", R"({"event":"up","device":"tun0","dns":["10.8.0.1"],"domains":[]})", false},
    {"an address that does not parse",
     R"({"event":"up","device":"tun0","dns":["10.8.0.1\nsearch evil"],"domains":[],"search_domains":[]})", false},
    {"an address with a NUL after it",
     R"({"event":"up","device":"tun0","dns":["10.8.0.1\u0000x"],"domains":[],"search_domains":[]})", false},
    {"a domain with a line break",
     R"({"event":"up","device":"tun0","dns":[],"domains":["a.example\nnameserver 1.2.3.4"],"search_domains":[]})", false},
    {"a number where a name belongs",
     R"({"event":"up","device":"tun0","dns":[17],"domains":[],"search_domains":[]})", false},
    {"a device that is a path", R"({"event":"down","device":"../etc"})", false},
    {"nested deeper than a list",
     R"({"event":"up","device":"tun0","dns":[["10.8.0.1"]],"domains":[],"search_domains":[]})", false},
    {"nested very deep", std::string(100000, '['), false},
};

} // namespace

// The table tests and the size test call the parsing functions in this process; the hook tests
// start the built program at DNS_HOOK_PATH and judge it by its exit code, its error output and the
// files it leaves. Qt Test runs each _data slot before the slot of the same name, once per row it
// adds.
class TestDnsHook : public QObject {
    Q_OBJECT

private slots:
    void environments_data()
    {
        // The row carries a position in environmentCases, not the case itself, which therefore
        // needs no support from Qt's meta types. The name of the case becomes the row's tag in the
        // test output.
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < environmentCases.size(); ++i)
            QTest::newRow(environmentCases[i].name) << static_cast<int>(i);
    }

    // Whatever openvpn's environment holds, only addresses and domain names
    // that parse come through, and a refused value is named by its kind only.
    void environments()
    {
        QFETCH(int, index);
        const EnvironmentCase &test = environmentCases.at(static_cast<size_t>(index));
        std::vector<std::string> ignored;
        std::string error;
        // The lambda takes the place of getenv: null for an unset variable, otherwise a pointer
        // into the table's own string, which outlives the call. The test's real environment plays
        // no part.
        const auto options = optionsFromEnvironment(
            [&](const char *name) {
                const auto found = test.environment.find(name);
                return found == test.environment.end() ? nullptr : found->second.c_str();
            },
            ignored, error);
        // Compared first, because the lines below dereference both optionals. A refusal must also
        // come with a reason, and the row ends there.
        QCOMPARE(options.has_value(), test.expected.has_value());
        if (!options) {
            QVERIFY(!error.empty());
            return;
        }
        // The lists are compared one by one so that a failure shows which of them differs; the
        // whole comparison after them also covers the event and the device.
        QCOMPARE(options->servers, test.expected->servers);
        QCOMPARE(options->domains, test.expected->domains);
        QCOMPARE(options->searchDomains, test.expected->searchDomains);
        QVERIFY(*options == *test.expected);
        QCOMPARE(ignored, test.ignored);
        // The record carries exactly this back to the service.
        std::string readError;
        // The round trip runs for every accepted row, including the down row and the one whose
        // settings were all refused, so a record with three empty lists has to be readable too.
        const auto readBack = fromRecord(toRecord(*options), readError);
        QVERIFY2(readBack.has_value(), readError.c_str());
        QVERIFY(*readBack == *options);
    }

    void records_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < recordCases.size(); ++i)
            QTest::newRow(recordCases[i].name) << static_cast<int>(i);
    }

    // The service reads only records the hook could have written: the
    // tunnel user may have written anything else in their place.
    void records()
    {
        QFETCH(int, index);
        const RecordCase &test = recordCases.at(static_cast<size_t>(index));
        std::string error;
        const auto options = fromRecord(test.record, error);
        QCOMPARE(options.has_value(), test.accepted);
        QCOMPARE(error.empty(), test.accepted);
    }

    // The padding is white space before the closing brace, so the JSON stays valid and only its
    // length is wrong: 31 bytes, the padding and the brace make maxRecordBytes + 32. The same
    // record without padding must pass, which shows that the size alone caused the refusal.
    void oversizedRecordIsRefused()
    {
        std::string error;
        const std::string padded = R"({"event":"down","device":"tun0")" + std::string(maxRecordBytes, ' ') + "}";
        QVERIFY(!fromRecord(padded, error));
        QVERIFY(fromRecord(R"({"event":"down","device":"tun0"})", error));
    }

    // The built hook as openvpn runs it: arguments after the record's path,
    // the settings in its environment, its working folder the tunnel's.
    void hookWritesItsRecord()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Starts empty instead of as a copy of the test's own environment, so no script_type or
        // foreign option from outside can reach the hook.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("script_type"), QStringLiteral("up"));
        environment.insert(QStringLiteral("dev"), QStringLiteral("duvuzero-ovpn"));
        environment.insert(QStringLiteral("foreign_option_1"), QStringLiteral("dhcp-option DNS 10.8.0.1"));
        environment.insert(QStringLiteral("foreign_option_2"),
                           QStringLiteral("dhcp-option DOMAIN evil.example\nnameserver 1.1.1.1"));
        environment.insert(QStringLiteral("foreign_option_3"), QStringLiteral("dhcp-option DOMAIN corp.example"));
        QProcess hook;
        hook.setProcessEnvironment(environment);
        hook.setWorkingDirectory(folder.path());
        // The record's path is relative, so it lands in the working folder set above. The later
        // arguments are those openvpn appends to an --up script by itself; the hook has to
        // tolerate them.
        hook.start(QStringLiteral(DNS_HOOK_PATH),
                   {QStringLiteral("dns.json"), QStringLiteral("duvuzero-ovpn"), QStringLiteral("1500"),
                    QStringLiteral("0"), QStringLiteral("10.8.0.2"), QStringLiteral("255.255.255.0"),
                    QStringLiteral("init")});
        // Also false when the program could not be started, so it comes before the exit status and
        // code, which mean nothing until the hook has run.
        QVERIFY(hook.waitForFinished(10000));
        QCOMPARE(hook.exitStatus(), QProcess::NormalExit);
        QCOMPARE(hook.exitCode(), 0);
        // The refused value is not repeated, only its kind.
        const QByteArray said = hook.readAllStandardError();
        QVERIFY2(said.contains("left out a dhcp-option DOMAIN whose value does not parse"), said.constData());
        QVERIFY(!said.contains("1.1.1.1"));
        QVERIFY(!said.contains("evil"));

        QFile record(folder.filePath(QStringLiteral("dns.json")));
        QVERIFY(record.open(QIODevice::ReadOnly));
        std::string error;
        const auto options = fromRecord(record.readAll().toStdString(), error);
        QVERIFY2(options.has_value(), error.c_str());
        // The refused second option does not end the numbering as a missing one would:
        // corp.example from foreign_option_3 still arrives.
        QVERIFY(*options == upOptions({"10.8.0.1"}, {"corp.example"}));
        // Owner-only, and nothing half-written left beside it.
        QCOMPARE(record.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("dns.json")});

        // Going down replaces the record.
        environment.insert(QStringLiteral("script_type"), QStringLiteral("down"));
        // QProcess keeps its own copy of the environment, so the changed script_type has to be
        // handed over again. The working folder set earlier still applies.
        hook.setProcessEnvironment(environment);
        hook.start(QStringLiteral(DNS_HOOK_PATH), {QStringLiteral("dns.json")});
        QVERIFY(hook.waitForFinished(10000));
        QCOMPARE(hook.exitCode(), 0);
        // A QFile that is already open cannot be opened again. Closing it and opening it by name
        // reads whatever the second run left at that path.
        record.close();
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(fromRecord(record.readAll().toStdString(), error)->event, std::string("down"));
    }

    // Without a record openvpn must not go on: the hook fails, and openvpn
    // stops when its --up script fails.
    void hookFailsWithoutARecord_data()
    {
        // An empty string in a row means absent: the test then leaves script_type unset, or starts
        // the hook with no argument at all.
        QTest::addColumn<QString>("scriptType");
        QTest::addColumn<QString>("recordPath");
        QTest::newRow("no script type") << QString() << QStringLiteral("dns.json");
        QTest::newRow("no record path") << QStringLiteral("up") << QString();
        QTest::newRow("a folder that does not exist") << QStringLiteral("up") << QStringLiteral("missing/dns.json");
    }

    void hookFailsWithoutARecord()
    {
        QFETCH(QString, scriptType);
        QFETCH(QString, recordPath);
        QTemporaryDir folder;
        QProcessEnvironment environment;
        if (!scriptType.isEmpty())
            environment.insert(QStringLiteral("script_type"), scriptType);
        environment.insert(QStringLiteral("dev"), QStringLiteral("duvuzero-ovpn"));
        QProcess hook;
        hook.setProcessEnvironment(environment);
        hook.setWorkingDirectory(folder.path());
        hook.start(QStringLiteral(DNS_HOOK_PATH), recordPath.isEmpty() ? QStringList() : QStringList{recordPath});
        QVERIFY(hook.waitForFinished(10000));
        // Checked apart from the code, because a crash would leave no record either; the hook has
        // to end by itself with 1.
        QCOMPARE(hook.exitStatus(), QProcess::NormalExit);
        QCOMPARE(hook.exitCode(), 1);
        // Lists folders as well as files, so the hook may neither leave a partial record nor
        // create the folder "missing" to make its path work.
        QVERIFY(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
};

// Runs the tests under a QCoreApplication, which QProcess can work with and which needs no
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestDnsHook)
#include "test_dns_hook.moc"
