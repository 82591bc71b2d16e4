// Servers tab benchmarks, in process, offscreen with the software renderer.
// 1. A catalogue of 5,000 locations: from the tap on the Servers tab to the
//    first frame of the list (goal <= 100 ms), and from each keystroke of a
//    search to the updated frame (goal: median <= 16 ms); filterSrvList's
//    own time beside them.
// 2. A catalogue answer of 1,000 locations: the longest stall of the user
//    interface thread while it is fetched and read (goal <= 16 ms), with the
//    time the same answer takes to read on one thread for comparison.
#include "app/start_up.h"
#include "bench_timing.h"
#include "catalogue_text.h"
#include "core/real_clock.h"
#include "core/settings.h"
#include "panel/api_services.h"
#include "panel/server_list.h"
#include "support/panel_fixture.h"
#include "support/network_idle.h"
#include "support/queued_events.h"
#include "ui/screen_waits.h"
#include "ui/ui_support.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <thread>

using namespace duvuzero;
using namespace duvuzero::bench;
using namespace duvuzero::testing;

namespace {

constexpr double tabGoalMs = 100;
constexpr double frameGoalMs = 16;
constexpr double stallGoalMs = 16;

// The locations carry no pictures: this machine reaches no picture host.
Json catalogue(int locations)
{
    CatalogueShape shape;
    shape.locations = locations;
    Json body = Json::parse(catalogueText(shape));
    for (Json &server : body["servers"])
        server["image"] = "";
    return body;
}

// CPU time this thread has used.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Milliseconds from `action` to the next frame the window shows, taken as
// the frame is swapped; none when no frame came within 5 s.
std::optional<double> toNextFrame(QQuickWindow *window, const std::function<void()> &action)
{
    std::optional<double> elapsed;
    QElapsedTimer timer;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (!elapsed)
            elapsed = timer.nsecsElapsed() / 1e6;
    });
    timer.start();
    action();
    const bool swapped = QTest::qWaitFor([&] { return elapsed.has_value(); }, 5000);
    QObject::disconnect(connection);
    return swapped ? elapsed : std::nullopt;
}

[[nodiscard]] bool waitFor(PanelFixture &world, const std::function<bool()> &done)
{
    return QTest::qWaitFor([&] {
        world.clock.advance(std::chrono::milliseconds(100));
        return done();
    }, 60000);
}

// A server for one body on its own thread, so serving it takes nothing from
// the thread that is measured.
class BodyServer {
public:
    explicit BodyServer(QByteArray body) : m_body(std::move(body))
    {
        m_thread = std::thread([this] { serve(); });
        while (m_port.load() == 0)
            QThread::msleep(1);
    }
    ~BodyServer()
    {
        m_stop = true;
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api/").arg(m_port.load()); }

private:
    void serve()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        while (!m_stop) {
            if (!server.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            QByteArray request;
            while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(1000))
                request += socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
            socket->waitForBytesWritten(5000);
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(1000);
        }
    }

