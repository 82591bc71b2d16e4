// The tunnel service while a user polkit refuses floods it from many bus
// connections (call_flooder, run as that user): with the largest messages
// the bus carries, and with thousands of small calls. Root and an allowed
// user are answered promptly and rightly meanwhile, and can start and stop
// a tunnel; a configuration over the limit is refused before polkit is
// asked; a caller over its bound of calls is told so while others are served.
#include "support/singbox_stand_in.h"
#include "tunnel_call_as.h"
#include "support/system_bus_world.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace duvuzero::testing;
using User = SystemBusWorld::User;

namespace {

// The largest message the system bus carries (max_message_size in
// /usr/share/dbus-1/system.conf) holds a text of a little less.
constexpr qsizetype largestText = 32 * 1024 * 1024 - 4096;
constexpr qsizetype configurationLimit = 1024 * 1024;
constexpr qsizetype credentialLimit = 4096;
// How long an answer may take while the flood goes on, on a loaded machine.
constexpr qint64 promptMs = 5000;

const QString tooManyCalls = QStringLiteral("org.duvuzero.Tunnel1.Error.TooManyCalls");

} // namespace

class TestServiceFlood : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SystemBusWorld> m_world;
    std::unique_ptr<QProcess> m_service;
    std::vector<std::unique_ptr<QProcess>> m_flooders;
    QString m_rootConnection;

    QString programFolder() const { return m_world->folder() + QStringLiteral("/programs"); }
    QString singbox() const { return programFolder() + QStringLiteral("/sing-box"); }

    static User root() { return rootUser(); }
    static bool ended(QProcess &process, int limitMs) { return processEnded(process, limitMs); }

    // One call through tunnel_call as `user`: its line of answer.
    QByteArray call(const User &user, const QStringList &arguments) const
    {
        return callTunnelAs(*m_world, user, QStringLiteral(TUNNEL_CALL_EXECUTABLE), arguments);
    }

    QString stateOf(const User &user) const
    {
        const QByteArray line = call(user, {QStringLiteral("status")});
        return line.startsWith("ok ") ? QJsonDocument::fromJson(line.mid(3)).array().at(0).toString()
                                      : QString::fromUtf8(line);
    }

    // A file any test user may read.
    QString textFile(const QByteArray &text) const
    {
        static int count = 0;
        const QString path = m_world->folder() + QStringLiteral("/text-%1").arg(++count);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return {};
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        return path;
    }

    // A JSON object of exactly `size` bytes, the accepted configuration
    // padded with spaces.
    static QByteArray configurationOfSize(qsizetype size)
    {
        QByteArray text = acceptedConfig().toUtf8();
        text.append(QByteArray(size - text.size(), ' '));
        return text;
    }

    // Root's Status on a connection of the test's own: the state, or the
    // error; `tookMs` how long the answer took.
    QString rootStatus(qint64 *tookMs) const
    {
        QDBusConnection bus(m_rootConnection);
        QDBusMessage status = QDBusMessage::createMethodCall(
            QStringLiteral("org.duvuzero.Tunnel1"), QStringLiteral("/org/duvuzero/Tunnel1"),
            QStringLiteral("org.duvuzero.Tunnel1"), QStringLiteral("Status"));
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = bus.call(status, QDBus::Block, 30000);
        *tookMs = clock.elapsed();
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : reply.errorName();
    }

    // A flood of the refused user, running.
    QProcess &flood(const QStringList &arguments)
    {
        m_flooders.push_back(std::make_unique<QProcess>());
        QProcess &flooder = *m_flooders.back();
        m_world->startAs(flooder, m_world->otherUser(), QStringLiteral(CALL_FLOODER_EXECUTABLE),
                         QStringList{QStringLiteral("flood")} + arguments);
        return flooder;
    }

    bool flooding() const
    {
        return std::any_of(m_flooders.begin(), m_flooders.end(),
                           [](const auto &flooder) { return flooder->state() != QProcess::NotRunning; });
    }

    // What a flood's calls were answered: answer -> count, and "unanswered".
    static QMap<QString, int> answersOf(QProcess &flooder)
    {
        QMap<QString, int> answers;
        const QList<QByteArray> lines = flooder.readAllStandardOutput().trimmed().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "sent")
                answers.insert(QStringLiteral("unanswered"), words.value(5).toInt());
            else if (words.size() == 2)
                answers.insert(QString::fromUtf8(words.value(0)), words.value(1).toInt());
        }
        return answers;
    }

    // Root's Status promptly and rightly; false with why not in `why`.
    bool rootSees(const QString &expected, qint64 *slowest, QString *why) const
    {
        qint64 took = 0;
        const QString state = rootStatus(&took);
        *slowest = std::max(*slowest, took);
        if (state != expected)
            *why = QStringLiteral("root's Status: %1, not %2").arg(state, expected);
        else if (took > promptMs)
            *why = QStringLiteral("root waited %1 ms for a Status").arg(took);
        return why->isEmpty();
    }

    // While the floods run: root's Status answers promptly and rightly, and
    // the allowed user starts, reads and stops a tunnel. Then every call of
    // the floods was answered, and none was let through.
    void othersAreServedDuringTheFlood()
    {
        const User &user = m_world->allowedUser();
        qint64 slowest = 0;
        QString why;
        QVERIFY2(rootSees(QStringLiteral("down"), &slowest, &why), qPrintable(why));
        QCOMPARE(call(user, {QStringLiteral("start-singbox"), textFile(acceptedConfig().toUtf8())}),
                 QByteArray("ok []"));
        QCOMPARE(stateOf(user), QStringLiteral("connected"));
        QVERIFY2(rootSees(QStringLiteral("connected"), &slowest, &why), qPrintable(why));
        QCOMPARE(call(user, {QStringLiteral("stop")}), QByteArray("ok [true]"));
        QCOMPARE(stateOf(user), QStringLiteral("down"));
        QVERIFY2(flooding(), "the flood ended before the others were served: it proves nothing");
        int rootCalls = 0;
        while (flooding()) {
            QVERIFY2(rootSees(QStringLiteral("down"), &slowest, &why), qPrintable(why));
            ++rootCalls;
            // A pause between calls, cut short when the floods end.
            if (QTest::qWaitFor([&] { return !flooding(); }, 20))
                break;
        }
        for (const auto &flooder : m_flooders) {
            const QMap<QString, int> answers = answersOf(*flooder);
            qInfo() << "flood answers" << answers << "root's Status calls" << rootCalls << "slowest" << slowest << "ms";
            QVERIFY2(answers.contains(QStringLiteral("unanswered")), "the flooder did not report");
            QCOMPARE(answers.value(QStringLiteral("unanswered")), 0);
            QVERIFY(!answers.contains(QStringLiteral("ok")));
        }
    }

