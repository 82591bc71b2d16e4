// The Servers tab on the real QML offscreen against the development panel:
// search, the "All" / "Full Mask" choice, the loading and empty states,
// choosing a location (also while connected, with the sing-box stand-in),
// the keyboard, and odd names and search texts. Screenshots in both themes
// go to the build folder.
#include "core/async.h"
#include "core/debug_log.h"
#include "main_frame_world.h"

#include <QPointer>

#include <algorithm>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

// A city as the panel lists it, with no endpoints (enough to be shown).
Json city(qint64 id, const QString &name)
{
    return Json{{"id", id}, {"server_id", 0}, {"name", name.toStdString()}, {"status", true}};
}

// Without cities the location still makes one row, with the subtitle "Main Server".
Json location(qint64 id, const QString &name, const QString &image, Json cities = Json::array())
{
    return Json{{"id", id}, {"image", image.toStdString()}, {"name", name.toStdString()},
                {"type", "free"}, {"status", true}, {"sub_servers", cities}};
}

// Cities whose names hold "ger" under countries whose names do not.
void addCitiesThatLookLikeGermany(Json &servers)
{
    for (Json &server : servers) {
        if (server["name"] == "Australia") {
            // The part from " - " on is not shown: this city appears in the list as "Nuremberg".
            server["sub_servers"].push_back(city(9001, QStringLiteral("Nuremberg - AU 2")));
            // Holds "ger" once case is ignored, so a search that also looked at city names would
            // add an Australian row to the two German ones.
            server["sub_servers"].push_back(city(9002, QStringLiteral("Geraldton - AU 3")));
        }
    }
}

} // namespace

// Opens the tab through openServers(), works the search field, the choice and the rows, and
// compares three views of the same data: the controller's servers, the row model and the items on
// screen. shownRows() sees just the built items and allRows() the whole model, while cityCount()
// works out the expected number from the controller. The world has to exist before a helper is
// used, and is thrown away after each test.
class TestServersUi : public QObject {
    Q_OBJECT

    std::unique_ptr<MainFrameWorld> m_world;

    // The catalogue is edited and `prepare` run before start(), so the app's first load already
    // sees the changes. `prepare` comes after the extra cities are added, so it can also replace
    // them. Returns null when the window or the tab does not appear.
    QQuickWindow *openServers(bool dark = false, const std::function<void(MainFrameWorld &)> &prepare = {})
    {
        m_world = std::make_unique<MainFrameWorld>();
        m_world->editCatalogue(devpanel::vlessVmessFamily, addCitiesThatLookLikeGermany);
        if (prepare)
            prepare(*m_world);
        QQuickWindow *window = m_world->start(dark);
        if (!window)
            return nullptr;
        m_world->tapItem(QStringLiteral("tabServers"));
        return m_world->waitForScreen(QStringLiteral("serversScreen")) ? window : nullptr;
    }

    QQuickItem *item(const QString &name) { return m_world->item(name); }
    ServersView &servers() { return *m_world->frame->serversView; }

