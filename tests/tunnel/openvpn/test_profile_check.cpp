// The helper's check of an OpenVPN profile: whole profiles written the way
// VPN services hand them out, single directives, and what openvpn then gets
// to read (the checked copy). Where root, openvpn and openssl are at hand,
// openvpn itself reads every accepted copy with real key material, in a
// network namespace of its own that has no route anywhere.
#include "helper_runner.h"
#include "profile_check.h"
#include "profile_material.h"
#include "provider_profiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace duvuzero::testing::profiles;

namespace {

// This must match the helper's own wording byte for byte. The checks compare whole note lists and
// the whole log against it, always as the last note.
const QString addedPinNote =
    QStringLiteral("QimOVPN: added \"remote-cert-tls server\": "
                   "the profile pins nothing about the server's certificate");

// One profile and what the check must make of it. The tables fill it by position, so a new member
// belongs at the end, with a default. A row that stops after two values, such as "connection
// blocks, fingerprint", expects acceptance, no dropped line, no added pin, no prompt for
// credentials and a working openvpn.
struct ProfileCase {
    const char *name;
    QByteArray profile;
    // Empty when the profile is accepted.
    QString refusal = {};
    // Lines left out of the copy, each with a note in the log.
    QStringList dropped = {};
    // "remote-cert-tls server" is put first in the copy.
    bool pinAdded = false;
    // Compared with needsCredentials from the check. In the run with the real openvpn it also
    // decides whether a credentials file is passed.
    bool credentials = false;
    // openvpn reads the copy without an option error.
    bool openvpnRuns = true;
};

// Whole profiles, written with placeholders such as {ca} that filled() replaces later. One table
// thus serves both the check with fake material and the real openvpn with real keys.
std::vector<ProfileCase> wholeProfiles()
{
    // After name and profile the values are refusal, dropped lines, pinAdded, credentials and
    // openvpnRuns. "not a TLS client" ends in true, false, false: the check accepts it and adds
    // the pin, no credentials are needed, and openvpn must stop with an option error.
    return {
        {"classic provider", classicProvider, {}, {}, false, true},
        {"edited on Windows", windowsEditedProvider, {}, {}, false, true},
        {"connection blocks, fingerprint", connectionProvider},
        {"Debian style with Windows lines",
         debianStyle,
         {},
         {"block-outside-dns", "register-dns", "setenv opt block-outside-dns", "route-method exe",
          "windows-driver wintun"}},
        {"certificate only", certificateOnly},
        {"announced inline keys", announcedInline, {}, {}, true, true},
        {"tls-crypt-v2", tlsCryptV2Provider, {}, {}, false, true},
        // Neither client nor tls-client: openvpn would run it in clear text.
        // The added pin needs TLS, so openvpn refuses to start.
        {"not a TLS client", "dev tun\nremote 192.0.2.80 1194\n", {}, {}, true, false, false},
        {"Debian's example as shipped",
         "client\ndev tun\nproto udp\nremote my-server-1 1194\nnobind\nca ca.crt\ncert client.crt\nkey client.key\n"
         "remote-cert-tls server\n",
         "The profile names a file for ca; only inline keys are allowed"},
    };
}

// One directive at a time on top of the shared head, so a failing row points at that directive
// alone. refusals() builds on the same head, and several rows here have a refused counterpart
// there.
std::vector<ProfileCase> singleDirectives()
{
    std::vector<ProfileCase> cases;
    // Expects the copy to equal the filled profile with nothing dropped and no pin added, and
    // credentials to be needed. Those last two come from the head, so a head that pinned nothing
    // or did not ask for credentials would fail every row made here.
    const auto accepted = [&](const char *name, const QByteArray &line) {
        cases.push_back({name, head + line + "\n", {}, {}, false, true});
    };
    accepted("ping-timer-rem", "ping-timer-rem");
    accepted("fast-io", "fast-io");
    accepted("tun-mtu-extra", "tun-mtu-extra 32");
    accepted("setenv CLIENT_CERT", "setenv CLIENT_CERT 0");
    accepted("setenv FORWARD_COMPATIBLE", "setenv FORWARD_COMPATIBLE 1");
    // "setenv opt" is only a wrapper, and the directive behind it decides: tun-mtu-extra passes
    // here, while "setenv opt up" and "setenv opt cipher none" are refused.
    accepted("setenv opt, acceptable", "setenv opt tun-mtu-extra 32");
    // The names listed here are harmless ones, and the line stays in the copy although it mentions
    // Windows-only directives. The same line naming plugin or up is refused.
    accepted("ignore-unknown-option", "ignore-unknown-option block-outside-dns register-dns");
    // Levels 0 and 1 pass; level 2, which lets openvpn run user-defined scripts, is among the
    // refusals.
    accepted("script-security 0", "script-security 0");
    accepted("script-security 1", "script-security 1");
    accepted("auth-retry nointeract", "auth-retry nointeract");
    accepted("tun-ipv6", "tun-ipv6");
    accepted("ns-cert-type", "ns-cert-type server");
    accepted("max-routes", "max-routes 200");
    accepted("block-ipv6", "block-ipv6");
    accepted("remote-random-hostname", "remote-random-hostname");
    accepted("persist-remote-ip", "persist-remote-ip");
    accepted("mtu-disc", "mtu-disc yes");
    accepted("tls-timeout", "tls-timeout 2");
    accepted("inactive", "inactive 3600");
    accepted("peer-fingerprint on one line", "peer-fingerprint {fingerprint}");
    accepted("inline pkcs12", "<pkcs12>\n{pkcs12}\n</pkcs12>");
    accepted("inline crl-verify", "<crl-verify>\n{crl}\n</crl-verify>");
    accepted("connection block", "<connection>\nremote 192.0.2.2 443 tcp-client\nconnect-timeout 5\n</connection>");
    // The order matters: the block has to come after the line that announces it. A block before
    // the announcement does not count, as the row "cert block, then cert [inline]" shows.
    accepted("tls-auth announced, then its block", "tls-auth [inline] 1\n<tls-auth>\n{ta}\n</tls-auth>");
    // The word "none" in the comment must not be taken for a cipher, and the comment itself stays
    // in the copy.
    accepted("comment after the last word", "data-ciphers AES-256-GCM # none of the others");
    // The whole line serves as row name, profile line and expected dropped line, so all three
    // agree. "setenv opt block-outside-dns" is dropped together with its wrapper.
    for (const char *windows : {"block-outside-dns", "register-dns", "windows-driver wintun", "route-method exe",
                                "setenv opt block-outside-dns"})
        cases.push_back({windows, head + windows + "\n", {}, {QString::fromLatin1(windows)}, false, true});
    // Built without the head, because this row needs a profile that has a CA but says nothing else
    // about the server's certificate. That is what makes the check add the pin.
    cases.push_back({"nothing pinned", "client\ndev tun\nremote 192.0.2.1 1194\nauth-user-pass\n<ca>\n{ca}\n</ca>\n",
                     {}, {}, true, true});
    // The mark goes without a note: dropped is empty and pinAdded is false, so the expected list
    // of notes is empty too.
    cases.push_back({"byte-order mark", "\xEF\xBB\xBF" + head, {}, {}, false, true});
    return cases;
}

// Removes the first line equal to each entry and ignores an entry that is not found. Split and
// join keep the final line feed: "a\nb\n" without "b" becomes "a\n".
QByteArray withoutLines(const QByteArray &profile, const QStringList &dropped)
{
    QList<QByteArray> lines = profile.split('\n');
    for (const QString &line : dropped) {
        // Whole lines are compared, so the entry "block-outside-dns" cannot remove "setenv opt
        // block-outside-dns". The search starts afresh for each entry because erase invalidates
        // the iterators.
        const auto found = std::find(lines.begin(), lines.end(), line.toUtf8());
        if (found != lines.end())
            lines.erase(found);
    }
    return lines.join('\n');
}

int lineOf(const QByteArray &profile, const QString &line)
{
    return int(profile.split('\n').indexOf(line.toUtf8())) + 1;
}

// The Windows-only directive a dropped line names.
QString windowsDirectiveIn(const QString &line)
{
    // A search within the line finds the name behind a wrapper or before an argument: "setenv opt
    // block-outside-dns" gives "block-outside-dns", and "route-method exe" gives "route-method".
    for (const char *name : {"block-outside-dns", "register-dns", "route-method", "windows-driver"})
        if (line.contains(QLatin1String(name)))
            return QString::fromLatin1(name);
    return {};
}

// What openvpn must read: the profile without a byte-order mark and without
// the dropped lines, the pin first when it is added.
QByteArray expectedCopy(const ProfileCase &c, const QByteArray &profile)
{
    // The order of the steps matters. Were the pin put first before the mark is removed,
    // startsWith would no longer see the mark, and it would stay on the second line of the
    // expected copy.
    QByteArray copy = withoutLines(profile, c.dropped);
    if (copy.startsWith("\xEF\xBB\xBF"))
        copy.remove(0, 3);
    if (c.pinAdded)
        copy.prepend("remote-cert-tls server\n");
    return copy;
}

qimovpn::ProfileCheck check(const QByteArray &profile)
{
    return qimovpn::checkProfile(profile.toStdString());
}

// Keeps the order of the notes, which is part of what the tests compare.
QStringList notesOf(const qimovpn::ProfileCheck &result)
{
    QStringList notes;
    for (const std::string &note : result.notes)
        notes << QString::fromStdString(note);
    return notes;
}

// Values go in by position and must match the columns of checkedCopies_data() in order and type.
// openvpnRuns is left out, as only the run with the real openvpn uses it.
void addRows(const std::vector<ProfileCase> &cases)
{
    for (const ProfileCase &c : cases) {
        QTest::newRow(c.name) << c.profile << c.refusal << c.dropped << c.pinAdded << c.credentials;
    }
}

// Root is needed because "unshare -n" makes a network namespace, and openssl because the real key
// material is made on the spot. If one is missing, the rows are skipped rather than failed.
bool usableForOpenvpn()
{
    return ::geteuid() == 0 && ::access("/usr/sbin/openvpn", X_OK) == 0
        && QFile::exists(QStringLiteral("/usr/bin/unshare")) && QFile::exists(QStringLiteral("/usr/bin/openssl"));
}

} // namespace

