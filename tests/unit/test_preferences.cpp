/*
 * Tests Preferences, a typed key-value store kept in a JSON file, with its secrets encrypted under
 * a key from a second file. Many tests write through one object, let it go and open another on the
 * same two paths, so that the values compared came from disk. init gives each test a fresh folder,
 * after initTestCase has pointed the process-wide default files at a sandbox. Other tests damage
 * the files between two opens, then check what still reads, what is logged and that new values can
 * be stored. Captured log text is also searched for secret values, which must not appear in it.
 */
#include "core/debug_log.h"
#include "core/json.h"
#include "core/preferences.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

using namespace duvuzero;

namespace {

// Mode 0600: the owner reads and writes, group and others get nothing.
constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Mask of the nine owner, group and other bits. QFile::permissions also reports what the current
// user may do, as separate ReadUser and WriteUser flags; without the mask a 0600 file would not
// compare equal to ownerOnly.
constexpr auto everyBit = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                          | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A file that cannot be opened gives empty bytes, just as an empty file does. Where the difference
// matters, the caller checks QFileInfo::exists as well.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The parent folder must exist already, since opening a file does not create it. Truncate makes
// short content replace longer content completely. A failed QVERIFY or QCOMPARE returns from this
// helper only: the test is marked as failed, yet its body runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QFileDevice::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path) & everyBit;
}

// Holds a non-ASCII letter, so the round trip also covers UTF-8, where ä takes two bytes.
const QString secretPassword = QStringLiteral("s3cret-Pässword!");
const QString secretToken = QStringLiteral("1|abcdefghijklmnopqrstuvwxyz0123456789");
const QString secretAccountToken = QStringLiteral("c0ffee00-1111-4222-8333-444455556666");

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT

private:
    // The default store of this process lives here, never in the real home.
    QTemporaryDir m_sandbox;
    // Replaced by init for each test; destroying the old QTemporaryDir deletes its folder with the
    // files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Store and key lie in different subfolders, config and data. Neither exists at the start of a
    // test, so the first write has to create them.
    QString m_store;
    QString m_key;

    // Each call builds a new object on the same two files, which is how these tests imitate a
    // restart of the program. Nothing is shared between two results but the files.
    std::unique_ptr<Preferences> open() { return std::make_unique<Preferences>(m_store, m_key); }

    // Stores three secret entries and one plain one. The plain email shows later that damage to
    // the secrets leaves other entries readable.
    void storeSecrets(Preferences &prefs)
    {
        QVERIFY(prefs.setString("password", secretPassword));
        QVERIFY(prefs.setString("token", secretToken));
        QVERIFY(prefs.setString("app_account_token", secretAccountToken));
        QVERIFY(prefs.setString("email", "guest123@example.org"));
    }

    // Called once at the start and again by defaultFilesFollowTheEnvironment, which changes and
    // unsets both variables.
    void pointDefaultFilesAtSandbox()
    {
        qputenv("DUVUZERO_CONFIG_DIR", m_sandbox.filePath("config").toUtf8());
        qputenv("DUVUZERO_DATA_DIR", m_sandbox.filePath("data").toUtf8());
    }

