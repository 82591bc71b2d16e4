// eSIM benchmarks, offscreen with the software renderer, against the
// development eSIM store on the real clock.
// 1. The plans page answered with 100 plans: time from the answer's arrival
//    to the first frame drawn after it; goal <= 50 ms (median of the runs).
// 2. Flags: every flag request of the destinations page asks for the 80 px
//    picture, and a second visit makes no new request (the store's log).
#include "app/start_up.h"
#include "bench_environment.h"
#include "bench_timing.h"
#include "core/screen_stack.h"
#include "core/settings.h"
#include "esim_store.h"
#include "ui/ui_support.h"
#include "views/esim/esim_countries_view.h"
#include "views/esim/esim_plans_view.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace duvuzero;

namespace {

constexpr double firstFrameGoalMs = 50.0;
constexpr int planCount = 100;
constexpr int waitLimitMs = 20000;

QCoro::Task<> initialisationThatNeverEnds(ViewRef)
{
    co_await std::suspend_always{};
}

Json hundredPlans(const QString &code, const QString &imageBaseUrl)
{
    const Json base = devpanel::madeUpPlans(code, imageBaseUrl);
    Json plans = Json::array();
    for (int i = 0; i < planCount; ++i) {
        Json plan = base[static_cast<size_t>(i) % base.size()];
        plan["offerId"] = plan.value("offerId", std::string()) + "_" + std::to_string(i);
        plans.push_back(std::move(plan));
    }
    return plans;
}

int visibleFlags(QQuickItem *root)
{
    if (!root || !root->isVisible())
        return 0;
    int count = root->objectName() == QLatin1String("flagPicture") && root->property("status").toInt() == 1 ? 1 : 0;
    for (QQuickItem *child : root->childItems())
        count += visibleFlags(child);
    return count;
}

// One visit of the plans page: the time from the plans' arrival to the next
// frame the window finished, in ms.
std::optional<double> plansFirstFrame(QQuickWindow &window)
{
    EsimPlansView::open(QStringLiteral("DE"), QStringLiteral("Germany"));
    QPointer<QQuickItem> page;
    if (!QTest::qWaitFor([&] {
            page = testing::findItem(window.contentItem(), QStringLiteral("esimPlansScreen"));
            return page != nullptr;
        }, waitLimitMs))
        return std::nullopt;
    EsimPlansView *view = page->findChild<EsimPlansView *>();
    if (!view || !view->loading())
        return std::nullopt;

    QElapsedTimer sinceAnswer;
    std::optional<double> frameMs;
    QObject::connect(view, &EsimPlansView::changed, view, [&] {
        if (!view->loading() && !sinceAnswer.isValid())
            sinceAnswer.start();
    });
    const auto frame = QObject::connect(&window, &QQuickWindow::afterFrameEnd, &window, [&] {
        if (sinceAnswer.isValid() && !frameMs)
            frameMs = static_cast<double>(sinceAnswer.nsecsElapsed()) / 1e6;
    }, Qt::DirectConnection);
    const bool drawn = QTest::qWaitFor([&] { return frameMs.has_value(); }, waitLimitMs);
    QObject::disconnect(frame);
    if (!drawn || view->plans()->count() != planCount)
        return std::nullopt;
    appNavigatorKey().pop();
    if (!QTest::qWaitFor([&] { return page.isNull(); }, waitLimitMs))
        return std::nullopt;
    return frameMs;
}

// One visit of the destinations page until its first rows show their flags;
// the flag requests the store saw meanwhile.
std::optional<QList<devpanel::PanelRequest>> visitDestinations(QQuickWindow &window, devpanel::EsimStore &store)
{
    const qsizetype before = store.requests().size();
    appNavigatorKey().push(QStringLiteral("EsimCountriesScreen"));
    QPointer<QQuickItem> page;
    const bool shown = QTest::qWaitFor([&] {
        page = testing::findItem(window.contentItem(), QStringLiteral("esimCountriesScreen"));
        return page && visibleFlags(page) >= 8;
    }, waitLimitMs);
    if (!shown)
        return std::nullopt;
    QList<devpanel::PanelRequest> flags;
    for (qsizetype i = before; i < store.requests().size(); ++i) {
        if (devpanel::storePath(store.requests().at(i)).startsWith(QLatin1String("w")))
            flags.append(store.requests().at(i));
    }
    appNavigatorKey().pop();
    if (!QTest::qWaitFor([&] { return page.isNull(); }, waitLimitMs))
        return std::nullopt;
    return flags;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QProcessEnvironment env = privateHomeEnvironment(home);
    for (const QString &key : env.keys())
        qputenv(key.toUtf8().constData(), env.value(key).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DUVUZERO_ASSETS_DIR", DUVUZERO_ASSETS);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
    const int runs = runsAt > 0 && runsAt + 1 < args.size() ? std::max(1, args.at(runsAt + 1).toInt()) : 15;

    devpanel::EsimStore store;
    if (store.start() == 0)
        return 2;
    qputenv("DUVUZERO_ESIM_API_URL", store.apiUrl().toUtf8());
    qputenv("DUVUZERO_ESIM_CHECKOUT_URL", store.checkoutUrl().toUtf8());
    qputenv("DUVUZERO_FLAG_IMAGE_URL", store.flagImageUrl().toUtf8());
    Settings::reload();
    store.catalogue().setPlans(QStringLiteral("DE"), hundredPlans(QStringLiteral("DE"), store.checkoutUrl() + QStringLiteral("images/")));
    // The answer comes a little later, so the page is drawn and waiting.
    store.faults().always("GET", QStringLiteral("api/esim/plans"), devpanel::Fault::delayed(150));

    std::unique_ptr<AppFrame> frame = startApplication({}, initialisationThatNeverEnds);
    if (!frame->window || !QTest::qWaitForWindowExposed(frame->window))
        return 2;
    int status = 0;

    // 1. The plans page's first frame after the answer.
    std::vector<double> samples;
    for (int run = 0; run <= runs; ++run) {
        const auto sample = plansFirstFrame(*frame->window);
        if (!sample) {
            std::fprintf(stderr, "bench_esim: the plans page did not show its %d plans\n", planCount);
            return 2;
        }
        if (run > 0) // the first run compiles the page's components
            samples.push_back(*sample);
    }
    const double firstFrame = bench::median(samples);
    const double worst = *std::max_element(samples.begin(), samples.end());
    std::printf("esim plans page (%d plans): first frame %.1f ms after the answer (median of %d, worst %.1f ms; "
                "goal <= %.0f ms) %s\n",
                planCount, firstFrame, runs, worst, firstFrameGoalMs, firstFrame <= firstFrameGoalMs ? "ok" : "MISSED");
    status |= firstFrame <= firstFrameGoalMs ? 0 : 1;

    // 2. Flags at 80 px, asked for once.
    const auto first = visitDestinations(*frame->window, store);
    const auto second = visitDestinations(*frame->window, store);
    if (!first || !second) {
        std::fprintf(stderr, "bench_esim: the destinations page did not show its flags\n");
        return 2;
    }
    bool all80 = !first->isEmpty();
    for (const devpanel::PanelRequest &request : *first)
        all80 = all80 && devpanel::storePath(request).startsWith(QLatin1String("w80/"));
    const bool cached = second->isEmpty();
    std::printf("esim flags: first visit %lld requests, all at w80: %s; second visit %lld requests (goal 0) %s\n",
                static_cast<long long>(first->size()), all80 ? "yes" : "no", static_cast<long long>(second->size()),
                all80 && cached ? "ok" : "MISSED");
    status |= all80 && cached ? 0 : 1;

    frame.reset();
    store.stop();
    return status;
}