// Tests the check at three depths: the function's result alone, the built helper with a script in
// place of openvpn, and the real openvpn reading the copy. The first needs nothing from the
// machine; the other two skip themselves where their tools are missing.
class TestProfileCheck : public QObject {
    Q_OBJECT

private slots:
    void checkedCopies_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<bool>("pinAdded");
        QTest::addColumn<bool>("credentials");
        addRows(wholeProfiles());
        addRows(singleDirectives());
    }

    // Accepted profiles reach openvpn changed only where they must be, with
    // a log line for every change; a refused one says why.
    void checkedCopies()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, refusal);
        QFETCH(QStringList, dropped);
        QFETCH(bool, pinAdded);
        QFETCH(bool, credentials);
        // Fake material is enough here because openvpn never reads this copy. All later
        // comparisons and line numbers use the filled text, not the template with its
        // placeholders.
        const QByteArray text = filled(profile, fakeMaterial());

        const qimovpn::ProfileCheck result = check(text);
        // The message is empty exactly when the profile is accepted, so one column gives both
        // expectations. A refused profile is compared no further.
        QCOMPARE(QString::fromStdString(result.message), refusal);
        QCOMPARE(result.accepted, refusal.isEmpty());
        if (!result.accepted)
            return;
        QCOMPARE(result.needsCredentials, credentials);
        // Rebuilt from the columns only for expectedCopy(), which reads dropped and pinAdded; the
        // empty name plays no part.
        ProfileCase c{"", profile, refusal, dropped, pinAdded, credentials};
        QCOMPARE(QByteArray::fromStdString(result.checkedProfile), expectedCopy(c, text));

        // Expected order: the dropped lines as the row lists them, then the pin. A row therefore
        // has to list its dropped lines in the order they stand in the profile.
        QStringList notes;
        for (const QString &line : dropped)
            notes << QStringLiteral("QimOVPN: left out line %1 of the profile, the Windows-only directive %2")
                         .arg(lineOf(text, line))
                         .arg(windowsDirectiveIn(line));
        if (pinAdded)
            notes << addedPinNote;
        QCOMPARE(notesOf(result), notes);
        // Each note ends in a line feed, the last one too, so openvpn's own output starts on a new
        // line of the log. Without notes the text is empty, not a lone line feed.
        QCOMPARE(QString::fromStdString(qimovpn::profileNotes(result)),
                 notes.isEmpty() ? QString() : notes.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    // Each row gives only the text added after the head and the exact message. Where an argument
    // could leak into the message it contains "secret-value", which refusals() looks for.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("added");
        QTest::addColumn<QString>("message");

        for (const char *name : {"ca", "cert", "key", "tls-auth", "tls-crypt", "tls-crypt-v2", "extra-certs"}) {
            // The head holds a <ca> block already: "ca [inline]" after it
            // names the file all the same.
            QTest::addRow("%s [inline] without a block after it", name)
                << QByteArray(name) + " [inline]\n"
                << QStringLiteral("The profile gives %1 as [inline] and no <%1> block follows; openvpn would read a "
                                  "file of that name")
                       .arg(QLatin1String(name));
        }
        QTest::newRow("cert block, then cert [inline]")
            << QByteArray("<cert>\n{cert}\n</cert>\ncert [inline]\n")
            << "The profile gives cert as [inline] and no <cert> block follows; openvpn would read a file of that name";

        // The message spells "none" the same way for NONE and for the quoted form, so the check
        // has to remove quotes and ignore case before it compares and reports.
        const QString noCipher = QStringLiteral("The profile turns off encryption: cipher none");
        QTest::newRow("cipher none") << QByteArray("cipher none\n") << noCipher;
        QTest::newRow("cipher NONE") << QByteArray("cipher NONE\n") << noCipher;
        QTest::newRow("cipher quoted none") << QByteArray("cipher \"none\"\n") << noCipher;
        QTest::newRow("cipher none behind setenv opt") << QByteArray("setenv opt cipher none\n") << noCipher;
        QTest::newRow("data-ciphers-fallback none")
            << QByteArray("data-ciphers-fallback none\n")
            << "The profile turns off encryption: data-ciphers-fallback none";
        const QString noAuth = QStringLiteral("The profile turns off the authentication of packets: auth none");
        QTest::newRow("auth none") << QByteArray("auth none\n") << noAuth;
        QTest::newRow("auth None") << QByteArray("auth None\n") << noAuth;
        // One "none" anywhere in the colon-separated list is enough, in any case: in
        // AES-128-GCM:none:CHACHA20-POLY1305 it is the middle entry. Good ciphers beside it do not
        // save the line.
        const QString listed =
            QStringLiteral("The profile allows a tunnel without encryption: data-ciphers lists none");
        QTest::newRow("data-ciphers, none first") << QByteArray("data-ciphers none:AES-256-GCM\n") << listed;
        QTest::newRow("data-ciphers, none between")
            << QByteArray("data-ciphers AES-128-GCM:none:CHACHA20-POLY1305\n") << listed;
        QTest::newRow("data-ciphers, NoNe last") << QByteArray("data-ciphers AES-256-GCM:NoNe\n") << listed;
        QTest::newRow("data-ciphers, none alone") << QByteArray("data-ciphers none\n") << listed;
        QTest::newRow("ncp-ciphers, none")
            << QByteArray("ncp-ciphers AES-256-GCM:none\n")
            << "The profile allows a tunnel without encryption: ncp-ciphers lists none";

        // Only the directive's name goes into the message, never its arguments, which may hold
        // paths or secrets.
        const QString notAllowed = QStringLiteral("The profile holds a directive that is not allowed: %1");
        // Lines inside <connection> go through the same rules as those outside; otherwise a block
        // would be a way to bring in a script.
        QTest::newRow("connection with a script")
            << QByteArray("<connection>\nremote 192.0.2.2\nup /bin/secret-value\n</connection>\n")
            << notAllowed.arg(QLatin1String("up"));
        QTest::newRow("connection without encryption")
            << QByteArray("<connection>\nremote 192.0.2.2\ncipher none\n</connection>\n") << noCipher;
        QTest::newRow("connection with a block inside")
            << QByteArray("<connection>\nremote 192.0.2.2\n<http-proxy-user-pass>\nsecret-value\n"
                          "</http-proxy-user-pass>\n</connection>\n")
            << "The profile holds a block that is not allowed inside <connection>: http-proxy-user-pass";
        QTest::newRow("connection left open")
            << QByteArray("<connection>\nremote 192.0.2.2\n") << "The profile leaves a block open: connection";
        QTest::newRow("ignore-unknown-option naming a plugin")
            << QByteArray("ignore-unknown-option block-outside-dns plugin\nplugin /lib/secret-value.so\n")
            << notAllowed.arg(QLatin1String("plugin"));
        // No up line follows here, so the refusal must come from the list of names itself. In the
        // row before, the plugin line alone would also explain the message.
        QTest::newRow("ignore-unknown-option naming a script")
            << QByteArray("ignore-unknown-option up\n") << notAllowed.arg(QLatin1String("up"));
        QTest::newRow("script-security 2") << QByteArray("script-security 2\n")
                                           << notAllowed.arg(QLatin1String("script-security"));
        QTest::newRow("auth-retry interact") << QByteArray("auth-retry interact\n")
                                             << notAllowed.arg(QLatin1String("auth-retry"));
        QTest::newRow("setenv of another variable") << QByteArray("setenv LD_PRELOAD /tmp/secret-value.so\n")
                                                    << notAllowed.arg(QLatin1String("setenv"));
        QTest::newRow("setenv opt with a script") << QByteArray("setenv opt up /bin/secret-value\n")
                                                  << notAllowed.arg(QLatin1String("up"));
        // openvpn removes quotes and backslashes before it looks up a directive, so "up" in quotes
        // and u\p both mean up. The check has to read words the same way, or these spellings would
        // get past it.
        const QString script = notAllowed.arg(QLatin1String("up"));
        QTest::newRow("quoted script") << QByteArray("\"up\" /bin/secret-value\n") << script;
        QTest::newRow("escaped script") << QByteArray("u\\p /bin/secret-value\n") << script;
        QTest::newRow("pkcs12 from a file") << QByteArray("pkcs12 /etc/secret-value.p12\n")
                                            << "The profile names a file for pkcs12; only inline keys are allowed";
        QTest::newRow("crl-verify from a folder")
            << QByteArray("crl-verify /etc/secret-value dir\n")
            << "The profile names a file for crl-verify; only inline keys are allowed";
        QTest::newRow("credentials inline")
            << QByteArray("<auth-user-pass>\nsomeone\nsecret-value\n</auth-user-pass>\n")
            << "The profile holds a block that is not allowed: auth-user-pass";
        const QString unreadable =
            QStringLiteral("The profile has a line with an open quotation or a backslash at its end");
        QTest::newRow("open quotation") << QByteArray("remote \"192.0.2.3 1194\nup /bin/secret-value\n") << unreadable;
        // Has no line feed after the backslash, so the backslash is the very last byte of the
        // profile and escapes nothing.
        QTest::newRow("backslash at the end") << QByteArray("verb 3\\") << unreadable;
        // The backslash takes the line feed into the word: openvpn sees no
        // block here, and reads the next line as a directive.
        QTest::newRow("block start with a backslash")
            << QByteArray("setenv FORWARD_COMPATIBLE 1\n<ca>\\\nplugin /lib/secret-value.so\n</ca>\n")
            << notAllowed.arg(QLatin1String("<ca>?"));
        // openvpn skips a byte-order mark on the first line only.
        QTest::newRow("byte-order mark further down") << QByteArray("\xEF\xBB\xBFverb 3\n")
                                                      << notAllowed.arg(QLatin1String("???verb"));
    }

    // Each added to a profile that is accepted without it.
    void refusals()
    {
        QFETCH(QByteArray, added);
        QFETCH(QString, message);
        // Shows first that the head alone is accepted, so the refusal below can only come from the
        // added lines.
        QVERIFY(check(filled(head, fakeMaterial())).accepted);

        const qimovpn::ProfileCheck result = check(filled(head + added, fakeMaterial()));
        QVERIFY(!result.accepted);
        QCOMPARE(QString::fromStdString(result.message), message);
        // Looks at the expected message, which the comparison above has just shown to equal the
        // real one, so neither repeats an argument from the profile.
        QVERIFY(!message.contains(QLatin1String("secret-value")));
    }

    // Through the built helper: openvpn (a stand-in that keeps what it was
    // given and exits) reads the checked copy, and the tunnel's log starts
    // with the notes. No packet leaves the machine.
    void helperHandsOpenvpnTheCheckedCopy()
    {
        if (::access("/dev/net/tun", R_OK | W_OK) != 0)
            QSKIP("needs a usable /dev/net/tun: connect checks it before starting openvpn");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile standIn(folder.filePath(QStringLiteral("openvpn")));
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        // The helper passes the profile's path as the second argument. The script copies that file
        // next to itself, as openvpn.config, and exits with 1, so connect reports a failed start
        // and no process stays behind.
        standIn.write("#!/bin/sh\ncp \"$2\" \"$0.config\"\nexit 1\n");
        // Closing writes out the buffered script; Linux also refuses to execute a file that is
        // still open for writing.
        standIn.close();
        QVERIFY(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray profile = filled(
            "client\ndev tun\nremote 192.0.2.1 1194\nblock-outside-dns\n<cert>\n{cert}\n</cert>\n<key>\n{key}\n"
            "</key>\nregister-dns\n<ca>\n{ca}\n</ca>\n",
            fakeMaterial());
        QFile file(folder.filePath(QStringLiteral("p.ovpn")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(profile);
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString runtime = folder.filePath(QStringLiteral("run"));
        environment.insert(QStringLiteral("QIMOVPN_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QIMOVPN_OPENVPN"), standIn.fileName());

        const HelperAnswer answer = runQimOvpn({"connect", "--json", "-c", file.fileName()}, environment);
        QCOMPARE(answer.exitCode, 1);
        QCOMPARE(toQString(answer.json.value("message", std::string())),
                 QStringLiteral("openvpn stopped during start-up; see its log in the runtime folder"));
        QFile seen(standIn.fileName() + QStringLiteral(".config"));
        QVERIFY(seen.open(QIODevice::ReadOnly));
        // The pin comes first because this profile has a CA but pins nothing else. Everything but
        // the two dropped lines must be unchanged, key blocks included.
        QCOMPARE(seen.readAll(),
                 "remote-cert-tls server\n" + withoutLines(profile, {"block-outside-dns", "register-dns"}));
        QFile log(runtime + QStringLiteral("/openvpn.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The script prints nothing, so the log holds the notes and no more. The numbers refer to
        // the profile as the user wrote it, so the user can find the lines there.
        QCOMPARE(log.readAll(),
                 "QimOVPN: left out line 4 of the profile, the Windows-only directive block-outside-dns\n"
                 "QimOVPN: left out line 15 of the profile, the Windows-only directive register-dns\n"
                     + addedPinNote.toUtf8() + "\n");
    }

    void realOpenvpnReadsTheCopy_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<bool>("runs");
        // Refused profiles have no copy for openvpn to read, so only the accepted rows of both
        // tables are run.
        for (const auto &cases : {wholeProfiles(), singleDirectives()})
            for (const ProfileCase &c : cases)
                if (c.refusal.isEmpty())
                    QTest::newRow(c.name) << c.profile << c.credentials << c.openvpnRuns;
    }

    // openvpn loads the copy and its keys and gets as far as the network:
    // no option error, no key it cannot read. Its namespace has no route,
    // so every remote is unreachable and it gives up after one round.
    void realOpenvpnReadsTheCopy()
    {
        QFETCH(QByteArray, profile);
        QFETCH(bool, credentials);
        QFETCH(bool, runs);
        if (!usableForOpenvpn())
            QSKIP("needs root (for a network namespace), /usr/sbin/openvpn, unshare and openssl");
        // Made by the first row that gets this far and kept for the rest, as creating keys is
        // slow. If it fails, the member stays empty and the next row tries again.
        if (!m_material) {
            QVERIFY(m_materialFolder.isValid());
            m_material = realMaterial(m_materialFolder.path());
            QVERIFY2(m_material, "the key material could not be made");
        }
        const qimovpn::ProfileCheck result = check(filled(profile, *m_material));
        QVERIFY2(result.accepted, result.message.c_str());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile copy(folder.filePath(QStringLiteral("profile.ovpn")));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(QByteArray::fromStdString(result.checkedProfile));
        copy.close();
        // Everything after -n is the command that unshare runs in the new network namespace. The
        // options after --config are read after the profile's own. One connection attempt, no wait
        // between attempts and no repeated name lookups make openvpn end by itself within the time
        // limit.
        QStringList arguments{"-n", "/usr/sbin/openvpn", "--config", copy.fileName(), "--verb", "1",
                              "--dev-type", "tun", "--dev", "qimtest0", "--disable-dco", "--script-security", "1",
                              "--auth-retry", "none", "--connect-retry-max", "1", "--connect-retry", "0",
                              "--resolv-retry", "0"};
        // Without this file openvpn would ask for the user name and password itself, and nobody is
        // there to answer.
        if (credentials) {
            QFile file(folder.filePath(QStringLiteral("credentials")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("someone\nsecret\n");
            file.close();
            arguments << QStringLiteral("--auth-user-pass") << file.fileName();
        }
        QProcess openvpn;
        // One stream for both outputs, so the searches below find a message whichever of the two
        // openvpn wrote it to.
        openvpn.setProcessChannelMode(QProcess::MergedChannels);
        openvpn.start(QStringLiteral("/usr/bin/unshare"), arguments);
        QVERIFY(openvpn.waitForStarted(5000));
        // The result is kept and checked only after the kill, so a hanging openvpn is ended before
        // the row fails. unshare replaces itself with openvpn here, so the kill reaches openvpn
        // directly.
        const bool ended = openvpn.waitForFinished(30000);
        if (!ended) {
            openvpn.kill();
            QVERIFY(openvpn.waitForFinished(5000));
        }
        QVERIFY(ended);
        const QByteArray output = openvpn.readAll();
        // Either message means the options and keys were read. A numeric remote ends in the first,
        // a host name in the second because the namespace has no way to a name server. The "(1)"
        // repeats the value given to --connect-retry-max and has to change with it.
        const bool reachedNetwork = output.contains("connect-retry-max (1) times unsuccessful")
            || output.contains("RESOLVE: Cannot resolve host address");
        // Both conditions turn on runs. If true, openvpn must reach the network and print no
        // option error; if false, as for "not a TLS client", it must print one and never get that
        // far.
        QVERIFY2(reachedNetwork == runs, output.constData());
        QVERIFY2(output.contains("Options error") != runs, output.constData());
    }

private:
    // A member rather than a local, so the folder lasts as long as the material made in it and is
    // removed with the test object.
    QTemporaryDir m_materialFolder;
    std::optional<ProfileMaterial> m_material;
};

QTEST_GUILESS_MAIN(TestProfileCheck)
#include "test_profile_check.moc"