private slots:
    void init()
    {
        if (const QString reason = SystemBusWorld::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_world = std::make_unique<SystemBusWorld>();
        QVERIFY2(m_world->start(), qPrintable(m_world->error()));
        const QString conf = placeServiceWithSingBox(*m_world, QStringLiteral(FAKE_SINGBOX_EXECUTABLE), singbox(),
                                                     m_world->folder() + QStringLiteral("/run"));
        QVERIFY(!conf.isEmpty());
        m_service = std::make_unique<QProcess>();
        m_service->setProcessEnvironment(m_world->environment());
        m_service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service->start(QStringLiteral(DUVUZERO_SERVICE_EXECUTABLE), {QStringLiteral("--config"), conf});
        QVERIFY(m_service->waitForStarted(10000));
        m_rootConnection = QStringLiteral("root-%1").arg(QTest::currentTestFunction());
        QVERIFY(QDBusConnection::connectToBus(m_world->busAddress(), m_rootConnection).isConnected());
        QVERIFY(QTest::qWaitFor([&] { return call(root(), {QStringLiteral("status")}).startsWith("ok "); }, 20000));
    }

    void cleanup()
    {
        for (const auto &flooder : m_flooders) {
            flooder->kill();
            flooder->waitForFinished(10000);
        }
        m_flooders.clear();
        if (!m_rootConnection.isEmpty())
            QDBusConnection::disconnectFromBus(m_rootConnection);
        if (m_service) {
            m_service->kill();
            m_service->waitForFinished(10000);
        }
        m_service.reset();
        m_world.reset();
    }

    // Starts with the largest configurations the bus carries, and with ones
    // just at the limit, from several connections at once. (The bus itself
    // refuses any message to the service while more than 127 MiB wait for
    // it, max_outgoing_bytes: the flood stays under that.)
    void largeFlood()
    {
        flood({QStringLiteral("start-singbox"), QString::number(largestText), QStringLiteral("2"), QStringLiteral("1"),
               QStringLiteral("24"), QStringLiteral("120")});
        flood({QStringLiteral("start-openvpn"), QString::number(largestText), QStringLiteral("1"), QStringLiteral("1"),
               QStringLiteral("12"), QStringLiteral("120")});
        flood({QStringLiteral("start-singbox"), QString::number(configurationLimit), QStringLiteral("4"),
               QStringLiteral("2"), QStringLiteral("600"), QStringLiteral("120")});
        othersAreServedDuringTheFlood();
    }

    // Thousands of small calls, readings and starts and stops, from many
    // connections, each keeping many calls waiting.
    void smallFlood()
    {
        for (const QString &method :
             {QStringLiteral("status"), QStringLiteral("stop"), QStringLiteral("start-singbox")}) {
            flood({method, QStringLiteral("2000"), QStringLiteral("60"), QStringLiteral("16"), QStringLiteral("30000"),
                   QStringLiteral("120")});
        }
        othersAreServedDuringTheFlood();
    }

    void oversizeInputIsRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<qsizetype>("profileSize");
        QTest::addColumn<qsizetype>("usernameSize");
        QTest::addColumn<qsizetype>("passwordSize");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray overConfiguration = "error org.duvuzero.Tunnel1.Error.InvalidInput: the %1 is larger than the "
                                             "service takes: at most 1 MiB (1048576 bytes)";
        const QByteArray overCredential = "error org.duvuzero.Tunnel1.Error.InvalidInput: the %1 is larger than the "
                                          "service takes: at most 4 KiB (4096 bytes)";
        // With polkit gone, a call that reaches it is refused as not allowed.
        const QByteArray reachedPolkit = "error org.duvuzero.Tunnel1.Error.PermissionDenied: ";
        QTest::newRow("configuration over the limit")
            << "start-singbox" << configurationLimit + 1 << qsizetype(0) << qsizetype(0)
            << QByteArray(overConfiguration).replace("%1", "sing-box configuration");
        QTest::newRow("configuration at the limit")
            << "start-singbox" << configurationLimit << qsizetype(0) << qsizetype(0) << reachedPolkit;
        QTest::newRow("profile over the limit")
            << "start-openvpn" << configurationLimit + 1 << qsizetype(4) << qsizetype(4)
            << QByteArray(overConfiguration).replace("%1", "OpenVPN profile");
        QTest::newRow("user name over the limit")
            << "start-openvpn" << qsizetype(100) << credentialLimit + 1 << qsizetype(4)
            << QByteArray(overCredential).replace("%1", "user name");
        QTest::newRow("password over the limit")
            << "start-openvpn" << qsizetype(100) << qsizetype(4) << credentialLimit + 1
            << QByteArray(overCredential).replace("%1", "password");
        QTest::newRow("credentials at the limit")
            << "start-openvpn" << qsizetype(100) << credentialLimit << credentialLimit << reachedPolkit;
    }

    // Input over the limit is refused before polkit is asked, naming the
    // limit: with polkit gone the answer is still InvalidInput.
    void oversizeInputIsRefusedAtOnce()
    {
        QFETCH(QString, method);
        QFETCH(qsizetype, profileSize);
        QFETCH(qsizetype, usernameSize);
        QFETCH(qsizetype, passwordSize);
        QFETCH(QByteArray, answer);
        m_world->stopPolkit();
        QByteArray answered;
        if (method == QLatin1String("start-singbox")) {
            answered = call(m_world->allowedUser(), {method, textFile(configurationOfSize(profileSize))});
        } else {
            QByteArray profile = "client\nremote 198.51.100.1 1194 udp\n";
            profile.append(QByteArray(profileSize - profile.size(), '#'));
            answered = call(m_world->allowedUser(), {method, textFile(profile), QString(usernameSize, QLatin1Char('u')),
                                                     textFile(QByteArray(passwordSize, 'p'))});
        }
        QVERIFY(m_world->startPolkit());
        QVERIFY2(answered.startsWith(answer), answered.constData());
    }

    // One user's calls over its bound are refused at once with TooManyCalls,
    // on whichever of its connections they come; another user's are served
    // meanwhile.
    void callsOverTheBoundAreRefused()
    {
        // Each connection first lets the service learn who it is; then it
        // has 100 stops waiting at once (each waits for polkit).
        QProcess &flooder
            = flood({QStringLiteral("stop"), QStringLiteral("0"), QStringLiteral("8"), QStringLiteral("100"),
                     QStringLiteral("20000"), QStringLiteral("120"), QStringLiteral("warm")});
        const QByteArray times = m_world
                                     ->runAs(m_world->allowedUser(), QStringLiteral(CALL_FLOODER_EXECUTABLE),
                                             {QStringLiteral("status-times"), QStringLiteral("50")})
                                     .output;
        // Still flooding once they were answered: they were answered meanwhile.
        QVERIFY2(flooding(), "the flood ended before the other user was served: it proves nothing");
        QVERIFY2(times.contains(" failed 0"), times.constData());
        QVERIFY(ended(flooder, 120000));
        const QMap<QString, int> answers = answersOf(flooder);
        qInfo() << "flood answers" << answers << times.trimmed();
        QCOMPARE(answers.value(QStringLiteral("unanswered")), 0);
        QVERIFY2(answers.value(tooManyCalls) > 1000, "the flood did not go over its bound");
        QVERIFY(answers.value(QStringLiteral("org.duvuzero.Tunnel1.Error.PermissionDenied")) > 0);
        QCOMPARE(answers.value(tooManyCalls)
                     + answers.value(QStringLiteral("org.duvuzero.Tunnel1.Error.PermissionDenied")),
                 20000);
    }
};

QTEST_GUILESS_MAIN(TestServiceFlood)
#include "test_service_flood.moc"