    // The rows the list shows now, top to bottom, as "title|subtitle".
    QStringList shownRows()
    {
        QQuickItem *list = item(QStringLiteral("serverList"));
        // The list item does not exist while the loading or empty state shows, so those states
        // give no rows here.
        if (!list)
            return {};
        QList<QQuickItem *> rows;
        for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            // The content item can hold other children than rows, so the name is checked as well
            // as the visibility.
            if (child->objectName() == QLatin1String("serverRow") && child->isVisible())
                rows.append(child);
        }
        // The order of child items need not follow their place on screen, so the rows are sorted
        // by y before they are read.
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        QStringList out;
        for (QQuickItem *row : rows) {
            out.append(textOf(findItem(row, QStringLiteral("serverRowTitle"))) + QLatin1Char('|')
                       + textOf(findItem(row, QStringLiteral("serverRowSubtitle"))));
        }
        return out;
    }

    // Every row of the model (also those not scrolled into view).
    QStringList allRows()
    {
        const ServerRowsModel &model = servers().rows();
        QStringList out;
        for (int i = 0; i < model.count(); ++i) {
            const QModelIndex index = model.index(i);
            out.append(model.data(index, ServerRowsModel::TitleRole).toString() + QLatin1Char('|')
                       + model.data(index, ServerRowsModel::SubtitleRole).toString());
        }
        return out;
    }

    int cityCount()
    {
        int count = 0;
        // A location gives one row per city, or one row when it has none: locations with 3, 0 and
        // 2 cities make 3 + 1 + 2 = 6. Both a missing and an empty list of cities count as none.
        // Taken from the controller and not from the row model, so that comparing the two means
        // something.
        for (const Server &server : m_world->vpn().servers)
            count += server.subServers && !server.subServers->empty() ? int(server.subServers->size()) : 1;
        return count;
    }

    // Waits until a chosen location is connected and the connect flow has ended.
    [[nodiscard]] bool waitUntilConnected()
    {
        VpnProvider &vpn = m_world->vpn();
        // Both conditions are needed: the state can turn to connected while the connect flow is
        // still running. The limit is 60 seconds, since a whole connection is made.
        return m_world->waitFor([&] { return vpn.vpnState() == DuvuzEroStates::connected && !vpn.isConnecting; },
                                60000);
    }

    // The row at `index`, scrolled into view; null when it was not built.
    QQuickItem *rowAt(int index)
    {
        QQuickItem *list = item(QStringLiteral("serverList"));
        if (!list)
            return nullptr;
        // Only rows near the view are built, so the list scrolls first; mode 0 puts the row at the
        // top (ListView.Beginning). The view stays there afterwards, which matters for a
        // screenshot taken later.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
        QQuickItem *found = nullptr;
        // The row may be built in a later turn of the event loop, so the children are searched
        // again until it turns up or the limit passes.
        const bool built = QTest::qWaitFor([&] {
            for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems()) {
                if (child->objectName() == QLatin1String("serverRow") && child->isVisible()
                    && child->property("index").toInt() == index)
                    found = child;
            }
            return found != nullptr;
        }, settleLimitMs);
        return built ? found : nullptr;
    }

    void type(const QString &text)
    {
        // Sends real key presses, which add to the text already in the field. Works for Latin-1
        // characters only, as toLatin1() turns others into 0; other texts are set through the
        // field's property.
        QQuickItem *field = item(QStringLiteral("searchField"));
        field->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(m_world->window(), c.toLatin1());
    }

