// The helper's command lines and answers: the system check, refused
// profiles, and status and disconnect with nothing running. Each case runs
// the built helper with its own runtime folder.
#include "helper_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

// Gives one case its own temporary folder and its own copy of the environment. Both end with the
// object, and the folder's content is removed with it, so cases share no state and can run in any
// order.
struct World {
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    // Names the runtime folder without creating it; the path does not exist until the helper or
    // the case makes it, as runtimeFolder() does.
    World() { environment.insert(QStringLiteral("QIMOVPN_RUNTIME_DIR"), runtimeDir()); }

    QString runtimeDir() const { return folder.filePath(QStringLiteral("run")); }
    // Returns the full path, or an empty string when the file cannot be opened. An existing file
    // of that name is overwritten. The QFile closes on return, so the bytes are on disk before a
    // helper started afterwards reads them.
    QString write(const QString &name, const QByteArray &text) const
    {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(text);
        return file.fileName();
    }
    // A real TUN device and openvpn are replaced by paths that do not exist.
    void without(const QString &what)
    {
        // No case writes a file of this name, so the path cannot exist. An empty `what` matches
        // neither branch and leaves the environment as it was, which the rows with "" in their
        // first column rely on.
        const QString missing = folder.filePath(QStringLiteral("missing"));
        if (what == QLatin1String("openvpn"))
            environment.insert(QStringLiteral("QIMOVPN_OPENVPN"), missing);
        else if (what == QLatin1String("tun"))
            environment.insert(QStringLiteral("QIMOVPN_TUN_DEVICE"), missing);
    }
};

} // namespace

// Qt Test runs each private slot as a case; a slot ending in _data fills the table first, and its
// partner then runs once per row.
class TestOvpnHelper : public QObject {
    Q_OBJECT

private slots:
    void commandLines_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");  // member=value pairs, "|" between

