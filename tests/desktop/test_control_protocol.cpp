// What the control socket accepts and refuses, the client's and
// duvuzero-ctl's command lines, and what duvuzero-ctl prints.
#include "control/control_protocol.h"
#include "ctl_command_line.h"
#include "ctl_output.h"
#include "desktop/command_line.h"

#include <QTest>

using namespace duvuzero;

// Most tests here are tables: a method ending in _data fills the rows, and Qt Test runs the method
// of the same name once for each row. The parsers and printers are called directly, so no socket
// is opened and no client needs to run.
class TestControlProtocol : public QObject {
    Q_OBJECT

private slots:
    // "" in `refusal` marks an accepted line.
    void requestsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("line");
        // The exact refusal text is compared, so rewording a message in the parser means changing
        // its row here.
        QTest::addColumn<QString>("refusal");
        QTest::newRow("status") << QByteArray("{\"command\":\"status\"}") << "";
        QTest::newRow("protocol") << QByteArray("{\"command\":\"protocol\",\"name\":\"vmess\"}") << "";
        QTest::newRow("location") << QByteArray("{\"command\":\"location\",\"id\":42}") << "";
        // "show" is given as false here, so a flag that is present but false must be accepted too.
        QTest::newRow("activate with links")
            << QByteArray("{\"command\":\"activate\",\"show\":false,\"links\":[\"duvuzero://open/a\"]}") << "";
        // The bare word and the array get the same refusal, because a request must be an object
        // and not just valid JSON.
        QTest::newRow("not JSON") << QByteArray("status") << "request is not a JSON object";
        QTest::newRow("an array") << QByteArray("[\"status\"]") << "request is not a JSON object";
        QTest::newRow("no command") << QByteArray("{\"name\":\"vless\"}") << "request names no command";
        // A command of the wrong type is treated like a missing one.
        QTest::newRow("command not text") << QByteArray("{\"command\":7}") << "request names no command";
        QTest::newRow("unknown command") << QByteArray("{\"command\":\"shutdown\"}") << "unknown command";
        // "name" is valid for the protocol command only, so members are checked against the
        // command and not against one common list.
        QTest::newRow("member of another command")
            << QByteArray("{\"command\":\"status\",\"name\":\"vless\"}") << "unknown member in request";
        QTest::newRow("protocol without name") << QByteArray("{\"command\":\"protocol\"}") << "protocol needs a name";
        // A name of 33 characters is refused with the same text as a missing name.
        QTest::newRow("protocol name too long")
            << QByteArray("{\"command\":\"protocol\",\"name\":\"") + QByteArray(33, 'a') + QByteArray("\"}")
            << "protocol needs a name";
        // Text is not converted, even when it holds a whole number.
        QTest::newRow("location id as text")
            << QByteArray("{\"command\":\"location\",\"id\":\"42\"}") << "location needs an integer id";
        // A fraction is refused rather than rounded to 4 or 5.
        QTest::newRow("location id a fraction")
            << QByteArray("{\"command\":\"location\",\"id\":4.5}") << "location needs an integer id";
        QTest::newRow("link of another scheme")
            << QByteArray("{\"command\":\"activate\",\"links\":[\"https://example.org/\"]}")
            << "links must be duvuzero: links";
        QTest::newRow("link not text")
            << QByteArray("{\"command\":\"activate\",\"links\":[5]}") << "links must be duvuzero: links";
        // Nine links, a to i, each fine on its own: it is their number that is refused.
        QTest::newRow("too many links")
            << QByteArray("{\"command\":\"activate\",\"links\":[\"duvuzero://a\",\"duvuzero://b\",\"duvuzero://c\",\"duvuzero://d\",\"duvuzero://e\",\"duvuzero://f\",\"duvuzero://g\",\"duvuzero://h\",\"duvuzero://i\"]}")
            << "links must be a short list";
        QTest::newRow("show not a flag")
            << QByteArray("{\"command\":\"activate\",\"show\":\"yes\"}") << "show must be true or false";
        // The object and four arrays make five levels. The nesting is named in the refusal, not
        // the wrong type of the link inside.
        QTest::newRow("nested deeply")
            << QByteArray("{\"command\":\"activate\",\"links\":[[[[\"duvuzero://a\"]]]]}") << "request nested too deeply";
        // The padding alone fills the limit, so the text around it takes the line over whatever
        // the limit is. "pad" is also an unknown member, yet the length is what must be reported.
        QTest::newRow("too long")
            << QByteArray("{\"command\":\"status\",\"pad\":\"") + QByteArray(controlLimits::maxLineBytes, 'x')
                   + QByteArray("\"}")
            << "request too long";
    }

    void requestsAreChecked()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, refusal);
        const ParsedRequest parsed = parseControlRequest(line);
        QCOMPARE(parsed.error, refusal);
        // A request is present exactly when there is no refusal, so a caller never gets both or
        // neither.
        QCOMPARE(parsed.request.has_value(), refusal.isEmpty());
    }

    // What one side encodes, the other reads back the same.
    void requestsSurviveTheirLine()
    {
        ControlRequest activate;
        activate.command = ControlCommand::activate;
        activate.show = false;
        activate.links = {QStringLiteral("duvuzero://open/x?y=1")};
        ControlRequest location;
        location.command = ControlCommand::location;
        // This is 2^53 + 1. Passed through a double it would come back as 9007199254740992 and the
        // comparison below would fail.
        location.locationId = 9007199254740993; // beyond a double's exact integers
        ControlRequest protocol;
        protocol.command = ControlCommand::protocol;
        protocol.protocolName = QStringLiteral("wireguard");
        for (const ControlRequest &sent : {activate, location, protocol}) {
            const QByteArray line = encodeControlRequest(sent);
            QVERIFY(line.endsWith('\n'));
            // The newline marks the end of a request, so it may appear once only, at the end.
            QCOMPARE(line.count('\n'), 1);
            // The parser is given the line without its newline.
            const ParsedRequest read = parseControlRequest(line.chopped(1));
            // Stops here with the parser's own message if nothing was read, before the request is
            // dereferenced below.
            QVERIFY2(read.request, qPrintable(read.error));
            QCOMPARE(read.request->command, sent.command);
            // All fields are compared for each command, so those a command leaves unset must come
            // back with their defaults.
            QCOMPARE(read.request->show, sent.show);
            QCOMPARE(read.request->links, sent.links);
            QCOMPARE(read.request->locationId, sent.locationId);
            QCOMPARE(read.request->protocolName, sent.protocolName);
        }
        // A newline inside a value cannot end the line early.
        QCOMPARE(encodeReply(refusal(QStringLiteral("two\nlines"))).count('\n'), 1);
    }

    void clientCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QStringList{} << false << QStringList{} << "";
        QTest::newRow("hidden") << QStringList{"--hidden"} << true << QStringList{} << "";
        QTest::newRow("a link") << QStringList{"duvuzero://servers/12"} << false << QStringList{"duvuzero://servers/12"}
                                << "";
        // Neither "-platform" nor its value "offscreen" may be reported as unknown, and the option
        // after them must still be read.
        QTest::newRow("Qt's options pass") << QStringList{"-platform", "offscreen", "--hidden"} << true
                                           << QStringList{} << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << false << QStringList{}
                                        << "unknown option --bogus";
        // A plain path is neither an option nor a duvuzero: link, so it is refused by name.
        QTest::newRow("other argument") << QStringList{"/etc/passwd"} << false << QStringList{}
                                        << "unexpected argument /etc/passwd";
        // The scheme is right but the spaces make the link unusable.
        QTest::newRow("broken link") << QStringList{"duvuzero:// bad link"} << false << QStringList{}
                                     << "not a usable duvuzero: link";
        // The link has 3013 characters: 13 of prefix and 3000 of padding.
        QTest::newRow("link too long") << QStringList{"duvuzero://x/" + QString(3000, 'a')} << false
                                       << QStringList{} << "not a usable duvuzero: link";
    }

    void clientCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, hidden);
        QFETCH(QStringList, links);
        QFETCH(QString, error);
        // The parser expects the program name as the first argument, as in a real start.
        const CommandLine line = parseCommandLine(QStringList{"duvuzero"} + arguments);
        QCOMPARE(line.error, error);
        // After an error the other results are not checked, so "hidden" and "links" in the error
        // rows are only fillers.
        if (error.isEmpty()) {
            QCOMPARE(line.hidden, hidden);
            QCOMPARE(line.links, links);
        }
        QVERIFY(parseCommandLine({"duvuzero", "--version"}).version);
        QVERIFY(parseCommandLine({"duvuzero", "--help"}).help);
    }

    void ctlCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("request"); // the line sent; empty for a usage error
        QTest::addColumn<bool>("json");
        QTest::newRow("status") << QStringList{"status"} << QByteArray("{\"command\":\"status\"}") << false;
        // "--json" changes only how the answer is printed, so the request sent is the same as for
        // a plain status.
        QTest::newRow("status as JSON") << QStringList{"status", "--json"} << QByteArray("{\"command\":\"status\"}")
                                        << true;
        QTest::newRow("connect") << QStringList{"connect"} << QByteArray("{\"command\":\"connect\"}") << false;
        // Here "--json" comes before the command; the row above has it after, and both places must
        // work.
        QTest::newRow("protocol") << QStringList{"--json", "protocol", "openvpn"}
                                  << QByteArray("{\"command\":\"protocol\",\"name\":\"openvpn\"}") << true;
        // The leading minus belongs to the number: "-7" must be read as an id and not as an
        // unknown option.
        QTest::newRow("location") << QStringList{"location", "-7"} << QByteArray("{\"command\":\"location\",\"id\":-7}")
                                  << false;
        QTest::newRow("no command") << QStringList{} << QByteArray() << false;
        QTest::newRow("unknown command") << QStringList{"reboot"} << QByteArray() << false;
        QTest::newRow("protocol without name") << QStringList{"protocol"} << QByteArray() << false;
        // A command that takes no argument refuses one instead of ignoring it.
        QTest::newRow("status with argument") << QStringList{"status", "now"} << QByteArray() << false;
        QTest::newRow("location not a number") << QStringList{"location", "berlin"} << QByteArray() << false;
        QTest::newRow("unknown option") << QStringList{"status", "--yaml"} << QByteArray() << false;
    }

    void ctlCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, request);
        QFETCH(bool, json);
        const CtlCommandLine line = parseCtlCommandLine(QStringList{"duvuzero-ctl"} + arguments);
        if (request.isEmpty()) {
            QVERIFY(!line.request);
            // A usage error must come with some message, but its wording is left open, unlike the
            // refusals above.
            QVERIFY(!line.error.isEmpty());
            return;
        }
        QVERIFY2(line.request, qPrintable(line.error));
        // Comparing the encoded bytes also fixes the order of the members and the closing newline.
        QCOMPARE(encodeControlRequest(*line.request), request + '\n');
        QCOMPARE(line.json, json);
    }

    void ctlPrintsTheAnswer()
    {
        Json status = okReply();
        status["state"] = "connected";
        status["protocol"] = "vless";
        status["location"] = "Germany, Frankfurt";
        status["location_id"] = 34;
        status["connected_since"] = "2026-03-09T13:05:07.250123Z";
        // The status members are expected in the order they were set above, on one line with a
        // newline at its end, and with nothing else from the reply.
        QCOMPARE(ctlJsonText(status),
                 QStringLiteral("{\"state\":\"connected\",\"protocol\":\"vless\",\"location\":\"Germany, Frankfurt\","
                                "\"location_id\":34,\"connected_since\":\"2026-03-09T13:05:07.250123Z\"}"
                                "\n"));
        // With true the members are listed one per line, and names such as location_id are printed
        // with a space.
        QCOMPARE(ctlPlainText(status, true),
                 QStringLiteral("state: connected\nprotocol: vless\nlocation: Germany, Frankfurt\nlocation id: 34\n"
                                "connected since: 2026-03-09T13:05:07.250123Z\n"));
        // With false a successful answer is just "ok", without any members.
        QCOMPARE(ctlPlainText(okReply(), false), QStringLiteral("ok\n"));
        // A refusal carries its reason into the printed line.
        QCOMPARE(ctlPlainText(refusal(QStringLiteral("unknown protocol")), false),
                 QStringLiteral("refused: unknown protocol\n"));
    }
};

// Nothing here needs a window, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestControlProtocol)
#include "test_control_protocol.moc"