private slots:
    void cleanup() { m_world.reset(); }

    void listShowsOneRowPerCityWithPictures()
    {
        QQuickWindow *window = openServers();
        QVERIFY(window);
        QCOMPARE(textOf(item(QStringLiteral("serversTitle"))), QStringLiteral("Servers"));
        QCOMPARE(textOf(item(QStringLiteral("serversSubtitle"))), QStringLiteral("Choose your VPN Server"));
        QCOMPARE(item(QStringLiteral("searchField"))->property("placeholderText").toString(),
                 QStringLiteral("Search location..."));
        QVERIFY(item(QStringLiteral("filterAll")));
        QVERIFY(!item(QStringLiteral("clearSearchButton")));

        // The selected location (the first of the catalogue) first, then by name.
        const QStringList rows = allRows();
        // The United States stand before Australia because the selected location goes first,
        // against the alphabet. Its cities are not sorted by name: New York, Los Angeles, Dallas.
        QCOMPARE(rows.mid(0, 5), (QStringList{"United States|New York", "United States|Los Angeles",
                                              "United States|Dallas", "Australia|Sydney", "Australia|Nuremberg"}));
        QCOMPARE(rows.size(), cityCount());
        QCOMPARE(shownRows().first(), QStringLiteral("United States|New York"));
        QVERIFY(shownRows().size() < rows.size()); // only rows in view are built

        // The selected row carries the check mark; the pictures came over http.
        QQuickItem *first = rowAt(0);
        QVERIFY(first && first->property("selected").toBool());
        // The check item is looked up in both rows and judged by visibility, as an unselected row
        // has it too, but hidden.
        QVERIFY(findItem(first, QStringLiteral("serverRowCheck"))->isVisible());
        QQuickItem *second = rowAt(1);
        QVERIFY(second);
        QVERIFY(!findItem(second, QStringLiteral("serverRowCheck"))->isVisible());
        // The picture loads in the background, so its status is polled. The globe stands in until
        // then and has to be gone once the picture is ready.
        QTRY_COMPARE(findItem(first, QStringLiteral("serverImage"))->property("status").toInt(), 1); // Ready
        QVERIFY(!findItem(first, QStringLiteral("serverGlobe"))->isVisible());
        QVERIFY(rowAt(0)); // back at the top for the pictures
        m_world->shoot(QStringLiteral("servers-light.png"));
        m_world->switchTheme();
        m_world->shoot(QStringLiteral("servers-dark.png"));
    }

    void searchMatchesCountryNamesOnly()
    {
        QQuickWindow *window = openServers();
        QVERIFY(window);
        type(QStringLiteral("ger"));
        // Compared without waiting: the controller's text follows each key press directly.
        QCOMPARE(m_world->vpn().searchQuery, QStringLiteral("ger"));
        // Australia stays out although its Geraldton would match. Frankfurt stands before Berlin,
        // so a search does not sort the cities either.
        QCOMPARE(allRows(), (QStringList{"Germany|Frankfurt", "Germany|Berlin"}));
        QCOMPARE(shownRows(), (QStringList{"Germany|Frankfurt", "Germany|Berlin"}));
        QVERIFY(item(QStringLiteral("clearSearchButton")));
        m_world->shoot(QStringLiteral("servers-search-light.png"));

        // Leaving the tab and coming back keeps the text and resets the choice.
        m_world->tapItem(QStringLiteral("filterFullMask"));
        QCOMPARE(servers().selectedFilter(), QStringLiteral("Full Mask"));
        m_world->tapItem(QStringLiteral("tabHome"));
        QVERIFY(m_world->waitForScreen(QStringLiteral("homeScreen")));
        m_world->tapItem(QStringLiteral("tabServers"));
        QVERIFY(m_world->waitForScreen(QStringLiteral("serversScreen")));
        QCOMPARE(item(QStringLiteral("searchField"))->property("text").toString(), QStringLiteral("ger"));
        QCOMPARE(servers().selectedFilter(), QStringLiteral("All"));
        // Four rows' worth of cities would be wrong here: the old text is back in the field and
        // has to filter the list again, now under "All".
        QCOMPARE(shownRows(), (QStringList{"Germany|Frankfurt", "Germany|Berlin"}));

        // The clear button empties the field and the controller's text.
        m_world->tapItem(QStringLiteral("clearSearchButton"));
        QCOMPARE(m_world->vpn().searchQuery, QString());
        QCOMPARE(item(QStringLiteral("searchField"))->property("text").toString(), QString());
        QVERIFY(!item(QStringLiteral("clearSearchButton")));
        QCOMPARE(allRows().size(), cityCount());

        // Blanks only: every location, yet the clear button shows.
        type(QStringLiteral("   "));
        // Three blanks filter like an empty text, while the clear button goes by the text as
        // typed.
        QCOMPARE(allRows().size(), cityCount());
        QVERIFY(item(QStringLiteral("clearSearchButton")));

        // Nothing matches.
        m_world->tapItem(QStringLiteral("clearSearchButton"));
        // The field was cleared first because type() adds to what is there; the search would
        // otherwise be for "   zzz".
        type(QStringLiteral("zzz"));
        QVERIFY(item(QStringLiteral("serversEmpty")));
        QCOMPARE(textOf(item(QStringLiteral("serversEmptyText"))), QStringLiteral("No servers found"));
        // The list is taken away, not just left without rows.
        QVERIFY(!item(QStringLiteral("serverList")));
        m_world->shoot(QStringLiteral("servers-empty-light.png"));
        m_world->switchTheme();
        m_world->shoot(QStringLiteral("servers-empty-dark.png"));
    }

    void fullMaskShowsResidentialCitiesOnly()
    {
        QQuickWindow *window = openServers(true);
        QVERIFY(window);
        m_world->tapItem(QStringLiteral("filterFullMask"));
        // Only cities with residential-IP details, without subtitles, except
        // where two rows would read the same: those name their city.
        QCOMPARE(allRows(), (QStringList{"United States|New York", "United States|Los Angeles", "Canada|", "France|",
                                         "Germany|", "United Kingdom|"}));
        // All six rows fit into the view, so the items on screen can be counted against the model.
        QCOMPARE(shownRows().size(), 6);
        QQuickItem *first = rowAt(0);
        QVERIFY(first);
        // Both United States rows have a title in common and so show their city. Canada, at index
        // 2, appears once, and its subtitle is empty and hidden.
        QVERIFY(findItem(first, QStringLiteral("serverRowSubtitle"))->isVisible());
        QQuickItem *third = rowAt(2);
        QVERIFY(third);
        QVERIFY(!findItem(third, QStringLiteral("serverRowSubtitle"))->isVisible());
        QVERIFY(item(QStringLiteral("filterFullMask"))->property("selected").toBool());
        m_world->shoot(QStringLiteral("servers-fullmask-dark.png"));
        m_world->switchTheme();
        m_world->shoot(QStringLiteral("servers-fullmask-light.png"));

        // Choosing under "Full Mask" stores the mode.
        QQuickItem *fourth = rowAt(3);
        QVERIFY(fourth);
        // Index 3 is France. The tap has to set the mode in the controller and in the preferences,
        // and it also starts a connection.
        tap(window, fourth);
        QVERIFY(m_world->vpn().isFullMaskSelected);
        QCOMPARE(m_world->world->preferences->getBool(QStringLiteral("isFullMaskSelected")), std::optional<bool>(true));
        // Lets the connection finish, so that cleanup() does not take the world down in the middle
        // of it.
        QVERIFY(waitUntilConnected());
    }

    void otherProtocolsHaveNoChoice()
    {
        QQuickWindow *window = openServers(false, [](MainFrameWorld &world) {
            // Stored before the app starts, which then comes up with this protocol and no change
            // on the protocol page.
            world.world->preferences->setString(QStringLiteral("selectedProtocol"), QStringLiteral("wireguard"));
        });
        QVERIFY(window);
        QCOMPARE(m_world->vpn().protocol, Protocols::wireguard);
        QVERIFY(!item(QStringLiteral("filterRow")));
        QCOMPARE(servers().selectedFilter(), QStringLiteral("All"));
        // Without the filter row the list area moves up to 10 pixels below the search box and
        // leaves no gap where the row would be.
        QCOMPARE(item(QStringLiteral("serversListArea"))->y() - sceneRect(item(QStringLiteral("searchBox"))).bottom(),
                 10.0);
        m_world->shoot(QStringLiteral("servers-wireguard-light.png"));
    }

    void loadingShowsTheIndicatorOverAnOlderList()
    {
        QQuickWindow *window = openServers();
        QVERIFY(window);
        VpnProvider &vpn = m_world->vpn();
        // Set by hand, with no request sent, so the loaded list is still in the controller:
        // loading has to win over rows that could be shown. A plain field tells nobody about its
        // change, so notifyListeners() must follow.
        vpn.isLoadingServers = true;
        vpn.notifyListeners();
        QVERIFY(item(QStringLiteral("serversLoading")));
        QVERIFY(!item(QStringLiteral("serverList")));
        QVERIFY(!item(QStringLiteral("serversEmpty")));
        m_world->shoot(QStringLiteral("servers-loading-light.png"));
        vpn.isLoadingServers = false;
        vpn.notifyListeners();
        QVERIFY(item(QStringLiteral("serverList")));
        QVERIFY(!item(QStringLiteral("serversLoading")));
    }

    void choosingARowWhileDisconnectedConnectsAndGoesHome()
    {
        QQuickWindow *window = openServers();
        QVERIFY(window);
        type(QStringLiteral("germ"));
        // The search leaves Frankfurt at row 0 and Berlin at row 1. The tap has to lead back to
        // Germany in the unfiltered list and to its city 1; a row number used as a server index
        // would pick another country.
        QQuickItem *berlin = rowAt(1);
        QVERIFY(berlin);
        tap(window, berlin);
        // Tab 0 is Home.
        QVERIFY(m_world->waitFor([&] { return m_world->frame->navProvider->currentIndex() == 0; }));
        VpnProvider &vpn = m_world->vpn();
        QCOMPARE(vpn.servers[static_cast<size_t>(vpn.selectedServer())].name, QStringLiteral("Germany"));
        QCOMPARE(vpn.selectedSubServer(), 1);
        QVERIFY(!vpn.isFullMaskSelected);
        QVERIFY(m_world->waitForScreen(QStringLiteral("homeScreen")));
        QCOMPARE(textOf(item(QStringLiteral("locationName"))), QStringLiteral("Germany"));
        QVERIFY(waitUntilConnected());
        QVERIFY(m_world->recordedConfig().contains(QStringLiteral("198.51.100.")));
    }

    void choosingARowWhileConnectedReconnects()
    {
        // Capturing begins before the app starts, so the messages of the whole switch are in it.
        LogCapture log;
        QQuickWindow *window = openServers(false, [](MainFrameWorld &world) { QVERIFY(world.leaveTunnelRunning()); });
        QVERIFY(window);
        VpnProvider &vpn = m_world->vpn();
        QCOMPARE(vpn.vpnState(), DuvuzEroStates::connected);
        const auto before = m_world->standIn.running();
        QCOMPARE(before.size(), size_t(1));

        type(QStringLiteral("france"));
        QQuickItem *france = rowAt(0);
        QVERIFY(france);
        tap(window, france);
        // The old connection is closed before the new one is made, so Home may take longer to
        // appear here than after a choice made while disconnected.
        QVERIFY(m_world->waitFor([&] { return m_world->frame->navProvider->currentIndex() == 0; }, 60000));
        QVERIFY(log.contains(QStringLiteral("Disconnecting from current server before switching...")));
        QVERIFY(log.contains(QStringLiteral("Disconnected from previous server")));
        QCOMPARE(vpn.servers[static_cast<size_t>(vpn.selectedServer())].name, QStringLiteral("France"));

        // A new stand-in runs with the French city's endpoint; the old one is gone.
        QVERIFY(waitUntilConnected());
        // An index follows this text, so it is looked for as a part of a message.
        QVERIFY(log.mentions(QStringLiteral("Connecting to new server at index: ")));
        const auto after = m_world->standIn.running();
        QCOMPARE(after.size(), size_t(1));
        QVERIFY(after.front() != before.front());
        // The address is taken from the controller's own data for the first French city, which is
        // the row that was tapped, so the check holds when the catalogue changes.
        const QString endpoint = (*vpn.servers[static_cast<size_t>(vpn.selectedServer())].subServers)[0]
                                     .vpsGroup->servers->front()
                                     .ipAddress;
        QVERIFY2(m_world->recordedConfig().contains(endpoint), qPrintable(endpoint));
    }

    void keyboardReachesEveryControl()
    {
        QQuickWindow *window = openServers();
        QVERIFY(window);
        QQuickItem *field = item(QStringLiteral("searchField"));
        QTRY_VERIFY(field->hasActiveFocus());
        type(QStringLiteral("ger"));
        // Tab: clear button, the filter choice, the list; Down and Enter choose.
        QTest::keyClick(window, Qt::Key_Tab);
        // The button is a stop for Tab here because there is text to clear.
        QVERIFY(item(QStringLiteral("clearSearchButton"))->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(item(QStringLiteral("filterAll"))->hasActiveFocus());
        // Right and Left move between the two choices; Space picks one and Return the other, so
        // both keys are covered.
        QTest::keyClick(window, Qt::Key_Right);
        QVERIFY(item(QStringLiteral("filterFullMask"))->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(servers().selectedFilter(), QStringLiteral("Full Mask"));
        QTest::keyClick(window, Qt::Key_Left);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(servers().selectedFilter(), QStringLiteral("All"));
        // From "All", Tab goes straight to the list and passes over "Full Mask": the choice is a
        // single stop.
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *list = item(QStringLiteral("serverList"));
        QVERIFY(list->hasActiveFocus());
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        QQuickItem *first = rowAt(0);
        QVERIFY(first);
        QVERIFY(first->property("focused").toBool());
        m_world->shoot(QStringLiteral("servers-keyboard-light.png"));
        // Row 1 of the "ger" result is Berlin, so Return has to select city 1 of Germany.
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(list->property("currentIndex").toInt(), 1);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(m_world->waitFor([&] { return m_world->frame->navProvider->currentIndex() == 0; }));
        QCOMPARE(m_world->vpn().selectedSubServer(), 1);
        QVERIFY(waitUntilConnected());
    }

    void oddSearchTexts_data()
    {
        // Qt Test runs oddSearchTexts() once per row below, with cleanup() after each. The values
        // of a row must match these columns in order and type.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // An unfinished group is an error in a regular expression; as plain text it finds the one
        // name with a bracket.
        QTest::newRow("regex group") << "(" << QStringList{"Test (Beta)|Main Server"};
        // As a pattern this would match every location, so the empty result shows that the text is
        // taken literally. The same goes for the class below, which would match nearly every name.
        QTest::newRow("regex any") << ".*" << QStringList{};
        QTest::newRow("regex class") << "[a-z]" << QStringList{};
        QTest::newRow("backslash") << "\\" << QStringList{};
        QTest::newRow("very long") << QString(3000, QLatin1Char('a')) << QStringList{};
        QTest::newRow("right to left") << QStringLiteral("مصر") << QStringList{QStringLiteral("مصر|Main Server")};
        QTest::newRow("emoji") << QStringLiteral("🇩🇪") << QStringList{QStringLiteral("🇩🇪 Deutschland|Main Server")};
        QTest::newRow("markup") << "<b>" << QStringList{"<b>Bold</b> & <i>co</i>|Main Server"};
    }

    void oddSearchTexts()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QQuickWindow *window = openServers(false, [](MainFrameWorld &world) {
            world.editCatalogue(devpanel::vlessVmessFamily, [](Json &servers) {
                // None of the added locations has cities, hence "Main Server" in the expected
                // rows.
                servers.push_back(location(7001, QStringLiteral("Test (Beta)"), QString()));
                servers.push_back(location(7002, QStringLiteral("مصر"), QString()));
                servers.push_back(location(7003, QStringLiteral("🇩🇪 Deutschland"), QString()));
                servers.push_back(location(7004, QStringLiteral("<b>Bold</b> & <i>co</i>"), QString()));
            });
        });
        QVERIFY(window);
        QQuickItem *field = item(QStringLiteral("searchField"));
        // type() could not send the Arabic or emoji texts, so the property is set, in one step.
        field->forceActiveFocus();
        // Pasted text arrives as one change.
        field->setProperty("text", text);
        QCOMPARE(m_world->vpn().searchQuery, text);
        QCOMPARE(allRows(), expected);
        QCOMPARE(shownRows(), expected);
        // The empty state has to be there exactly when no row is expected.
        QCOMPARE(item(QStringLiteral("serversEmpty")) != nullptr, expected.isEmpty());
    }

    void badCatalogueAnswers_data()
    {
        // Both kinds share one table: for a hang the body and content type are not used.
        QTest::addColumn<int>("kind"); // 0 answer, 1 hang
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("html") << 0 << QByteArray("<html><body>Bad gateway</body></html>") << QByteArray("text/html");
        QTest::newRow("empty") << 0 << QByteArray() << QByteArray("application/json");
        QTest::newRow("not json") << 0 << QByteArray("{\"status\": tru") << QByteArray("application/json");
        QTest::newRow("no answer") << 1 << QByteArray() << QByteArray();
    }

    // A refresh that brings no catalogue leaves the list shown as it was,
    // never an indicator that stays on.
    void badCatalogueAnswers()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QQuickWindow *window = openServers();
        QVERIFY(window);
        const QStringList before = allRows();
        const size_t count = m_world->vpn().servers.size();
        // With an empty list at the start, "unchanged" would prove nothing.
        QVERIFY(!before.isEmpty());
        // The bad bodies come with status 200, so the answer looks like a success until its
        // content is read.
        devpanel::Fault fault = kind == 1 ? devpanel::Fault::hang() : devpanel::Fault::answer(200, body, contentType);
        // An empty body is replaced by a single blank, which holds no JSON either.
        if (kind == 0 && body.isEmpty())
            fault.body = " ";
        m_world->world->panel.faults().script("GET", QStringLiteral("servers"), {fault});
        // The list was already loaded a moment ago when the app started; the spacing between
        // fetches is reset so that this refresh goes out now.
        ApiServices::resetFetchSpacing();
        // Started without waiting for its end, so that the indicator can be seen while it runs.
        detach(m_world->vpn().getServersPlease(true), QStringLiteral("getServersPlease"));
        // Waiting for the start first matters: the wait for the end would pass at once if loading
        // had not begun.
        QVERIFY(m_world->waitFor([&] { return item(QStringLiteral("serversLoading")) != nullptr; }));
        // A request that hangs ends only when the app gives up on it, so this limit is 30 seconds.
        QVERIFY(m_world->waitFor([&] { return !m_world->vpn().isLoadingServers; }, 30000));
        QVERIFY(!item(QStringLiteral("serversLoading")));
        QVERIFY(!item(QStringLiteral("serversEmpty")));
        QCOMPARE(allRows(), before);
        QCOMPARE(m_world->vpn().servers.size(), count);
    }

    void oddNamesAndPictures()
    {
        // 24 characters repeated 20 times make a title of 480, far wider than a row.
        const QString longName = QStringLiteral("Very long location name ").repeated(20);
        QQuickWindow *window = openServers(false, [&](MainFrameWorld &world) {
            // Holds for each request for this picture, unlike the scripted fault that is queued
            // for the server list in the tests above.
            world.world->panel.faults().always("GET", QStringLiteral("hanging.png"), devpanel::Fault::hang());
            const QString hanging = world.world->panel.baseUrl() + QStringLiteral("hanging.png");
            world.editCatalogue(devpanel::vlessVmessFamily, [&](Json &servers) {
                // Drops the whole catalogue, with the cities added by openServers(), so the rows
                // below are the full list.
                servers = Json::array();
                servers.push_back(location(1, QStringLiteral("<b>Bold</b> & <img src=x>"),
                                           QStringLiteral("file:///etc/hostname"),
                                           Json::array({city(11, QStringLiteral("<i>City</i> - X 1"))})));
                // No name at all: the row still has to appear, with an empty title.
                servers.push_back(location(2, QString(), QStringLiteral("javascript:alert(1)")));
                servers.push_back(location(3, longName, hanging,
                                           Json::array({city(31, QString(200, QLatin1Char('c')))})));
                servers.push_back(location(4, QStringLiteral("Missing picture"),
                                           world.world->panel.baseUrl() + QStringLiteral("flags/none.png")));
            });
        });
        QVERIFY(window);
        // The first location is selected and leads; the others follow by name, with the empty one
        // first and "Very long..." last. The suffix " - X 1" is cut off, while the 200-letter city
        // has none and is shown whole.
        QCOMPARE(allRows(), (QStringList{"<b>Bold</b> & <img src=x>|<i>City</i>", "|Main Server",
                                         "Missing picture|Main Server", longName + "|" + QString(200, QLatin1Char('c'))}));
        for (int i = 0; i < 4; ++i) {
            QQuickItem *row = rowAt(i);
            QVERIFY(row);
            QQuickItem *title = findItem(row, QStringLiteral("serverRowTitle"));
            // With QML's automatic text format, names like these could be drawn as markup, and an
            // image tag could start a load.
            QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
            QCOMPARE(findItem(row, QStringLiteral("serverRowSubtitle"))->property("textFormat").toInt(),
                     int(Qt::PlainText));
            // No address but http or https is loaded; a failing or hanging one leaves the globe.
            QVERIFY(findItem(row, QStringLiteral("serverGlobe"))->isVisible());
            // The long title has to be cut or wrapped inside its row and not run past it.
            QVERIFY(title->width() <= row->width());
        }
        QQuickItem *second = rowAt(1);
        QVERIFY(second);
        // An empty source means that the address was dropped before the image item got it, not
        // that loading it failed. The file address of the first row is treated the same way.
        QVERIFY(findItem(second, QStringLiteral("serverImage"))->property("source").toUrl().isEmpty());
        QQuickItem *first = rowAt(0);
        QVERIFY(first);
        QVERIFY(findItem(first, QStringLiteral("serverImage"))->property("source").toUrl().isEmpty());
        QCOMPARE(textOf(findItem(first, QStringLiteral("serverRowTitle"))), QStringLiteral("<b>Bold</b> & <img src=x>"));
        m_world->shoot(QStringLiteral("servers-odd-names-light.png"));
        // The window stays responsive while a picture hangs.
        type(QStringLiteral("missing"));
        // Lower-case "missing" finds "Missing picture", so case does not matter; the row is now
        // number 0 although the location is the fourth in the catalogue.
        QCOMPARE(shownRows(), (QStringList{"Missing picture|Main Server"}));

        // A location without cities: the selection stays, and Home comes back.
        QQuickItem *missing = rowAt(0);
        QVERIFY(missing);
        tap(window, missing);
        QVERIFY(m_world->waitFor([&] { return m_world->frame->navProvider->currentIndex() == 0; }));
        // Still the first location, not index 3 of the tapped one, and no connection was started.
        QCOMPARE(m_world->vpn().selectedServer(), 0);
        QCOMPARE(m_world->vpn().vpnState(), DuvuzEroStates::disconnected);
    }
};

QTEST_MAIN(TestServersUi)
#include "test_servers_ui.moc"
