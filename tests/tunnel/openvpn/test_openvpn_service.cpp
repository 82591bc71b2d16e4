// The OpenVPN process manager against a stand-in helper (a script that
// answers from files and records its command lines and input): unpacking,
// the fixed reports, every failure value and its log line.
#include "core/debug_log.h"
#include "core/manual_clock.h"
#include "core/real_clock.h"
#include "support/file_size_limit.h"
#include "support/queued_events.h"
#include "tunnel/ovpn_engine.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

using namespace duvuzero;
using duvuzero::testing::FileSizeLimit;
using namespace std::chrono_literals;

namespace {

// The stand-in: answers "{command}.out" with exit code "{command}.code" and
// records its arguments and input as "{command}.args" / "{command}.input".
const QByteArray standIn = "#!/bin/sh\n"
                           "dir=\"$QIMOVPN_STAND_IN\"\n"
                           "printf '%s\\n' \"$@\" > \"$dir/$1.args\"\n"
                           "cat > \"$dir/$1.input\"\n"
                           "[ -f \"$dir/$1.out\" ] && cat \"$dir/$1.out\"\n"
                           "exit \"$(cat \"$dir/$1.code\" 2>/dev/null || echo 0)\"\n";

// The result sits in a shared optional because this coroutine can outlive its caller: if finish()
// gives up after 20 s, a late answer is still written to memory that the coroutine frame owns.
template<typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> result)
{
    *result = co_await std::move(task);
}

// Runs `task` to its end on the event loop; a task that does not end is a
// failure of the test (and its default answer).
template<typename T>
T finish(QCoro::Task<T> task)
{
    // A QCoro task starts as soon as it is called, so one that never suspends has filled the
    // optional before the wait begins. The optional stays empty until the end, which tells "not
    // finished" apart from a finished task that returned false.
    auto result = std::make_shared<std::optional<T>>();
    auto running = collect(std::move(task), result);
    // The wait must run the event loop, since process and timer signals arrive through it. qFail
    // records the failure but does not leave the calling test, so a value is still needed below:
    // T{} is false for a bool and a default report for a status. T must therefore be
    // default-constructible and copyable.
    if (!QTest::qWaitFor([&] { return result->has_value(); }, 20000))
        QTest::qFail("the task did not end within 20 s", __FILE__, __LINE__);
    return result->value_or(T{});
}

// The world of one test: a temporary folder, a captured log, the service and the reports it
// published. Members are destroyed in reverse order, so the service goes before the log, the clock
// and the folder it works with. The environment variables are process-wide, so two worlds must not
// exist at once.
struct World {
    QTemporaryDir folder;
    RealClock realClock;
    ScopedClock scopedClock{realClock};
    LogCapture log;
    WindowsOpenVPNService service;
    QList<WindowsVPNStatus> published;

    // Without the asset the folder exists but holds no QimOVPN, which is how a test makes the
    // unpacking fail.
    World(bool withAsset = true)
    {
        const QString assets = folder.filePath(QStringLiteral("assets/openvpn"));
        QDir().mkpath(assets);
        QDir().mkpath(standInDir());
        if (withAsset) {
            // The block closes the file and so flushes the buffered script before the service can
            // read it as an asset.
            QFile helper(assets + QStringLiteral("/QimOVPN"));
            helper.open(QIODevice::WriteOnly);
            helper.write(standIn);
        }
        qputenv("DUVUZERO_ASSETS_DIR", folder.filePath(QStringLiteral("assets")).toUtf8());
        qputenv("DUVUZERO_DATA_DIR", folder.filePath(QStringLiteral("data")).toUtf8());
        qputenv("QIMOVPN_STAND_IN", standInDir().toUtf8());
        // There is no receiver object, so the lambda runs directly inside the emit, and
        // `published` keeps the reports in the order they were sent.
        QObject::connect(service.statusStream(), &WindowsStatusStream::status,
                         [this](const WindowsVPNStatus &status) { published << status; });
    }
    ~World()
    {
        for (const char *name : {"DUVUZERO_ASSETS_DIR", "DUVUZERO_DATA_DIR", "QIMOVPN_STAND_IN"})
            qunsetenv(name);
    }

