// The catalogue request and the account it is sent for, against the
// development panel: no request before an account exists, a failed refresh
// that keeps the shown list, and a 401 for the stored account, which makes
// a guest account a new guest and signs a signed-in account out.
#include "accounts/guest_auth_login_provider.h"
#include "app/account_state_adapter.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"
#include "panel/api_services.h"
#include "support/clock_drive.h"
#include "support/flow_run.h"
#include "support/panel_fixture.h"
#include "support/recording_vpn_provider.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using devpanel::Fault;

namespace {

// Sets `done` only after the whole request has returned. Both pointers are used after the
// coroutine resumes, so what they point at has to live until then; forcedFetchEnds keeps the flag
// in its own frame while it drives the clock.
QCoro::Task<> fetch(VpnProvider *vpn, bool *done)
{
    co_await vpn->getServersPlease(true);
    *done = true;
}

// A forced catalogue request run to its end, with whatever follows from its answer.
[[nodiscard]] bool forcedFetchEnds(PanelFixture &world, VpnProvider &vpn)
{
    // Requests for the catalogue are spaced out in time, and that spacing outlives a single call.
    // Clearing it lets a test make two or three forced fetches in a row, each going out at once.
    ApiServices::resetFetchSpacing();
    bool done = false;
    auto task = fetch(&vpn, &done);
    // Returns false when the flag is still unset at the limit, so callers wrap the call in QVERIFY
    // to stop the test there.
    return drive(world.clock, [&] { return done; }, Millis(60000));
}

// Reads filteredServers, the list on display, and keeps its order, so comparing two results also
// catches a list that was merely reordered.
QStringList shownNames(const VpnProvider &vpn)
{
    QStringList out;
    for (const Server &server : vpn.filteredServers)
        out.append(server.name);
    return out;
}

// Matches only at the start of a line, which tells a line logged as an error from one that has the
// same word further on.
bool anyLineStartsWith(const LogCapture &log, const QString &prefix)
{
    for (const QString &line : log.lines()) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

// The controller and the account state as the app wires them.
struct AccountWorld {
    // Declaration order matters here. The panel and its preferences exist before the objects that
    // use them and go last, and `auth` precedes `account`, which is built from it.
    PanelFixture world;
    RecordingVpnProvider vpn;
    GuestAuthLoginProvider auth;
    AccountStateAdapter account{auth};
    LogCapture log;

    AccountWorld()
    {
        // The message bar and the screen stack are shared by the whole process. Both are put into
        // a known state, so a bar or screen left by one test cannot satisfy a check in the next.
        customSnackbar().hide();
        appNavigatorKey().replaceAll(QStringLiteral("BottomNavBar"));
        vpn.setAccountState(&account);
        // Closes the loop between the two objects: a flow in `auth` that wants a new catalogue
        // ends up in `vpn`. The lambda holds `this`, so an AccountWorld has to stay where it was
        // built.
        auth.setCatalogueRefresh([this](bool force) { return vpn.getServersPlease(force); });
    }
    ~AccountWorld() { customSnackbar().hide(); }
};

} // namespace

class TestCatalogueAccount : public QObject {
    Q_OBJECT

private slots:
    void nothingIsAskedBeforeTheGuestAccountExists()
    {
        AccountWorld w;
        // The fetch must still come to an end without an account; it returns early instead of
        // waiting for one to appear.
        QVERIFY(forcedFetchEnds(w.world, w.vpn));
        QCOMPARE(catalogueRequests(w.world), 0);
        QVERIFY(w.log.contains("Servers not requested yet: no account on this installation"));
        QVERIFY(w.vpn.servers.empty());

        // The first start's guest login brings the catalogue with the new account.
        FlowRun<> login(w.auth.guestlogin(ViewRef()));
        QVERIFY(drive(w.world.clock, [&] { return login.settled(); }, Millis(60000)));
        QVERIFY(login.finished());
        // The test itself asks for nothing after the login, so this single request came through
        // the refresh callback set in AccountWorld.
        QCOMPARE(catalogueRequests(w.world), 1);
        QVERIFY(!w.vpn.servers.empty());
        QVERIFY(!anyLineStartsWith(w.log, "[ERROR]"));
        QVERIFY(!w.log.mentions("Unauthenticated"));
    }

