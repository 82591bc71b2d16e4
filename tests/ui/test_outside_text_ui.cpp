// Text from outside (the panel's messages, names and account, the eSIM
// store's destinations) is shown as plain text on the real QML offscreen:
// markup in it shows literally, and an <img> in it never makes the client
// fetch the address it names. Each place gets its own marker, fed through
// the panel, the store or the message bar; a local server (the panel or the
// store) notes any fetch of its "beacon" pictures.
#include "account_ui_harness.h"
#include "core/screen_stack.h"
#include "screen_waits.h"
#include "support/esim_fixture.h"
#include "ui_support.h"
#include "views/esim/esim_countries_view.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

// Markup naming a picture at `base` + "beacon/{place}.png", with the place's
// marker in bold.
QString markup(const QString &base, const QString &place)
{
    return QStringLiteral("<img src=\"%1beacon/%2.png\"><b>%2</b>").arg(base, place);
}

void collectTexts(QQuickItem *item, QList<QQuickItem *> &texts)
{
    if (!item || !item->isVisible())
        return;
    if (item->inherits("QQuickText"))
        texts.append(item);
    for (QQuickItem *child : item->childItems())
        collectTexts(child, texts);
}

// What the window shows of each place's markup: one line per place that no
// visible text shows, or shows as anything but plain text.
QStringList misshownPlaces(QQuickWindow *window, const QString &base, const QStringList &places)
{
    QList<QQuickItem *> texts;
    QQuickItem *root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
    collectTexts(root, texts);
    QStringList problems;
    for (const QString &place : places) {
        bool shown = false;
        for (QQuickItem *text : std::as_const(texts)) {
            const QString content = text->property("text").toString();
            // Some places write names in capitals.
            if (!content.contains(markup(base, place), Qt::CaseInsensitive))
                continue;
            shown = true;
            // Text.PlainText is 0; AutoText would take the <img> as rich text.
            const int format = text->property("textFormat").toInt();
            if (format != 0)
                problems << QStringLiteral("%1 (%2) has text format %3").arg(place, text->objectName()).arg(format);
        }
        if (!shown)
            problems << QStringLiteral("%1 is not shown").arg(place);
    }
    return problems;
}

// Rich text in the window's own engine fetching a picture from `base`: once
// the server has seen it, a fetch the texts shown before had started would
// have reached it too.
[[nodiscard]] bool controlFetchArrived(QQuickWindow *window, const QString &base,
                                       const std::function<int()> &controlRequests)
{
    QQmlEngine *engine = qmlEngine(window->contentItem()->childItems().value(0));
    if (!engine)
        return false;
    QQmlComponent component(engine);
    component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"%1beacon/control.png\">' }")
                          .arg(base)
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> control(component.create());
    auto *item = qobject_cast<QQuickItem *>(control.get());
    if (!item)
        return false;
    item->setParentItem(window->contentItem());
    return QTest::qWaitFor([&] { return controlRequests() > 0; }, 20000);
}

// The splash's start-up check never ends here: the eSIM pages are pushed over it.
QCoro::Task<> initialisationThatNeverEnds(ViewRef)
{
    co_await std::suspend_always{};
}

} // namespace