    QString standInDir() const { return folder.filePath(QStringLiteral("stand-in")); }
    void answer(const QString &command, const QByteArray &output, int code = 0) const
    {
        QFile out(standInDir() + QLatin1Char('/') + command + QStringLiteral(".out"));
        out.open(QIODevice::WriteOnly);
        out.write(output);
        QFile exit(standInDir() + QLatin1Char('/') + command + QStringLiteral(".code"));
        exit.open(QIODevice::WriteOnly);
        exit.write(QByteArray::number(code));
    }
    // A missing file reads as empty. For "args" that proves the command was not run, because a run
    // writes at least the command's own name there; for "input" it can also mean a run that was
    // given no input.
    QByteArray recorded(const QString &command, const QString &what) const
    {
        QFile file(standInDir() + QLatin1Char('/') + command + QLatin1Char('.') + what);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool logged(const QString &text) const { return log.mentions(text); }

    QString helper() const { return folder.filePath(QStringLiteral("data/QimVPN/OpenVPN/QimOVPN")); }
    // What an earlier version of the client unpacked.
    bool unpackOlderHelper() const
    {
        // Needs an earlier initialize(), which creates the folder. Truncating an existing file
        // keeps its permissions, so the older helper stays executable and differs from the asset
        // by content alone.
        QFile file(helper());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(olderHelper) == olderHelper.size();
    }
    QByteArray unpacked() const
    {
        QFile file(helper());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden files are listed too, so a temporary file with a leading dot would also show up as a
    // leftover.
    QStringList helperFolderFiles() const
    {
        return QDir(QFileInfo(helper()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    }

    static inline const QByteArray olderHelper = "#!/bin/sh\necho older helper\n";
};

} // namespace

// Each test builds its own World and so starts with an empty data folder, log and list of reports.
// QtTest calls a slot ending in _data first and then runs the test of that name once per row.
class TestOpenVpnService : public QObject {
    Q_OBJECT

private slots:
    void unpacksOnceThenUsesTheInstalledHelper()
    {
        World w;
        QVERIFY(finish(w.service.initialize()));
        QVERIFY(w.logged(QStringLiteral("📦 Extracting OpenVPN files from assets...")));
        QVERIFY(w.logged(QStringLiteral("✅ All files extracted successfully")));
        const QString helper = w.folder.filePath(QStringLiteral("data/QimVPN/OpenVPN/QimOVPN"));
        QCOMPARE(w.service.helperPath, std::optional<QString>(helper));
        QVERIFY(QFileInfo(helper).isExecutable());
        QVERIFY(!(QFile::permissions(helper) & (QFile::ReadOther | QFile::ReadGroup)));
        // A successful initialize() also starts the status poll.
        QVERIFY(w.service.statusTimer && w.service.statusTimer->isActive());

        // The log accumulates, so the first run's "Extracting" line has to go before its absence
        // can be checked.
        w.log.clear();
        QVERIFY(finish(w.service.initialize()));
        QVERIFY(w.logged(QStringLiteral("✅ Using existing OpenVPN installation")));
        QVERIFY(!w.logged(QStringLiteral("Extracting")));
    }

    // A helper unpacked by an earlier version is replaced by a bundled one
    // that differs, whole and owner-only; an identical one is used as it is.
    void differentBundledHelperReplacesTheUnpackedOne()
    {
        World w;
        QVERIFY(finish(w.service.initialize()));
        QVERIFY(w.unpackOlderHelper());
        w.log.clear();

        QVERIFY(finish(w.service.initialize()));
        QVERIFY(w.logged(QStringLiteral("📦 Extracting OpenVPN files from assets...")));
        QVERIFY(w.logged(QStringLiteral("✅ All files extracted successfully")));
        QCOMPARE(w.unpacked(), standIn);
        // Qt reports the owner's rights twice when the file belongs to the current user, as Owner
        // and as User flags, so mode 0700 reads as these six.
        QCOMPARE(QFile::permissions(w.helper()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        QCOMPARE(w.helperFolderFiles(), QStringList{QStringLiteral("QimOVPN")});
        QCOMPARE(w.service.helperPath, std::optional<QString>(w.helper()));

        w.log.clear();
        QVERIFY(finish(w.service.initialize()));
        QVERIFY(w.logged(QStringLiteral("✅ Using existing OpenVPN installation")));
        QVERIFY(!w.logged(QStringLiteral("Extracting")));
    }

    // The new helper cannot be written (here: a file size limit of the
    // process): the old one stays as it was, nothing half-written is left,
    // and the start fails as any failed unpacking does.
    void failedReplacementKeepsTheOldHelper()
    {
        World w;
        QVERIFY(finish(w.service.initialize()));
        QVERIFY(w.unpackOlderHelper());
        w.log.clear();
        // Starts as true, so the check below passes only if initialize() really returned false.
        bool initialised = true;
        {
            // 8 bytes cannot hold even the script's first line, as "#!/bin/sh" alone has 9. The
            // limit applies to the whole process, so its scope covers just the call under test.
            FileSizeLimit limit(8);
            QVERIFY(limit.isSet());
            initialised = finish(w.service.initialize());
        }
        QVERIFY(!initialised);
        QVERIFY(w.logged(QStringLiteral("❌ Error extracting OpenVPN: cannot write ") + w.helper()));
        QVERIFY(w.logged(QStringLiteral("❌ Failed to initialize OpenVPN")));
        // The first initialize() had set the path; the failed one must clear it even though the
        // old helper is still on disk.
        QVERIFY(!w.service.helperPath);
        QCOMPARE(w.unpacked(), World::olderHelper);
        QCOMPARE(w.helperFolderFiles(), QStringList{QStringLiteral("QimOVPN")});
    }

    void missingHelperLeavesTheServiceUninitialised()
    {
        World w(false);
        QVERIFY(!finish(w.service.initialize()));
        QVERIFY(w.logged(QStringLiteral("❌ Error extracting OpenVPN: asset openvpn/QimOVPN cannot be read")));
        QVERIFY(w.logged(QStringLiteral("❌ Failed to initialize OpenVPN")));
        QVERIFY(!w.service.helperPath);
        // The profile need not exist: connect() stops at the missing helper. The status query
        // likewise answers "Down" by itself and publishes nothing.
        QVERIFY(!finish(w.service.connect(QStringLiteral("/nowhere"), {}, {})));
        QVERIFY(w.logged(QStringLiteral("❌ OpenVPN not initialized")));
        QCOMPARE(finish(w.service.getStatus()).adapterStatus, QStringLiteral("Down"));
        QVERIFY(w.published.isEmpty());
    }

    void helperThatCannotRunAnswersDown()
    {
        World w;
        QVERIFY(finish(w.service.initialize()));
        // Taken away after initialize(), which needs to have set the path first. With no execute
        // bit left the start fails for root as well.
        QFile::setPermissions(*w.service.helperPath, QFile::ReadOwner | QFile::WriteOwner);
        const WindowsVPNStatus status = finish(w.service.getStatus());
        QCOMPARE(status.adapterStatus, QStringLiteral("Down"));
        QVERIFY(w.logged(QStringLiteral("Status error: the helper could not be started")));
        // Disconnect returns false here because the helper never ran; a helper that runs and
        // reports a failure still gives true, as disconnectEndsDownWhateverTheHelperSays() shows.
        QVERIFY(!finish(w.service.disconnect()));
        QVERIFY(w.logged(QStringLiteral("❌ Disconnect error: the helper could not be started")));
        QCOMPARE(w.service.currentStatus.adapterStatus, QStringLiteral("Down"));
    }

    // Only a parsed report is published; a failed one leaves the current status as it was.
    void statusAnswers_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("published");

        QTest::newRow("connected") << QByteArray(R"({"success":true,"connected":true,"process_running":true,"pid":7})")
                                   << 0 << "" << true;
        QTest::newRow("not JSON") << QByteArray("openvpn is fine\n") << 0
                                  << "Status error: the helper's output is not JSON" << false;
        QTest::newRow("text for a flag") << QByteArray(R"({"connected":"true"})") << 0
                                         << "Status error: \"connected\" has the wrong type" << false;
        // The output parses and even says connected, but the exit code outweighs it. The empty log
        // line means that no message is checked for this row.
        QTest::newRow("exit code 1") << QByteArray(R"({"connected":true})") << 1 << "" << false;
    }

    void statusAnswers()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, code);
        QFETCH(QString, logLine);
        QFETCH(bool, published);
        World w;
        QVERIFY(finish(w.service.initialize()));
        // "connecting" is a state that none of the answers yields, so a status left untouched can
        // be told from one reset to disconnected.
        w.service.currentStatus = WindowsVPNStatus::connecting();
        w.answer(QStringLiteral("status"), output, code);

        const WindowsVPNStatus status = finish(w.service.getStatus());
        // `published` also serves as the expected flag: the one row that is published is the
        // connected one, and the others must come back as not connected.
        QCOMPARE(status.connected, published);
        QCOMPARE(w.published.size(), published ? 1 : 0);
        QCOMPARE(w.service.currentStatus.state,
                 published ? WindowsVPNState::connected : WindowsVPNState::connecting);
        if (!logLine.isEmpty())
            QVERIFY2(w.logged(logLine), qPrintable(logLine));
        QCOMPARE(w.recorded(QStringLiteral("status"), QStringLiteral("args")), QByteArray("status\n--json\n"));
    }

    // The password reaches the helper on its input, never its command line;
    // the profile is written owner-only.
    void connectHandsThePasswordOverOnInput()
    {
        World w;
        // The engine brings its own service, so its state is read from engine.service and
        // w.published stays out of this test. It is created after the World, when the environment
        // already points to the test's folders.
        OVPNEngine engine;
        w.answer(QStringLiteral("check"), R"({"success":true,"drivers_installed":true})");
        w.answer(QStringLiteral("connect"), R"({"success":true,"message":"OpenVPN started","pid":4242})");
        const bool launched = finish(engine.connectopenvpn(QStringLiteral("client\nremote 192.0.2.1\n"),
                                                           QStringLiteral("s3cret-pass"), QStringLiteral("user_1")));
        QVERIFY(launched);
        // The script writes its arguments before it reads its input, so once the input is there
        // the "args" file is complete too.
        QTRY_VERIFY(!w.recorded(QStringLiteral("connect"), QStringLiteral("input")).isEmpty());
        const QString profile = w.folder.filePath(QStringLiteral("data/QimVPN/config.ovpn"));
        QCOMPARE(w.recorded(QStringLiteral("connect"), QStringLiteral("args")),
                 QStringLiteral("connect\n--json\n-c\n%1\n-u\nuser_1\n").arg(profile).toUtf8());
        QCOMPARE(w.recorded(QStringLiteral("connect"), QStringLiteral("input")), QByteArray("s3cret-pass\n"));
        QCOMPARE(QFile::permissions(profile), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QVERIFY(!w.log.mentions(QStringLiteral("s3cret-pass")));
        QVERIFY(w.log.mentions(QStringLiteral("🔄 Connecting to VPN...")));
        // A started openvpn is not yet a connected one: success leaves the state at connecting,
        // which is what makes the next connect be refused.
        QCOMPARE(engine.service->currentStatus.state, WindowsVPNState::connecting);

        // A second connect while connecting is refused.
        QVERIFY(!finish(engine.service->connect(profile, {}, {})));
        QVERIFY(w.log.mentions(QStringLiteral("⚠️ Already connected or connecting")));
    }

    // The helper answers once openvpn runs or with why it does not: a
    // refusal ends the connect with false, the helper's reason in the log
    // and the "down" report.
    void connectRefusedByTheHelper_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("openvpn stopped")
            << QByteArray(R"json({"success":false,"message":"openvpn stopped during start-up: Options error: You must define CA file (--ca)"})json")
            << 1 << "❌ Connect error: openvpn stopped during start-up: Options error: You must define CA file (--ca)";
        // An empty output leaves the exit code as the sole thing to report.
        QTest::newRow("no answer") << QByteArray() << 1 << "❌ Connect error: the helper gave no answer (exit code 1)";
        // The success flag decides, not the exit code: 0 does not turn a refusal into a connect.
        QTest::newRow("success false with exit code 0")
            << QByteArray(R"({"success":false,"message":"A tunnel is already running"})") << 0
            << "❌ Connect error: A tunnel is already running";
    }

    void connectRefusedByTheHelper()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, code);
        QFETCH(QString, logLine);
        World w;
        QVERIFY(finish(w.service.initialize()));
        w.answer(QStringLiteral("check"), R"({"success":true,"drivers_installed":true})");
        w.answer(QStringLiteral("connect"), output, code);
        QVERIFY(!finish(w.service.connect(QStringLiteral("/p"), QStringLiteral("pass-9c1e"), QStringLiteral("u"))));
        QVERIFY2(w.logged(logLine), qPrintable(logLine));
        QCOMPARE(w.recorded(QStringLiteral("connect"), QStringLiteral("input")), QByteArray("pass-9c1e\n"));
        QCOMPARE(w.published.size(), 2);
        QCOMPARE(w.published.front().adapterStatus, QStringLiteral("Connecting"));
        QCOMPARE(w.published.back().adapterStatus, QStringLiteral("Down"));
        QCOMPARE(w.service.currentStatus.state, WindowsVPNState::disconnected);
        QVERIFY(!w.log.mentions(QStringLiteral("pass-9c1e")));
    }