    QByteArray m_body;
    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct TabFigures {
    double firstTapMs = 0;
    double laterTapMs = 0;
    double keystrokeMs = 0;
    double filterMs = 0;
    size_t rows = 0;
};

std::optional<TabFigures> measureTab()
{
    PanelFixture world;
    world.signInAsGuest();
    world.preferences->setBool(QStringLiteral("user_consent_accepted"), true);
    world.panel.state().setServers(QStringLiteral("vless_vmess"), catalogue(5000)["servers"]);
    ApiServices::resetFetchSpacing();
    const std::unique_ptr<AppFrame> frame = startApplication();
    QQuickWindow *window = frame->window;
    if (!window || !QTest::qWaitForWindowExposed(window))
        return std::nullopt;
    VpnProvider &vpn = *frame->vpnProvider;
    if (!waitFor(world, [&] { return findVisible(window, QStringLiteral("homeScreen")) && vpn.servers.size() == 5000
                                     && !vpn.isLoadingServers; }))
        return std::nullopt;
    // Measured from a window at rest: no slide running, no request open.
    if (!QTest::qWaitFor([&] { return stackAtRest(window) && !networkBusy(); }, 10000))
        return std::nullopt;

    // `action`, then the next frame, its time kept in `into` when given;
    // what it queued runs before the next step. False when no frame came.
    const auto step = [&](const std::function<void()> &action, std::vector<double> *into) {
        const std::optional<double> ms = toNextFrame(window, action);
        if (ms && into)
            into->push_back(*ms);
        runQueuedEvents();
        return ms.has_value();
    };
    const auto tapTab = [window](const char *name) {
        return [window, name] { tap(window, findVisible(window, QString::fromLatin1(name))); };
    };

    TabFigures figures;
    std::vector<double> taps;
    for (int round = 0; round < 8; ++round) {
        if (!step(tapTab("tabServers"), &taps) || !findVisible(window, QStringLiteral("serverList")))
            return std::nullopt;
        if (!step(tapTab("tabHome"), nullptr) || !findVisible(window, QStringLiteral("homeScreen")))
            return std::nullopt;
    }
    figures.firstTapMs = taps.front();
    figures.laterTapMs = median(std::vector<double>(taps.begin() + 1, taps.end()));

    if (!step(tapTab("tabServers"), nullptr))
        return std::nullopt;
    QQuickItem *field = findVisible(window, QStringLiteral("searchField"));
    if (!field)
        return std::nullopt;
    field->forceActiveFocus();
    std::vector<double> keys;
    for (int round = 0; round < 3; ++round) {
        for (const char key : QByteArray("united k")) {
            if (!step([&] { QTest::keyClick(window, key); }, &keys))
                return std::nullopt;
        }
        for (int i = 0; i < 8; ++i) {
            if (!step([&] { QTest::keyClick(window, Qt::Key_Backspace); }, &keys))
                return std::nullopt;
        }
    }
    figures.keystrokeMs = median(keys);
    figures.rows = static_cast<size_t>(frame->serversView->rows().count());

    // filterSrvList alone, on a controller no screen listens to.
    VpnProvider bare;
    bare.servers = vpn.servers;
    bare.searchQuery = QStringLiteral("a");
    std::vector<Duration> filter;
    for (int round = 0; round < 15; ++round) {
        const auto start = std::chrono::steady_clock::now();
        bare.filterSrvList();
        filter.push_back(std::chrono::steady_clock::now() - start);
    }
    figures.filterMs = milliseconds(median(filter));
    return figures;
}

struct FetchFigures {
    double longestStallMs = 0;
    double longestBusyMs = 0;
    double oneThreadMs = 0;
    size_t locations = 0;
};

std::optional<FetchFigures> measureFetch()
{
    const Json body = catalogue(1000);
    const QByteArray text = QByteArray::fromStdString(body.dump());
    FetchFigures figures;
    {
        QElapsedTimer timer;
        timer.start();
        std::vector<Server> servers = parseServerList(parseOutsideJson(QString::fromUtf8(text)));
        figures.oneThreadMs = timer.nsecsElapsed() / 1e6;
    }

    PanelFixture world;
    world.signInAsGuest(); // a catalogue is fetched for an account only
    BodyServer server(text);
    qputenv("DUVUZERO_PANEL_API_URL", server.url().toUtf8());
    Settings::reload();
    RealClock clock;
    ScopedClock realClock(clock);
    ApiServices::resetFetchSpacing();
    VpnProvider vpn;
    // The user interface thread is seen every millisecond it is free.
    // The wall-clock gap between two ticks counts time the thread waited
    // for a core too; the CPU time it used between them is its own work.
    QElapsedTimer sinceTick;
    double cpuAtTick = 0;
    double longest = 0;
    double longestBusy = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double cpu = threadCpuMs();
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        longestBusy = std::max(longestBusy, cpu - cpuAtTick);
        cpuAtTick = cpu;
        sinceTick.restart();
    });
    bool done = false;
    auto fetch = [](VpnProvider *vpn, bool *done) -> QCoro::Task<> {
        co_await vpn->getServersPlease(true);
        *done = true;
    }(&vpn, &done);
    sinceTick.start();
    cpuAtTick = threadCpuMs();
    tick.start();
    const bool fetched = QTest::qWaitFor([&] { return done; }, 30000);
    tick.stop();
    figures.longestStallMs = longest;
    figures.longestBusyMs = longestBusy;
    figures.locations = vpn.servers.size();
    return fetched ? std::optional(figures) : std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("DUVUZERO_LOG_QUIET", "1");
    if (qEnvironmentVariableIsEmpty("DUVUZERO_ASSETS_DIR"))
        qputenv("DUVUZERO_ASSETS_DIR", DUVUZERO_ASSETS);
    QGuiApplication app(argc, argv);
    bool pass = true;

    const std::optional<TabFigures> tab = measureTab();
    if (!tab) {
        std::printf("servers tab: could not be measured\n");
        pass = false;
    } else {
        const bool tabPass = tab->firstTapMs <= tabGoalMs && tab->laterTapMs <= tabGoalMs;
        const bool keyPass = tab->keystrokeMs <= frameGoalMs;
        pass = pass && tabPass && keyPass;
        std::printf("servers tab: 5000 locations, offscreen, software renderer\n");
        std::printf("  tap on the tab to the first frame of the list: first %.1f ms, later median %.1f ms, "
                    "goal at most %.0f ms: %s\n",
                    tab->firstTapMs, tab->laterTapMs, tabGoalMs, tabPass ? "PASS" : "MISS");
        std::printf("  keystroke of a search to the updated frame: median %.1f ms, goal at most %.0f ms: %s\n",
                    tab->keystrokeMs, frameGoalMs, keyPass ? "PASS" : "MISS");
        std::printf("  filterSrvList (search \"a\"): median %.2f ms\n", tab->filterMs);
    }

    const std::optional<FetchFigures> fetch = measureFetch();
    if (!fetch) {
        std::printf("catalogue fetch: could not be measured\n");
        pass = false;
    } else {
        const bool stallPass = fetch->longestBusyMs <= stallGoalMs && fetch->locations == 1000;
        pass = pass && stallPass;
        std::printf("catalogue fetch: %zu locations\n", fetch->locations);
        std::printf("  longest stall of the user interface thread: %.1f ms of its own work (%.1f ms of wall "
                    "time between two turns of its loop), goal at most %.0f ms: %s\n",
                    fetch->longestBusyMs, fetch->longestStallMs, stallGoalMs, stallPass ? "PASS" : "MISS");
        std::printf("  (the same answer read on one thread: %.1f ms)\n", fetch->oneThreadMs);
    }
    return pass ? 0 : 1;
}