class TestOutsideTextUi : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { customSnackbar().hide(); }

    // The message bar, the location card, the servers list and the account
    // screen, with the panel's words in each.
    void panelTextShowsLiterally()
    {
        AccountUiHarness ui;
        QString base;
        QQuickWindow *window = ui.start(AccountUiHarness::Who::SignedIn, false, [&base](PanelFixture &world) {
            base = world.panel.baseUrl();
            for (const QString &family : {devpanel::vlessVmessFamily, devpanel::wgOpenvpnFamily}) {
                devpanel::Json servers = *world.panel.state().servers(family);
                int index = 0;
                for (devpanel::Json &server : servers) {
                    server["name"] = markup(base, QStringLiteral("%1-server-%2").arg(family).arg(index)).toStdString();
                    int city = 0;
                    for (devpanel::Json &sub : server["sub_servers"])
                        sub["name"] = markup(base, QStringLiteral("%1-city-%2-%3").arg(family).arg(index).arg(city++)).toStdString();
                    ++index;
                }
                world.panel.state().setServers(family, servers);
            }
            devpanel::EmailAccount *account = world.panel.state().accountByEmail(devpanel::PanelState::demoEmail);
            account->name = markup(base, QStringLiteral("account-name"));
        });
        QVERIFY(window);
        QVERIFY(ui.openTab(0, QStringLiteral("homeScreen")));
        QVERIFY(ui.waitUntil([&] { return !ui.frame->vpnProvider->isLoadingServers; }));
        const QString family = ui.frame->vpnProvider->protocol == Protocols::vless
                || ui.frame->vpnProvider->protocol == Protocols::vmess
            ? devpanel::vlessVmessFamily
            : devpanel::wgOpenvpnFamily;
        QStringList places{family + QStringLiteral("-server-0"), family + QStringLiteral("-city-0-0")};
        QVERIFY(ui.waitUntil([&] { return misshownPlaces(window, base, places).size() < 2; }));
        QStringList problems = misshownPlaces(window, base, places);

        // A bar with the panel's words, as sign-in shows a failure.
        customSnackbar().showCustomSnackBar(&appNavigatorKey(), barIcons::warning, markup(base, QStringLiteral("bar-title")),
                                            markup(base, QStringLiteral("bar-text")), barColors::red);
        QVERIFY(ui.waitUntil([&] { return ui.item(QStringLiteral("messageBar")) != nullptr; }));
        problems << misshownPlaces(window, base, {QStringLiteral("bar-title"), QStringLiteral("bar-text")});
        ui.shoot(QStringLiteral("outside-text-home.png"));
        customSnackbar().hide();

        QVERIFY(ui.openTab(1, QStringLiteral("serversScreen")));
        places = {family + QStringLiteral("-server-0"), family + QStringLiteral("-server-1")};
        QVERIFY(ui.waitUntil([&] { return misshownPlaces(window, base, places).size() < 2; }));
        problems << misshownPlaces(window, base, places);
        ui.shoot(QStringLiteral("outside-text-servers.png"));

        QVERIFY(ui.openTab(2, QStringLiteral("accountScreen")));
        QVERIFY(ui.waitUntil([&] { return misshownPlaces(window, base, {QStringLiteral("account-name")}).isEmpty()
                                       || ui.textOf(QStringLiteral("identityLine")).contains(QStringLiteral("account-name"), Qt::CaseInsensitive); }));
        problems << misshownPlaces(window, base, {QStringLiteral("account-name")});
        ui.shoot(QStringLiteral("outside-text-account.png"));

        devpanel::DevPanel &panel = ui.world->panel;
        QVERIFY(controlFetchArrived(window, base, [&] { return int(panel.requestsTo("GET", QStringLiteral("beacon/control.png")).size()); }));
        for (const auto &request : panel.requests()) {
            if (request.path.contains(QStringLiteral("beacon"), Qt::CaseInsensitive) && !request.path.endsWith(QLatin1String("/control.png")))
                problems << QStringLiteral("fetched %1").arg(request.path);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        ui.stop();
    }

    // The eSIM store's destination names on the destinations page (rows and
    // trending cards) and on the plans page's header.
    void storeTextShowsLiterally()
    {
        EsimFixture esim;
        const QString base = esim.store.checkoutUrl(); // "http://127.0.0.1:{port}/"
        devpanel::Json countries = esim.store.catalogue().countries();
        QStringList places;
        for (devpanel::Json &country : countries) {
            const QString place = QStringLiteral("country-%1").arg(QString::fromStdString(country.value("code", std::string())));
            country["name"] = markup(base, place).toStdString();
            places << place;
        }
        esim.store.catalogue().setCountries(countries);
        std::unique_ptr<AppFrame> frame = startApplication({}, initialisationThatNeverEnds);
        QVERIFY(frame->window && QTest::qWaitForWindowExposed(frame->window));
        QQuickWindow *window = frame->window;

        appNavigatorKey().push(QStringLiteral("EsimCountriesScreen"));
        QVERIFY(QTest::qWaitFor([&] { return findVisible(window, QStringLiteral("esimCountriesScreen")) && screenAtRest(window); },
                                settleLimitMs));
        auto *countriesView = findVisible(window, QStringLiteral("esimCountriesScreen"))->findChild<EsimCountriesView *>();
        QVERIFY(countriesView);
        QVERIFY(QTest::qWaitFor([&] { return !countriesView->loading(); }, settleLimitMs));
        // The rows and cards on screen (the list is built lazily): the first few places.
        const QStringList firstPlaces = places.mid(0, 3);
        QVERIFY(QTest::qWaitFor([&] { return misshownPlaces(window, base, firstPlaces).size() < firstPlaces.size(); },
                                settleLimitMs));
        QStringList problems = misshownPlaces(window, base, firstPlaces);
        saveArtefact(window->grabWindow(), QStringLiteral("outside-text-esim.png"));

        // The plans of the first destination, its name in the header.
        QQuickItem *row = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (row = findVisible(window, QStringLiteral("esimDestinationRow"))) != nullptr; },
                                settleLimitMs));
        const QString chosen = row->property("name").toString();
        const QString chosenPlace = chosen.section(QStringLiteral("<b>"), 1).section(QStringLiteral("</b>"), 0, 0);
        QVERIFY2(places.contains(chosenPlace), qPrintable(chosen));
        tap(window, row);
        QVERIFY(QTest::qWaitFor([&] { return findVisible(window, QStringLiteral("esimPlansScreen")) && screenAtRest(window); },
                                settleLimitMs));
        QVERIFY(QTest::qWaitFor([&] { return misshownPlaces(window, base, {chosenPlace}).isEmpty(); }, settleLimitMs));
        saveArtefact(window->grabWindow(), QStringLiteral("outside-text-esim-plans.png"));

        QVERIFY(controlFetchArrived(window, base, [&] { return int(esim.store.requestsTo("GET", QStringLiteral("beacon/control.png")).size()); }));
        for (const auto &request : esim.store.requests()) {
            if (request.path.contains(QStringLiteral("beacon"), Qt::CaseInsensitive) && !request.path.endsWith(QLatin1String("/control.png")))
                problems << QStringLiteral("fetched %1").arg(request.path);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        endOpenRequests();
        frame.reset();
    }
};

QTEST_MAIN(TestOutsideTextUi)
#include "test_outside_text_ui.moc"