    // Missing drivers are installed first; a failed installation ends the connect.
    void connectInstallsMissingDrivers()
    {
        World w;
        QVERIFY(finish(w.service.initialize()));
        w.answer(QStringLiteral("check"), R"({"success":true,"drivers_installed":false})");
        w.answer(QStringLiteral("install"), R"({"success":false,"message":"no"})", 1);
        QVERIFY(!finish(w.service.connect(QStringLiteral("/p"), {}, {})));
        QVERIFY(w.logged(QStringLiteral("⚠️ Drivers not installed, installing now...")));
        QVERIFY(w.logged(QStringLiteral("❌ Driver installation failed")));
        QVERIFY(w.logged(QStringLiteral("❌ Failed to install drivers")));
        // No "connect" arguments were recorded, so the helper was not asked to connect after the
        // failed installation.
        QVERIFY(w.recorded(QStringLiteral("connect"), QStringLiteral("args")).isEmpty());

        w.answer(QStringLiteral("check"), "not json", 0);
        QVERIFY(!finish(w.service.connect(QStringLiteral("/p"), {}, {})));
        QVERIFY(w.logged(QStringLiteral("❌ Check error: the helper's output is not JSON")));
    }

    void disconnectEndsDownWhateverTheHelperSays()
    {
        World w;
        QVERIFY(finish(w.service.initialize()));
        w.answer(QStringLiteral("disconnect"), R"({"success":false,"message":"openvpn did not stop"})", 1);
        QVERIFY(finish(w.service.disconnect()));
        QVERIFY(w.logged(QStringLiteral("⚠️ Disconnect completed")));
        QCOMPARE(w.published.size(), 2);
        QCOMPARE(w.published.front().adapterStatus, QStringLiteral("Disconnecting"));
        QCOMPARE(w.published.back().adapterStatus, QStringLiteral("Down"));

        // Leaving out the code writes 0 over the 1 set above, so this run succeeds in both output
        // and exit code.
        w.answer(QStringLiteral("disconnect"), R"({"success":true})");
        QVERIFY(finish(w.service.disconnect()));
        QVERIFY(w.logged(QStringLiteral("✅ Disconnected successfully")));
    }

