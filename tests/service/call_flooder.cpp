// call_flooder: one user's flood of calls to the tunnel service, for the
// tests and the benchmark that play a user who floods it. Every call is
// asynchronous; it ends by itself once its calls are answered or its time
// is up, whichever comes first.
//   call_flooder flood METHOD SIZE CONNECTIONS IN_FLIGHT TOTAL SECONDS [warm]
//       METHOD      start-singbox | start-openvpn | status | stop | output |
//                   kill-switch | unknown (a method the service does not
//                   have, with one text of SIZE bytes: what Qt and libdbus
//                   spend on a message before any code of the service runs)
//       SIZE        bytes of the configuration, profile or text
//       CONNECTIONS bus connections of its own, each keeping IN_FLIGHT calls
//                   waiting at a time; TOTAL calls in all
//       warm        each connection makes one Status call and waits for its
//                   answer before the flood (the service knows it then)
//     Prints "sent N answered M unanswered K", then one line "<answer> COUNT"
//     per kind of answer ("ok" or the error's name), sorted.
//   call_flooder status-times COUNT
//       COUNT Status calls one after another on one connection; prints
//       "status median-us X max-us Y failed Z" (Z: answers that were errors).
#include "service/tunnel_bus_names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QMap>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace duvuzero;

namespace {

QDBusMessage methodCall(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(tunnelbus::serviceName, tunnelbus::objectPath,
                                                          tunnelbus::interfaceName, method);
    message.setArguments(arguments);
    return message;
}

// A JSON object (or a profile) of exactly `size` bytes: the service would
// have to read all of it to find anything wrong.
QString payload(const QString &method, qsizetype size)
{
    const QString head
        = method == QLatin1String("start-openvpn") ? QStringLiteral("client\n#") : QStringLiteral("{\"p\":\"");
    const QString tail = method == QLatin1String("start-openvpn") ? QStringLiteral("\n") : QStringLiteral("\"}");
    const qsizetype fill = std::max<qsizetype>(0, size - head.size() - tail.size());
    return head + QString(fill, QLatin1Char('a')) + tail;
}

QDBusMessage floodCall(const QString &method, const QString &text)
{
    if (method == QLatin1String("start-singbox"))
        return methodCall(QStringLiteral("StartSingBox"), {text});
    if (method == QLatin1String("start-openvpn"))
        return methodCall(QStringLiteral("StartOpenVpn"), {text, QStringLiteral("user"), QStringLiteral("password")});
    if (method == QLatin1String("stop"))
        return methodCall(QStringLiteral("Stop"));
    if (method == QLatin1String("output"))
        return methodCall(QStringLiteral("Output"), {qint64(0)});
    if (method == QLatin1String("kill-switch"))
        return methodCall(QStringLiteral("SetKillSwitch"), {false, true});
    if (method == QLatin1String("unknown"))
        return methodCall(QStringLiteral("NoSuchMethod"), {text});
    return methodCall(QStringLiteral("Status"));
}

class Flood : public QObject {
public:
    Flood(QDBusMessage call, int connections, int inFlight, int total, int seconds, bool warm)
        : m_call(std::move(call))
        , m_inFlight(inFlight)
        , m_total(total)
        , m_limitMs(seconds * 1000)
    {
        m_clock.start();
        for (int i = 0; i < connections; ++i) {
            QDBusConnection bus
                = QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("flood-%1").arg(i));
            if (!bus.isConnected()) {
                ++m_answers[QStringLiteral("no-connection")];
                continue;
            }
            m_buses.push_back(bus);
        }
        for (QDBusConnection &bus : m_buses) {
            if (warm) {
                // One call at a time until the service has answered it.
                auto *watcher = new QDBusPendingCallWatcher(
                    bus.asyncCall(methodCall(QStringLiteral("Status")), remainingMs()), this);
                connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, bus, watcher] {
                    watcher->deleteLater();
                    for (int i = 0; i < m_inFlight; ++i)
                        send(bus);
                });
                continue;
            }
            for (int i = 0; i < m_inFlight; ++i)
                send(bus);
        }
        QTimer::singleShot(m_limitMs, this, [this] { finish(); });
        if (m_buses.empty())
            QTimer::singleShot(0, this, [this] { finish(); });
    }

private:
    int remainingMs() const { return std::max<int>(1, m_limitMs - static_cast<int>(m_clock.elapsed())); }

    void send(QDBusConnection bus)
    {
        if (m_sent >= m_total || m_done)
            return;
        ++m_sent;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(m_call, remainingMs()), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, bus, watcher] {
            watcher->deleteLater();
            if (m_done)
                return;
            const QDBusMessage reply = watcher->reply();
            // A call that ran out of time is no answer.
            if (reply.type() == QDBusMessage::ErrorMessage
                && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
                ++m_timedOut;
            else
                ++m_answers[reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QStringLiteral("ok")];
            ++m_answered;
            if (m_answered >= m_total)
                finish();
            else
                send(bus);
        });
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        const int answered = m_answered - m_timedOut;
        std::printf("sent %d answered %d unanswered %d\n", m_sent, answered, m_sent - answered);
        for (auto it = m_answers.cbegin(); it != m_answers.cend(); ++it)
            std::printf("%s %d\n", qPrintable(it.key()), it.value());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    QDBusMessage m_call;
    int m_inFlight;
    int m_total;
    int m_limitMs;
    QElapsedTimer m_clock;
    std::vector<QDBusConnection> m_buses;
    int m_sent = 0;
    int m_answered = 0;
    int m_timedOut = 0;
    bool m_done = false;
    QMap<QString, int> m_answers;
};

int statusTimes(int count)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    std::vector<qint64> times;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = bus.call(methodCall(QStringLiteral("Status")), QDBus::Block, 30000);
        times.push_back(clock.nsecsElapsed() / 1000);
        failed += reply.type() == QDBusMessage::ErrorMessage ? 1 : 0;
    }
    std::sort(times.begin(), times.end());
    std::printf("status median-us %lld max-us %lld failed %d\n",
                times.empty() ? 0LL : static_cast<long long>(times[times.size() / 2]),
                times.empty() ? 0LL : static_cast<long long>(times.back()), failed);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tunnelbus::registerErrorTypes();
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("status-times"))
        return statusTimes(arguments.value(1).toInt());
    if (arguments.value(0) != QLatin1String("flood") || arguments.size() < 7) {
        std::printf("error usage: call_flooder flood METHOD SIZE CONNECTIONS IN_FLIGHT TOTAL SECONDS [warm]\n");
        return 2;
    }
    const QString method = arguments.value(1);
    const QDBusMessage call = floodCall(method, payload(method, arguments.value(2).toLongLong()));
    Flood flood(call, arguments.value(3).toInt(), arguments.value(4).toInt(), arguments.value(5).toInt(),
                arguments.value(6).toInt(), arguments.value(7) == QLatin1String("warm"));
    return app.exec();
}