        // With a part missing, "check" still exits 0 with success=true, because reporting the gap
        // is its job. "connect" with the same part missing exits 1.
        const QStringList check{"check", "--json"};
        QTest::newRow("check, openvpn missing")
            << "openvpn" << check << 0 << "success=true|openvpn_found=false|message=OpenVPN was not found";
        QTest::newRow("check, no TUN device")
            << "tun" << check << 0 << "success=true|drivers_installed=false|message=The TUN device is not available";
        // "pid=null" expects a JSON null, while "ip_address=" expects a member that is there and
        // holds an empty string.
        QTest::newRow("status, nothing running")
            << "" << QStringList{"status", "--json"} << 0
            << "success=true|connected=false|process_running=false|pid=null|adapter_status=Down|ip_address=";
        QTest::newRow("disconnect, nothing running")
            << "" << QStringList{"disconnect", "--json"} << 0 << "success=true|message=No tunnel was running";
        // PROFILE is a placeholder: the rows are built before a World exists, so commandLines()
        // puts the real path in later.
        QTest::newRow("connect, openvpn missing")
            << "openvpn" << QStringList{"connect", "--json", "-c", "PROFILE"} << 1
            << "success=false|message=OpenVPN was not found";
        QTest::newRow("connect, no TUN device")
            << "tun" << QStringList{"connect", "--json", "-c", "PROFILE"} << 1
            << "success=false|message=The TUN device is not available";
        // PROFILE in this message stays as it is, since only the arguments are rewritten, not the
        // expected text.
        QTest::newRow("connect without a profile")
            << "" << QStringList{"connect", "--json"} << 1 << "success=false|message=connect needs a profile: -c PROFILE";
        // The replacement is case-sensitive, so "profile" in this path is left alone and the
        // helper gets the path as written.
        QTest::newRow("connect, profile unreadable")
            << "" << QStringList{"connect", "--json", "-c", "/nonexistent/profile.ovpn"} << 1
            << "success=false|message=The profile cannot be read";
        QTest::newRow("unknown command")
            << "" << QStringList{"reboot", "--json"} << 1
            << "success=false|message=Unknown command; use check, install, connect, disconnect or status";
        QTest::newRow("status with an option")
            << "" << QStringList{"status", "--json", "--verbose"} << 1 << "success=false|message=status takes no options";
    }

    // Runs one row: builds the World, takes away the named part, fills in the profile path, then
    // compares only the members that the row lists. Further members in the answer do not matter.
    void commandLines()
    {
        QFETCH(QString, missing);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        World world;
        world.without(missing);
        // Nothing in this profile is refused, so in the rows that use it the message comes from
        // the missing part.
        const QString profile = world.write(QStringLiteral("p.ovpn"), "client\nremote 192.0.2.1 1194\n");
        arguments.replaceInStrings(QStringLiteral("PROFILE"), profile);

        const HelperAnswer answer = runQimOvpn(arguments, world.environment);
        QCOMPARE(answer.exitCode, exitCode);
        QVERIFY2(answer.json.is_object(), answer.output.constData());
        for (const QString &pair : expected.split(QLatin1Char('|'))) {
            // Cuts at the first "=" only. "pid=null" gives the key "pid" and the value "null";
            // "ip_address=" gives an empty value. A value may itself hold "=", but not "|", which
            // would split the pair.
            const QString key = pair.section(QLatin1Char('='), 0, 0);
            const QString want = pair.section(QLatin1Char('='), 1);
            const auto found = answer.json.find(key.toStdString());
            // An absent member fails here under its own name, so it cannot pass for an empty
            // value.
            QVERIFY2(found != answer.json.end(), qPrintable(key));
            // dump() would put quotes around a string, so strings are taken directly; other values
            // compare by their JSON text, such as true, false or null.
            const QString got = found->is_string() ? text(*found) : toQString(found->dump());
            QCOMPARE(got, want);
        }
    }

    void refusedProfiles_data()
    {
        // The column type must match what the rows stream in. A bare literal is stored as a
        // QString, so each profile has to be a QByteArray expression.
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("message");

        // Acceptable as it stands, so what a row adds is what gets refused. The closing line feed
        // makes the added text start on its own line.
        const QByteArray head = "client\ndev tun\nremote 192.0.2.1 1194\n";
        // Blank lines and comments do not count as content.
        QTest::newRow("empty") << QByteArray("\n# nothing here\n") << "The profile is empty";
        // The directive's name ends at the first white space, so the message shows the first word
        // and leaves out the value after it.
        QTest::newRow("not a profile") << QByteArray("{\"config\": \"secret-value\"}\n")
                                       << "The profile holds a directive that is not allowed: {\"config\":";
        QTest::newRow("no remote") << QByteArray("client\ndev tun\n")
                                   << "The profile is not an OpenVPN client profile: it names no remote";
        QTest::newRow("up script") << head + "up /bin/secret-value\n"
                                   << "The profile holds a directive that is not allowed: up";
        // The leading dashes are dropped before the name is looked up and reported: "--route-up"
        // becomes "route-up".
        QTest::newRow("dashed form") << head + "--route-up /bin/secret-value\n"
                                     << "The profile holds a directive that is not allowed: route-up";
        QTest::newRow("plugin") << head + "plugin /lib/secret-value.so\n"
                                << "The profile holds a directive that is not allowed: plugin";
        QTest::newRow("script security") << head + "script-security 3\n"
                                         << "The profile holds a directive that is not allowed: script-security";
        QTest::newRow("log file") << head + "log /tmp/secret-value\n"
                                  << "The profile holds a directive that is not allowed: log";
        QTest::newRow("ca from a file") << head + "ca /etc/secret-value\n"
                                        << "The profile names a file for ca; only inline keys are allowed";
        // The directive itself is allowed; its file argument is not. The bare form in the last row
        // gets a different message.
        QTest::newRow("password file") << head + "auth-user-pass /etc/secret-value\n"
                                       << "The profile names a file for auth-user-pass; credentials come from the client";
        // Lines inside a connection block are checked as directives, unlike the text inside a key
        // block such as ca.
        QTest::newRow("script in a connection block")
            << head + "<connection>\nremote 192.0.2.2\nup /bin/secret-value\n</connection>\n"
            << "The profile holds a directive that is not allowed: up";
        // The message may name the open tag but not the text under it, which could be key
        // material.
        QTest::newRow("open block") << head + "<ca>\nsecret-value\n"
                                    << "The profile leaves a block open: ca";
        // openvpn ends a block at a line that starts with its closing tag
        // after any white space; what follows is read as directives.
        QTest::newRow("block ended by a longer line")
            << head + "<ca>\nAAAA\n</ca> trailing\nup /bin/secret-value\n</ca>\n"
            << "The profile holds a directive that is not allowed: up";
        // The first added line holds only form feeds and must pass as blank. The second puts a
        // vertical tab, a tab, a form feed and a space before "up", and all of them must be
        // skipped for the name to come out as "up".
        QTest::newRow("form feeds, then a script")
            << head + "\f\f\f\n\v\t\f up /bin/secret-value\n"
            << "The profile holds a directive that is not allowed: up";
        // 2 + 253 makes 255 characters before the line feed. The line is a comment, so this also
        // shows that length is checked on lines that are otherwise ignored.
        QTest::newRow("line longer than openvpn reads")
            << head + "# " + QByteArray(253, 'a') + "\n"
            << "The profile has a line longer than openvpn reads";
        // The second closing tag matters: a reader that missed the one after the vertical tab
        // would find a complete block there, take "up" for key text and accept the profile.
        QTest::newRow("block ended after a vertical tab")
            << head + "<ca>\nAAAA\n\v</ca>\nup /bin/secret-value\n</ca>\n"
            << "The profile holds a directive that is not allowed: up";
        // The profile is fine in itself; it is refused because refusedProfiles() passes no -u.
        QTest::newRow("credentials without a user") << head + "auth-user-pass\n"
                                                    << "The profile asks for a user name and password, and no user "
                                                       "name was given";
    }

    // Refused before openvpn starts, naming the directive and never its value.
    void refusedProfiles()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, message);
        World world;
        const QString path = world.write(QStringLiteral("p.ovpn"), profile);

        // Nothing replaces openvpn or the TUN device here and no row is skipped, so on a machine
        // without them the profile's message must still come before the one about the missing
        // part.
        const HelperAnswer answer = runQimOvpn({"connect", "--json", "-c", path}, world.environment);
        QCOMPARE(answer.exitCode, 1);
        // value() falls back to a null Json, which is not equal to false, so an answer without the
        // member fails too.
        QVERIFY(answer.json.value("success", Json()) == Json(false));
        QCOMPARE(text(answer.json.value("message", Json())), message);
        // Searches the whole output, so a value leaking through any other member is caught as
        // well.
        QVERIFY(!answer.output.contains("secret-value"));
        // The case's own file is p.ovpn, outside the runtime folder, so a profile.ovpn here could
        // only be a copy the helper made.
        QVERIFY(!QFile::exists(world.runtimeDir() + QStringLiteral("/profile.ovpn")));
    }

    // An accepted profile with an "up" script that would leave a file: the
    // profile is refused and nothing runs.
    void upScriptNeverRuns()
    {
        World world;
        const QString marker = world.folder.filePath(QStringLiteral("up-ran"));
        // $0 is the path the script is run by, so a run would leave up.sh.ran beside it.
        const QString script = world.write(QStringLiteral("up.sh"), "#!/bin/sh\ntouch \"$0.ran\"\n");
        // Without the execute bit the script could not run at all, and the absence of its file
        // would prove nothing.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Level 2 is what lets openvpn call user scripts, so if this profile were handed over,
        // nothing in it would hold the script back.
        const QByteArray profile = "client\ndev tun\nremote 192.0.2.1 1194\nscript-security 2\nup " + script.toUtf8()
            + "\n";
        const QString path = world.write(QStringLiteral("p.ovpn"), profile);

        const HelperAnswer answer = runQimOvpn({"connect", "--json", "-c", path}, world.environment);
        QCOMPARE(answer.exitCode, 1);
        QVERIFY(answer.json.value("success", Json()) == Json(false));
        QVERIFY(!QFile::exists(script + QStringLiteral(".ran")));
        QVERIFY(!QFile::exists(marker));
    }

    // openvpn stops during start-up: the answer carries its own reason, the
    // line that says why, without time stamp or anything that looks like a key.
    // A stand-in that prints what openvpn would and exits plays openvpn.
    void stopReasons_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("message");

        const QString stopped = QStringLiteral("openvpn stopped during start-up: ");
        // The reason stands between a note and a usage hint, so taking simply the first or the
        // last line would give the wrong one.
        QTest::newRow("options error")
            << QByteArray("2026-12-15 21:33:03 Note: --cipher is not set.\n"
                          "Options error: You must define CA file (--ca) or CA path (--capath)\n"
                          "Use --help for more information.\n")
            << stopped + "Options error: You must define CA file (--ca) or CA path (--capath)";
        // The ERROR line wins over the fatal line after it, and both the time stamp and the
        // carriage return are gone from the answer.
        QTest::newRow("fatal error")
            << QByteArray("2026-12-15 21:40:00 OpenVPN 2.6.14 x86_64-pc-linux-gnu\r\n"
                          "2026-12-15 21:40:00 ERROR: Cannot ioctl TUNSETIFF qimovpn0: Operation not permitted\r\n"
                          "2026-12-15 21:40:00 Exiting due to fatal error\r\n")
            << stopped + "ERROR: Cannot ioctl TUNSETIFF qimovpn0: Operation not permitted";
        // With no better line to quote, the fatal line itself becomes the reason.
        QTest::newRow("only the fatal line")
            << QByteArray("2026-12-15 21:40:00 Exiting due to fatal error\n") << stopped + "Exiting due to fatal error";
        // The long run of characters is replaced by [...], while the position before it stays, so
        // the faulty line can still be found.
        QTest::newRow("key material echoed")
            << QByteArray("Options error: Unrecognized option in [inline]:2: MIIBkTCB+wIJAKHHIG6u0nKJMA0GCSqGSIb3DQEBCwUA\n")
            << stopped + "Options error: Unrecognized option in [inline]:2: [...]";
        // A version banner gives no reason, so the answer points to the log instead.
        QTest::newRow("nothing said")
            << QByteArray("2026-12-15 21:40:00 OpenVPN 2.6.14\n")
            << "openvpn stopped during start-up; see its log in the runtime folder";
    }

    void stopReasons()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, message);
        if (::access("/dev/net/tun", R_OK | W_OK) != 0)
            QSKIP("needs a usable /dev/net/tun: connect checks it before starting openvpn");
        World world;
        // $0.out resolves to openvpn.out next to the script, the file written below; the two names
        // must change together. Exit code 1 ends the start-up after the text is printed.
        const QString standIn = world.write(QStringLiteral("openvpn"), "#!/bin/sh\ncat \"$0.out\"\nexit 1\n");
        QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        world.write(QStringLiteral("openvpn.out"), output);
        world.environment.insert(QStringLiteral("QIMOVPN_OPENVPN"), standIn);
        const QString path = world.write(QStringLiteral("p.ovpn"), "client\nremote 192.0.2.1\n");

        const HelperAnswer answer = runQimOvpn({"connect", "--json", "-c", path}, world.environment);
        QCOMPARE(answer.exitCode, 1);
        QCOMPARE(text(answer.json.value("message", Json())), message);
        QVERIFY(!answer.output.contains("MIIBkTCB"));
    }

    // The real openvpn with a profile that has no CA stops at its option
    // check; its own words reach the answer.
    void realOpenvpnRefusesAProfileWithoutCa()
    {
        if (::access("/dev/net/tun", R_OK | W_OK) != 0 || ::access("/usr/sbin/openvpn", X_OK) != 0)
            QSKIP("needs a usable /dev/net/tun and /usr/sbin/openvpn");
        World world;
        // The helper accepts every directive here, so the profile gets as far as openvpn, which
        // then misses the CA.
        const QString path = world.write(QStringLiteral("p.ovpn"), "client\ndev tun\nproto udp\nremote 192.0.2.1 1194\n"
                                                                   "nobind\nremote-cert-tls server\nverb 3\n");
        const HelperAnswer answer = runQimOvpn({"connect", "--json", "-c", path}, world.environment);
        QCOMPARE(answer.exitCode, 1);
        // Compares only the start, leaving openvpn free to word the rest of its sentence
        // differently.
        QVERIFY2(text(answer.json.value("message", Json()))
                     .startsWith(QStringLiteral("openvpn stopped during start-up: Options error: You must define CA file")),
                 answer.output.constData());
        // A failed start must clear away the profile copy, the pid file and the management socket;
        // the message names the one left over.
        for (const char *left : {"profile.ovpn", "openvpn.pid", "mgmt.sock"})
            QVERIFY2(!QFile::exists(world.runtimeDir() + QLatin1Char('/') + QLatin1String(left)), left);
    }

    // -p is refused, and its value appears nowhere in the answer.
    void passwordOptionStaysOutOfTheAnswer()
    {
        World world;
        // The "up" line would be refused as well, so this also fixes the order: the -p refusal
        // comes before the one for the profile.
        const QString path = world.write(QStringLiteral("p.ovpn"), "client\nup /bin/true\nremote 192.0.2.1\n");
        const HelperAnswer answer =
            runQimOvpn({"connect", "--json", "-c", path, "-u", "someone", "-p", "hunter2-password"}, world.environment);
        QCOMPARE(answer.exitCode, 1);
        QVERIFY(text(answer.json.value("message", Json())).startsWith(QStringLiteral("-p is refused")));
        QVERIFY(!answer.output.contains("hunter2-password"));
    }

    // "install" with a usable device has nothing to do and says so.
    void installWithTheDevicePresent()
    {
        // Without a usable device "install" would have work to do, which this case must not set
        // off.
        if (::access("/dev/net/tun", R_OK | W_OK) != 0)
            QSKIP("needs a usable /dev/net/tun");
        World world;
        const HelperAnswer answer = runQimOvpn({"install", "--json"}, world.environment);
        QCOMPARE(answer.exitCode, 0);
        QVERIFY(answer.json.value("success", Json()) == Json(true));
        QVERIFY(answer.json.value("drivers_installed", Json()) == Json(true));
        QCOMPARE(text(answer.json.value("message", Json())), QStringLiteral("The TUN device is ready"));
    }

    // The runtime folder is made private, a folder that is not a real one of
    // this user is refused, and a start that fails leaves nothing behind. A
    // stand-in that exits at once plays openvpn: no packet leaves the machine.
    void runtimeFolder()
    {
        if (::access("/dev/net/tun", R_OK | W_OK) != 0)
            QSKIP("needs a usable /dev/net/tun: connect checks it before the runtime folder");
        World world;
        // Exits with a failure and prints nothing, which is why the general message is expected
        // below, as in the "nothing said" row of stopReasons_data().
        world.environment.insert(QStringLiteral("QIMOVPN_OPENVPN"), QStringLiteral("/bin/false"));
        const QString path = world.write(QStringLiteral("p.ovpn"), "client\nremote 192.0.2.1\n");
        QVERIFY(QDir().mkpath(world.runtimeDir()));
        // Qt's flags use one hex digit each for owner, user, group and others, so 0x7777 opens the
        // folder to everyone. The helper must tighten an existing folder, not just create its own
        // with the right mode.
        QVERIFY(QFile::setPermissions(world.runtimeDir(), QFileDevice::Permissions(0x7777)));

        const HelperAnswer failed = runQimOvpn({"connect", "--json", "-c", path}, world.environment);
        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(text(failed.json.value("message", Json())),
                 QStringLiteral("openvpn stopped during start-up; see its log in the runtime folder"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(world.runtimeDir()).constData(), &info), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so those must be
        // clear too. The suffix gives both sides of QCOMPARE the same unsigned type.
        QCOMPARE(info.st_mode & 07777, 0700u);
        for (const char *left : {"profile.ovpn", "openvpn.pid", "mgmt.sock"})
            QVERIFY2(!QFile::exists(world.runtimeDir() + QLatin1Char('/') + QLatin1String(left)), left);

        // The link's target is a real folder of this user, so the link itself is all there is to
        // refuse.
        const QString elsewhere = world.folder.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        const QString link = world.folder.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(elsewhere, link));
        world.environment.insert(QStringLiteral("QIMOVPN_RUNTIME_DIR"), link);
        // Same profile and same openvpn as the first run; only the folder differs, and its message
        // must come instead of the start-up failure.
        const HelperAnswer refused = runQimOvpn({"connect", "--json", "-c", path}, world.environment);
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(text(refused.json.value("message", Json())),
                 QStringLiteral("The runtime folder is not a folder of this user"));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include has to follow
// the class, because Q_OBJECT is used in a source file here.
QTEST_GUILESS_MAIN(TestOvpnHelper)
#include "test_ovpn_helper.moc"