    // The poll runs every 5 s on the clock and publishes what it reads.
    void statusPollEveryFiveSeconds()
    {
        World w;
        ManualClock clock;
        // Installed before initialize(), so the poll timer is started on the manual clock and not
        // on the World's real one.
        ScopedClock scoped(clock);
        w.answer(QStringLiteral("status"), R"({"connected":false,"process_running":true})");
        QVERIFY(finish(w.service.initialize()));
        // Each poll logs as it starts, before its helper run.
        const QString polling = QStringLiteral("Getting status...");
        const int pollsBefore = w.log.count(polling);
        // One millisecond short of the interval. The queued events are then run to give a poll
        // that came too early the chance to show itself; the next step of 1 ms completes the 5000.
        clock.advance(4999ms);
        testing::runQueuedEvents();
        QCOMPARE(w.log.count(polling), pollsBefore);
        QVERIFY(w.published.isEmpty());
        clock.advance(1ms);
        QCOMPARE(w.log.count(polling), pollsBefore + 1);
        // The poll starts inside advance(), but its helper is a real process that ends in real
        // time, so the report has to be waited for. Waiting before the next advance also keeps the
        // two helper runs apart.
        QTRY_COMPARE(w.published.size(), 1);
        clock.advance(5s);
        QTRY_COMPARE(w.published.size(), 2);
        QVERIFY(w.published.back().isProcessRunning());
        // The manual clock is declared after the World and is destroyed before it, so the timer
        // running on that clock must be gone first.
        w.service.statusTimer.reset();
    }
};

// The guiless main provides a QCoreApplication, whose event loop the timers and helper processes
// need, without requiring a display.
QTEST_GUILESS_MAIN(TestOpenVpnService)
#include "test_openvpn_service.moc"
