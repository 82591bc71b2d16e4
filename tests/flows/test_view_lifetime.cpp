// A view that goes while its request is in flight. The request is held at
// the local server, the view and the screen it answers to are destroyed,
// then the server answers (or closes the connection): nothing may resume
// into the dead view. No crash, no message bar, no change of screens, no
// failure logged, no sign-out.
#include "account_flow_support.h"

#include "app/first_run.h"
#include "connection/vpn_provider.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "panel/one_shot.h"
#include "support/esim_fixture.h"
#include "views/esim/esim_countries_view.h"
#include "views/esim/esim_plans_view.h"
#include "views/settings/settings_view.h"

#include <QTest>

#include <memory>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;

namespace {

// The panel, the eSIM store, the state objects that outlive every view (as
// in the program), and the view under test with the screen it answers to.
struct Stage {
    EsimFixture servers;
    GuestAuthLoginProvider auth;
    VpnProvider vpn;
    std::unique_ptr<QObject> screen = std::make_unique<QObject>();
    std::unique_ptr<QObject> view;
    bool initialisationEnded = false;

    devpanel::DevPanel &panel() { return servers.world.panel; }
};

// Notes the end of the coroutine it lives in, however it ends.
struct EndMark {
    bool *ended;
    ~EndMark() { *ended = true; }
};

// Stands in for the controller's initialisation: one request to the panel;
// it fails when the panel closes the connection.
QCoro::Task<> askThePanel(QString url, bool *ended)
{
    const EndMark mark{ended};
    OneShotRequest request;
    request.url = QUrl(url);
    co_await sendOneShot(std::move(request));
}

// Each starts the view's request, which the panel or the store holds.
using Start = void (*)(Stage &);
// Whether the request has ended at the client.
using Ended = bool (*)(Stage &, const LogCapture &);

void startUpCheck(Stage &stage)
{
    // A first start: without the consent the check would route to it.
    stage.panel().faults().always("GET", QStringLiteral("servers"), Fault::hold());
    auto firstRun = std::make_unique<FirstRun>(stage.auth, [&stage](ViewRef) {
        return askThePanel(stage.panel().baseUrl() + QStringLiteral("servers"), &stage.initialisationEnded);
    });
    firstRun->startCheck(stage.screen.get());
    stage.view = std::move(firstRun);
}

void accountDeletion(Stage &stage)
{
    const devpanel::EmailAccount *demo = stage.panel().state().accountByEmail(devpanel::PanelState::demoEmail);
    Preferences::instance().setString(QStringLiteral("token"), stage.panel().state().issueAccessToken(demo->id));
    stage.panel().faults().always("DELETE", QStringLiteral("account/delete/request"), Fault::hold());
    auto settings = std::make_unique<SettingsView>(stage.vpn, stage.auth);
    settings->tapDelete(stage.screen.get());
    stage.view = std::move(settings);
}

void destinationsPage(Stage &stage)
{
    stage.servers.store.faults().always("GET", QStringLiteral("api/esim/countries"), Fault::hold());
    auto page = std::make_unique<EsimCountriesView>();
    page->start();
    stage.view = std::move(page);
}

void plansPage(Stage &stage)
{
    stage.servers.store.faults().always("GET", QStringLiteral("api/esim/plans"), Fault::hold());
    auto page = std::make_unique<EsimPlansView>(QStringLiteral("DE"), QStringLiteral("Germany"));
    page->start();
    stage.view = std::move(page);
}

int heldRequests(Stage &stage)
{
    return stage.panel().held().count() + stage.servers.store.held().count();
}

// Lets the held request end: answered, or cut off with the panel.
void finish(Stage &stage, bool panelCloses)
{
    if (panelCloses) {
        stage.panel().stop();
        return;
    }
    stage.panel().held().release();
    stage.servers.store.held().release();
}

bool initialisationEnded(Stage &stage, const LogCapture &)
{
    return stage.initialisationEnded;
}

bool deletionAnswered(Stage &, const LogCapture &log)
{
    return log.mentions(QStringLiteral("Delete account response: status=200"));
}

bool destinationsDropped(Stage &, const LogCapture &log)
{
    return log.contains(QStringLiteral("EsimCountriesScreen: closed before its destinations arrived; they are dropped"));
}

bool plansDropped(Stage &, const LogCapture &log)
{
    return log.contains(QStringLiteral("EsimPlansScreen: closed before its plans arrived; they are dropped"));
}

} // namespace

Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Ended)

class TestViewLifetime : public QObject {
    Q_OBJECT

private slots:
    void viewGoneBeforeItsAnswer_data()
    {
        QTest::addColumn<Start>("start");
        QTest::addColumn<bool>("panelCloses");
        QTest::addColumn<Ended>("ended");
        QTest::newRow("start-up check") << Start(startUpCheck) << false << Ended(initialisationEnded);
        QTest::newRow("start-up check, connection closed") << Start(startUpCheck) << true << Ended(initialisationEnded);
        QTest::newRow("account deletion") << Start(accountDeletion) << false << Ended(deletionAnswered);
        QTest::newRow("destinations page") << Start(destinationsPage) << false << Ended(destinationsDropped);
        QTest::newRow("plans page") << Start(plansPage) << false << Ended(plansDropped);
    }

    void viewGoneBeforeItsAnswer()
    {
        QFETCH(Start, start);
        QFETCH(bool, panelCloses);
        QFETCH(Ended, ended);
        Stage stage;
        ScreenWatch watch;
        LogCapture log;
        const QString appAccountToken = Preferences::instance().getString(QStringLiteral("app_account_token")).value_or(QString());
        QVERIFY(!appAccountToken.isEmpty());

        start(stage);
        QVERIFY(QTest::qWaitFor([&] { return heldRequests(stage) == 1; }));
        const QStringList screens = watch.screens();
        stage.view.reset();
        stage.screen.reset();
        finish(stage, panelCloses);
        QVERIFY(QTest::qWaitFor([&] { return ended(stage, log); }));

        QCOMPARE(watch.screens(), screens);
        QCOMPARE(watch.barsShown(), 0);
        QVERIFY2(!log.mentions(QStringLiteral("failed")), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY(!log.mentions(QStringLiteral("signing out")));
        QCOMPARE(Preferences::instance().getString(QStringLiteral("app_account_token")), appAccountToken);
    }
};

QTEST_MAIN(TestViewLifetime)
#include "test_view_lifetime.moc"