    void failedRefreshKeepsTheShownList()
    {
        AccountWorld w;
        w.world.signInAsGuest();
        QVERIFY(forcedFetchEnds(w.world, w.vpn));
        const size_t count = w.vpn.servers.size();
        // The test selects index 1 next, which needs at least two locations.
        QVERIFY(count > 1);
        w.vpn._selectedServer = 1;
        // Rebuilds the displayed list for the new selection, so `shown` is the state that the
        // failed refresh has to preserve.
        w.vpn.filterSrvList();
        const QStringList shown = shownNames(w.vpn);

        w.world.panel.faults().script("GET", QStringLiteral("servers"), {Fault::answer(500)});
        // Drops the lines of the successful fetch, so the error line looked for below can only
        // come from the 500.
        w.log.clear();
        QVERIFY(forcedFetchEnds(w.world, w.vpn));
        QCOMPARE(catalogueRequests(w.world), 2);
        QVERIFY(anyLineStartsWith(w.log, "Error: "));
        QCOMPARE(w.vpn.servers.size(), count);
        QCOMPARE(shownNames(w.vpn), shown);
        QCOMPARE(w.vpn.selectedServer(), 1);
        QVERIFY(!w.vpn.isLoadingServers);

        // Another family's list is no list for the new protocol: it goes.
        w.world.panel.faults().script("GET", QStringLiteral("servers"), {Fault::answer(500)});
        // WireGuard belongs to a different catalogue family than the list fetched above. With the
        // request failing as well, nothing valid remains to show, and both lists must end up
        // empty.
        w.vpn.protocol = Protocols::wireguard;
        QVERIFY(forcedFetchEnds(w.world, w.vpn));
        QVERIFY(w.vpn.servers.empty());
        QVERIFY(w.vpn.filteredServers.empty());
    }

    void rejectedGuestBecomesANewGuest()
    {
        AccountWorld w;
        w.world.preferences->setString(QStringLiteral("app_account_token"), QStringLiteral("a-token-the-panel-forgot"));
        w.world.preferences->setBool(QStringLiteral("isGuest"), true);
        w.vpn._vpnState = DuvuzEroStates::connected; // a tunnel restored at start-up

        // One forced fetch covers the whole chain: the 401, the creation of the guest, and the
        // second request sent with the new token.
        QVERIFY(forcedFetchEnds(w.world, w.vpn));
        QVERIFY(w.log.contains("The panel no longer knows the guest account: creating a new guest account"));
        const QString token = stored(QStringLiteral("app_account_token"));
        QVERIFY(token != QStringLiteral("a-token-the-panel-forgot"));
        QVERIFY(w.world.panel.state().guestByToken(token));
        QCOMPARE(w.world.panel.requestsTo("POST", QStringLiteral("guest/user/create")).size(), 1);
        // The rejected request and its repeat for the new guest make two.
        QCOMPARE(catalogueRequests(w.world), 2);
        QVERIFY(!w.vpn.servers.empty());
        QVERIFY(w.auth.isGuest());
        // The tunnel and the screen are left as they were.
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::connected);
        // An empty call list shows that no disconnect was attempted, although the stored account
        // was replaced while the tunnel was up.
        QVERIFY(w.vpn.calls.isEmpty());
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
    }

    void newGuestRejectedTooIsNotRenewedAgain()
    {
        AccountWorld w;
        w.world.preferences->setString(QStringLiteral("app_account_token"), QStringLiteral("a-token-the-panel-forgot"));
        // Every catalogue request is refused here, including the one for the freshly created
        // guest. Without a stop after the first renewal, each 401 would create another guest and
        // ask again.
        w.world.panel.faults().always("GET", QStringLiteral("servers"), Fault::answer(401));
        QVERIFY(forcedFetchEnds(w.world, w.vpn));
        QCOMPARE(w.world.panel.requestsTo("POST", QStringLiteral("guest/user/create")).size(), 1);
        QCOMPARE(catalogueRequests(w.world), 2);
        QVERIFY(w.log.contains("Account rejected again while it is being renewed; leaving it"));
    }

    void rejectedSessionSignsOutWithABar()
    {
        AccountWorld w;
        w.world.signInAsGuest();
        // A stored `token` is what makes this a signed-in account. The guest's app account token
        // is present too, yet the rejection must lead to signing out and not to a renewal.
        w.world.preferences->setString(QStringLiteral("token"), QStringLiteral("an-access-token-that-expired"));
        w.vpn._vpnState = DuvuzEroStates::connected;

        QVERIFY(forcedFetchEnds(w.world, w.vpn));
        QVERIFY(w.log.contains("The panel no longer accepts the signed-in account: signing out"));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("token")));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("app_account_token")));
        // Both tunnel kinds are taken down, whichever protocol is selected.
        QVERIFY(w.vpn.calls.contains(QStringLiteral("disconnectSingbox")));
        QVERIFY(w.vpn.calls.contains(QStringLiteral("disconnectOpenVpn")));
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("OnboardingScreenWithLoader"));
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Session Ended"));
        QCOMPARE(customSnackbar().text(), QStringLiteral("Your session has ended. Please sign in again."));
        QCOMPARE(customSnackbar().color(), barColors::orange);
        // A session is never replaced by a guest account behind the user's back.
        QVERIFY(w.world.panel.requestsTo("POST", QStringLiteral("guest/user/create")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCatalogueAccount)
#include "test_catalogue_account.moc"