private slots:
    // Runs once, before the tests, so the variables are in place by the time
    // Preferences::instance() is first used here.
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        pointDefaultFilesAtSandbox();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_store = m_dir->filePath("config/preferences.json");
        m_key = m_dir->filePath("data/preferences.key");
    }

    void valuesSurviveReopenWithTheirTypes()
    {
        {
            // The inner scope destroys this object before the next one opens the files, so the
            // values below cannot come from its memory.
            auto prefs = open();
            QVERIFY(prefs->setString("name", "user_ab12cd34"));
            QVERIFY(prefs->setString("emptyText", ""));
            QVERIFY(prefs->setString("city", "Zürich ✓"));
            QVERIFY(prefs->setString("looksLikeFlag", "true"));
            QVERIFY(prefs->setBool("darkMode", true));
            QVERIFY(prefs->setBool("autoConnect", false));
            // Zero, like the false and the empty text above, is a stored value and must not read
            // back as absent.
            QVERIFY(prefs->setInt("selectedServer", 0));
            QVERIFY(prefs->setInt("negative", -7));
            // The two extremes would not both survive a detour through double, which holds
            // integers exactly only up to 2^53.
            QVERIFY(prefs->setInt("largest", std::numeric_limits<qint64>::max()));
            QVERIFY(prefs->setInt("smallest", std::numeric_limits<qint64>::min()));
        }
        auto prefs = open();
        QCOMPARE(prefs->getString("name"), std::optional<QString>("user_ab12cd34"));
        QCOMPARE(prefs->getString("emptyText"), std::optional<QString>(""));
        QCOMPARE(prefs->getString("city"), std::optional<QString>("Zürich ✓"));
        QCOMPARE(prefs->getString("looksLikeFlag"), std::optional<QString>("true"));
        // No conversion on reading: the text "true" is not a flag, so the answer is none.
        QCOMPARE(prefs->getBool("looksLikeFlag"), std::nullopt);
        QCOMPARE(prefs->getBool("darkMode"), std::optional<bool>(true));
        QCOMPARE(prefs->getBool("autoConnect"), std::optional<bool>(false));
        QCOMPARE(prefs->getInt("selectedServer"), std::optional<qint64>(0));
        QCOMPARE(prefs->getInt("negative"), std::optional<qint64>(-7));
        QCOMPARE(prefs->getInt("largest"), std::optional<qint64>(std::numeric_limits<qint64>::max()));
        QCOMPARE(prefs->getInt("smallest"), std::optional<qint64>(std::numeric_limits<qint64>::min()));
        QVERIFY(!prefs->contains("neverSet"));
        QCOMPARE(prefs->getString("neverSet"), std::nullopt);

        // The file keeps native JSON types: a flag is not the text "true".
        const Json document = Json::parse(readBytes(m_store).toStdString());
        QVERIFY(document["values"]["darkMode"].is_boolean());
        QVERIFY(document["values"]["looksLikeFlag"].is_string());
        QVERIFY(document["values"]["selectedServer"].is_number_integer());
        QCOMPARE(modeOf(m_store), ownerOnly);
    }

    void readingAnotherTypeGivesNone_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::newRow("text as flag") << "text" << "flag";
        QTest::newRow("text as integer") << "text" << "integer";
        QTest::newRow("flag as text") << "flag" << "text";
        QTest::newRow("flag as integer") << "flag" << "integer";
        QTest::newRow("integer as text") << "integer" << "text";
        QTest::newRow("integer as flag") << "integer" << "flag";
    }

    void readingAnotherTypeGivesNone()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        // An ordinary key, not one of the secret names, so flags and integers are accepted for it.
        const QString key = QStringLiteral("entry");
        {
            auto prefs = open();
            if (stored == "text")
                QVERIFY(prefs->setString(key, "4242"));
            else if (stored == "flag")
                QVERIFY(prefs->setBool(key, true));
            else
                QVERIFY(prefs->setInt(key, 4242));
        }
        auto prefs = open();
        // Starts after the store was opened, so the line count below covers the read and not the
        // loading.
        LogCapture log;
        bool none = false;
        if (read == "text")
            none = !prefs->getString(key).has_value();
        else if (read == "flag")
            none = !prefs->getBool(key).has_value();
        else
            none = !prefs->getInt(key).has_value();
        QVERIFY(none);
        // Exactly one line per mismatched read. It has to name the key but not the value; the text
        // and integer rows both store 4242, so one search serves them.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.mentions("\"entry\""));
        QVERIFY(!log.mentions("4242"));
        // A read with the wrong type leaves the entry in place.
        QVERIFY(prefs->contains(key));
    }

    void secretsTakeTextOnly()
    {
        auto prefs = open();
        LogCapture log;
        // Both names are secrets, which accept text alone. A refused write returns false, stores
        // nothing and logs one line, hence two lines for the two calls.
        QVERIFY(!prefs->setBool("token", true));
        QVERIFY(!prefs->setInt("password", 12));
        QVERIFY(!prefs->contains("token"));
        QVERIFY(!prefs->contains("password"));
        QCOMPARE(log.lines().size(), 2);
    }

    void removeAndClear()
    {
        {
            auto prefs = open();
            QVERIFY(prefs->setString("connectTime", "2025-03-09 14:05:07.250"));
            QVERIFY(prefs->setString("connectedProtocol", "vless"));
            QVERIFY(prefs->setBool("darkMode", true));
            QVERIFY(prefs->setString("token", secretToken));
            QVERIFY(prefs->remove("connectTime"));
            QVERIFY(prefs->remove("token"));
            // Removing a key that was never stored counts as success.
            QVERIFY(prefs->remove("neverSet"));
        }
        {
            auto prefs = open();
            QVERIFY(!prefs->contains("connectTime"));
            QVERIFY(!prefs->contains("token"));
            QCOMPARE(prefs->getString("token"), std::nullopt);
            QCOMPARE(prefs->getString("connectedProtocol"), std::optional<QString>("vless"));
            QVERIFY(prefs->setString("password", secretPassword));
            QVERIFY(prefs->clear());
            // Clearing shows at once in the open object; the next open() checks that it also
            // reached the file.
            QVERIFY(!prefs->contains("darkMode"));
        }
        auto prefs = open();
        for (const char *key : {"connectedProtocol", "darkMode", "password"})
            QVERIFY2(!prefs->contains(key), key);
        // Clearing keeps the key: secrets stored afterwards still work.
        QVERIFY(prefs->setString("password", secretPassword));
        // The temporary store lives until the end of the full expression, long enough for
        // getString to return its value.
        QCOMPARE(open()->getString("password"), std::optional<QString>(secretPassword));
    }

    void secretsAreEncryptedAtRest()
    {
        // Declared outside the inner scope, so it records the writes as well as the reads after
        // reopening.
        LogCapture log;
        {
            auto prefs = open();
            storeSecrets(*prefs);
            QCOMPARE(prefs->getString("token"), std::optional<QString>(secretToken));
        }
        const QByteArray raw = readBytes(m_store);
        // Plain entries stay readable in the file. This also shows that raw really holds the
        // stored data, without which the searches for secrets below would prove nothing.
        QVERIFY(raw.contains("guest123@example.org"));
        for (const QString &secret : {secretPassword, secretToken, secretAccountToken}) {
            QVERIFY2(!raw.contains(secret.toUtf8()), qPrintable(secret));
            // Base64 alone would hide a secret from the search above without protecting it, so
            // that form is searched for too.
            QVERIFY(!raw.contains(secret.toUtf8().toBase64()));
        }
        const Json document = Json::parse(raw.toStdString());
        // A secret lives under "secrets" alone; the same key under "values" would be a copy in
        // clear.
        QVERIFY(!document["values"].contains("password"));
        QVERIFY(document["secrets"].contains("password"));

        QCOMPARE(QFileInfo(m_key).size(), 32);
        QCOMPARE(modeOf(m_key), ownerOnly);
        // Mode 0700: a folder needs the execute bit before its owner can reach the files in it.
        QCOMPARE(modeOf(QFileInfo(m_key).absolutePath()),
                 ownerOnly | QFileDevice::ExeOwner);

        auto prefs = open();
        QCOMPARE(prefs->getString("password"), std::optional<QString>(secretPassword));
        QCOMPARE(prefs->getString("token"), std::optional<QString>(secretToken));
        QCOMPARE(prefs->getString("app_account_token"), std::optional<QString>(secretAccountToken));
        for (const QString &secret : {secretPassword, secretToken, secretAccountToken})
            QVERIFY(!log.mentions(secret));
    }

    void keyFileOpenToOthersIsTightened()
    {
        storeSecrets(*open());
        // Widens the mode from 0600 to 0644, as a careless copy of the file might.
        QVERIFY(QFile::setPermissions(m_key, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        LogCapture log;
        // Opening and reading must succeed in spite of the wide mode. The mode is compared
        // afterwards because this is the step expected to tighten it.
        QCOMPARE(open()->getString("password"), std::optional<QString>(secretPassword));
        QCOMPARE(modeOf(m_key), ownerOnly);
        QVERIFY(log.mentions("made owner-only"));
    }

    // Encrypting the same text twice must give different bytes. Otherwise anyone comparing two
    // copies of the file could tell that a secret had not changed.
    void sameSecretSealsDifferentlyEachTime()
    {
        auto prefs = open();
        QVERIFY(prefs->setString("token", secretToken));
        const QByteArray first = readBytes(m_store);
        QVERIFY(prefs->setString("token", secretToken));
        QVERIFY(readBytes(m_store) != first);
    }

    void unreadableSecretsReadAsAbsent_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("key file replaced") << "replace key";
        QTest::newRow("key file deleted") << "delete key";
        QTest::newRow("key file truncated") << "truncate key";
        QTest::newRow("ciphertext altered") << "alter ciphertext";
        QTest::newRow("ciphertext not base64") << "garble ciphertext";
    }

    void unreadableSecretsReadAsAbsent()
    {
        QFETCH(QString, damage);
        storeSecrets(*open());
        if (damage == "replace key") {
            // The right length but the wrong key, so the length alone cannot reveal the damage.
            // The truncated key further down is the opposite case: genuine bytes, but 16 instead
            // of 32.
            writeBytes(m_key, QByteArray(32, 'k'));
        } else if (damage == "delete key") {
            QVERIFY(QFile::remove(m_key));
        } else if (damage == "truncate key") {
            writeBytes(m_key, readBytes(m_key).left(16));
        } else {
            Json document = Json::parse(readBytes(m_store).toStdString());
            std::string sealed = document["secrets"]["token"].get<std::string>();
            if (damage == "alter ciphertext") {
                QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(sealed));
                // Flips the lowest bit of the last byte and keeps the length, for example 0x41
                // becomes 0x40. The text is still valid base64, so only decryption can notice the
                // change.
                bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
                sealed = bytes.toBase64().toStdString();
            } else {
                sealed = "%%% not base64 %%%";
            }
            // The three entries all get the one damaged text, so each of the reads below has to
            // fail.
            for (const char *key : {"password", "token", "app_account_token"})
                document["secrets"][key] = sealed;
            writeBytes(m_store, QByteArray::fromStdString(document.dump()));
        }

        auto prefs = open();
        // Created after opening, so the messages found below were logged by the getString calls
        // themselves.
        LogCapture log;
        for (const char *key : {"password", "token", "app_account_token"}) {
            QCOMPARE(prefs->getString(key), std::nullopt);
            QVERIFY2(log.mentions(QStringLiteral("\"%1\"").arg(key)), key);
        }
        for (const QString &secret : {secretPassword, secretToken, secretAccountToken})
            QVERIFY(!log.mentions(secret));
        // Plain entries do not depend on the key and stay readable whatever happened to it.
        QCOMPARE(prefs->getString("email"), std::optional<QString>("guest123@example.org"));

        // The store keeps working: a new secret is stored and read back.
        QVERIFY(prefs->setString("token", "fresh-token"));
        QCOMPARE(open()->getString("token"), std::optional<QString>("fresh-token"));
        QCOMPARE(modeOf(m_key), ownerOnly);
    }

    void damagedStoreStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>" for no file
        QTest::addColumn<QString>("logFragment");
        QTest::addColumn<bool>("keptAside");

        // Missing, empty and blank files hold nothing worth keeping, so no copy is set aside for
        // them.
        QTest::newRow("missing") << QByteArray("<missing>") << "no store at" << false;
        QTest::newRow("empty") << QByteArray() << "is empty" << false;
        QTest::newRow("blank") << QByteArray(" \n\t\n") << "is empty" << false;
        QTest::newRow("not JSON") << QByteArray("{\"values\": {\"darkMode\": tr") << "(not JSON)" << true;
        // The explicit length is needed because the first byte is zero, where a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 12) << "(not JSON)" << true;
        // The brackets balance, so the text is well formed; it is the 300 nested levels that get
        // it refused, and with the same message as broken JSON.
        QTest::newRow("nested too deep") << "{\"values\": {\"a\": " + QByteArray(300, '[') + QByteArray(300, ']') + "}}"
                                         << "(not JSON)" << true;
        QTest::newRow("array") << QByteArray("[1, 2]") << "(not a JSON object)" << true;
        QTest::newRow("text") << QByteArray("\"values\"") << "(not a JSON object)" << true;
        QTest::newRow("values not object") << QByteArray("{\"values\": [true]}")
                                           << "(member \"values\" is not an object)" << true;
        QTest::newRow("unknown member") << QByteArray("{\"values\": {}, \"extra\": {}}")
                                        << "(unknown member \"extra\")" << true;
        QTest::newRow("fraction") << QByteArray("{\"values\": {\"selectedServer\": 1.5}}")
                                  << "(\"selectedServer\" has an unsupported type)" << true;
        QTest::newRow("null") << QByteArray("{\"values\": {\"darkMode\": null}}")
                              << "(\"darkMode\" has an unsupported type)" << true;
        QTest::newRow("nested object") << QByteArray("{\"values\": {\"user\": {\"id\": 1}}}")
                                       << "(\"user\" has an unsupported type)" << true;
        // One more than the largest qint64, 9223372036854775807, so it is refused rather than
        // wrapped to a negative number.
        QTest::newRow("integer too large") << QByteArray("{\"values\": {\"n\": 9223372036854775808}}")
                                           << "(\"n\" has an unsupported type)" << true;
        // A secret found among the plain values makes the store count as damaged; it is not
        // adopted. The test also checks that hunter2 stays out of the log.
        QTest::newRow("secret in clear") << QByteArray("{\"values\": {\"password\": \"hunter2\"}}")
                                         << "(secret \"password\" stored in clear)" << true;
        QTest::newRow("plain entry among secrets") << QByteArray("{\"secrets\": {\"email\": \"x\"}}")
                                                   << "(\"email\" is not a secret)" << true;
        QTest::newRow("secret not text") << QByteArray("{\"secrets\": {\"token\": 5}}")
                                         << "(secret \"token\" is not text)" << true;
    }

    void damagedStoreStartsEmpty()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, logFragment);
        QFETCH(bool, keptAside);

        // The folder does not exist yet in a fresh m_dir, and writeBytes does not create it.
        QVERIFY(QDir().mkpath(QFileInfo(m_store).absolutePath()));
        if (content != "<missing>")
            writeBytes(m_store, content);

        LogCapture log;
        auto prefs = open();
        QVERIFY2(log.mentions(logFragment), qPrintable(log.lines().join('\n')));
        QVERIFY(!log.mentions("hunter2"));
        // Collects keys used by the different rows. Damage in one place discards the whole store,
        // so no entry may be left over from a partly read file.
        for (const char *key : {"darkMode", "selectedServer", "user", "password", "email", "token", "n"})
            QVERIFY2(!prefs->contains(key), key);

        const QString aside = m_store + ".damaged";
        QCOMPARE(QFileInfo::exists(aside), keptAside);
        if (keptAside) {
            QCOMPARE(readBytes(aside), content);
            // The damaged file is moved, not copied: its bytes are found unchanged under the new
            // name and the old path is free.
            QVERIFY(!QFileInfo::exists(m_store));
        }

        // A store that started empty must be fully usable, for plain values and for secrets, and
        // what it writes must load again.
        QVERIFY(prefs->setBool("darkMode", true));
        QVERIFY(prefs->setString("password", secretPassword));
        auto reopened = open();
        QCOMPARE(reopened->getBool("darkMode"), std::optional<bool>(true));
        QCOMPARE(reopened->getString("password"), std::optional<QString>(secretPassword));
    }

    void earlierDamagedCopiesAreKept()
    {
        QVERIFY(QDir().mkpath(QFileInfo(m_store).absolutePath()));
        writeBytes(m_store, "first damage");
        // The result is dropped at once: opening alone sets the damaged file aside. The second
        // time .damaged is taken, so the newer file goes to .damaged.1 and the older copy is not
        // overwritten.
        open();
        writeBytes(m_store, "second damage");
        open();
        QCOMPARE(readBytes(m_store + ".damaged"), QByteArray("first damage"));
        QCOMPARE(readBytes(m_store + ".damaged.1"), QByteArray("second damage"));
    }

    void unwritableLocationReportsFailure()
    {
        // A regular file where the folders should be: nothing can be created.
        writeBytes(m_dir->filePath("blocker"), "x");
        Preferences prefs(m_dir->filePath("blocker/preferences.json"),
                          m_dir->filePath("blocker/preferences.key"));
        QVERIFY(!prefs.setBool("darkMode", true));
        // A failed write is reported by the return value, but the plain value stays in memory and
        // can be read for as long as the object lives.
        QCOMPARE(prefs.getBool("darkMode"), std::optional<bool>(true));
        QVERIFY(!prefs.setString("password", secretPassword));
        // Unlike the plain flag, a secret that could not be stored reads as absent, even in the
        // same object.
        QCOMPARE(prefs.getString("password"), std::nullopt);
    }

    void processWideInstanceCanBeReplaced()
    {
        // Declared outside the inner scope so that it outlives scoped, which makes it the
        // process-wide instance.
        Preferences mine(m_store, m_key);
        {
            ScopedPreferences scoped(mine);
            QCOMPARE(&Preferences::instance(), &mine);
            QVERIFY(Preferences::instance().setString("token", secretToken));
        }
        // Leaving the scope ends the replacement. instance() now gives another object, whose
        // default files initTestCase placed in the sandbox.
        QVERIFY(&Preferences::instance() != &mine);
        // The object mine still exists here, so the token must have been written by setString
        // itself and not on destruction.
        QCOMPARE(open()->getString("token"), std::optional<QString>(secretToken));
    }

    void defaultFilesFollowTheEnvironment()
    {
        qputenv("DUVUZERO_CONFIG_DIR", m_dir->filePath("cfg").toUtf8());
        qputenv("DUVUZERO_DATA_DIR", m_dir->filePath("dat").toUtf8());
        QCOMPARE(Preferences::defaultStoreFile(), m_dir->filePath("cfg/preferences.json"));
        QCOMPARE(Preferences::defaultKeyFile(), m_dir->filePath("dat/preferences.key"));
        qunsetenv("DUVUZERO_CONFIG_DIR");
        qunsetenv("DUVUZERO_DATA_DIR");
        // Else the XDG folders (this test program's own ones).
        QCOMPARE(Preferences::defaultStoreFile(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/duvuzero/preferences.json");
        QCOMPARE(Preferences::defaultKeyFile(), qEnvironmentVariable("XDG_DATA_HOME") + "/duvuzero/preferences.key");
        // Both variables are unset at this point. Restoring them keeps any later use of the
        // default files inside the sandbox.
        pointDefaultFilesAtSandbox();
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
