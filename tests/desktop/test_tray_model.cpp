// The tray's model without a display: per state the icon, the tooltip and
// the menu's texts and what can be used; each entry asks for its action, and
// an entry that cannot be used asks for nothing.
#include "desktop/tray_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace duvuzero;

// Registers the type with Qt's meta-type system, through which addColumn stores a row's value and
// QFETCH reads it back. The macro specialises a global template, so it stands outside any
// namespace and spells the type in full.
Q_DECLARE_METATYPE(duvuzero::TrayState)
Q_DECLARE_METATYPE(duvuzero::TrayModel::Action)

class TestTrayModel : public QObject {
    Q_OBJECT

private slots:
    // Each column name must match the variable of the same name that QFETCH declares in the test
    // below. Connecting and disconnecting share one icon, so for these two only the tooltip and
    // the enabled flags tell the states apart.
    void eachStateShowsItsOwnPicture_data()
    {
        QTest::addColumn<TrayState>("state");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("connectText");
        QTest::addColumn<bool>("connectEnabled");
        QTest::addColumn<bool>("disconnectAndQuit");
        QTest::newRow("disconnected") << TrayState::disconnected << "tray-disconnected"
                                      << "DuvuzERO: Disconnected\nGermany, Frankfurt" << "Connect" << true << false;
        QTest::newRow("connecting") << TrayState::connecting << "tray-connecting"
                                    << "DuvuzERO: Connecting…\nGermany, Frankfurt" << "Disconnect" << true << true;
        QTest::newRow("connected") << TrayState::connected << "tray-connected"
                                   << "DuvuzERO: Connected\nGermany, Frankfurt" << "Disconnect" << true << true;
        // The entry keeps its "Disconnect" text but cannot be used, and neither can
        // disconnect-and-quit.
        QTest::newRow("disconnecting") << TrayState::disconnecting << "tray-connecting"
                                       << "DuvuzERO: Disconnecting…\nGermany, Frankfurt" << "Disconnect" << false
                                       << false;
        // Blocked offers the same entries as disconnected: connecting is possible,
        // disconnect-and-quit is not. Only the icon and the tooltip differ.
        QTest::newRow("blocked") << TrayState::blocked << "tray-blocked"
                                 << "DuvuzERO: Blocked by the kill switch\nGermany, Frankfurt" << "Connect" << true
                                 << false;
    }

    void eachStateShowsItsOwnPicture()
    {
        QFETCH(TrayState, state);
        QFETCH(QString, icon);
        QFETCH(QString, tip);
        QFETCH(QString, connectText);
        QFETCH(bool, connectEnabled);
        QFETCH(bool, disconnectAndQuit);
        TrayModel model;
        // A single update() hands over state, location and window visibility together. Every
        // getter below answers from that one call.
        model.update(state, QStringLiteral("Germany, Frankfurt"), true);
        QCOMPARE(model.iconName(), icon);
        QCOMPARE(model.toolTip(), tip);
        QCOMPARE(model.connectActionText(), connectText);
        QCOMPARE(model.connectActionEnabled(), connectEnabled);
        QCOMPARE(model.disconnectAndQuitEnabled(), disconnectAndQuit);
        QCOMPARE(model.locationText(), QStringLiteral("Location: Germany, Frankfurt"));
    }

    void withoutLocationTheTipHasOneLine()
    {
        TrayModel model;
        // A null location drops the line break and the second line from the tooltip, and puts a
        // fixed text in place of the "Location: " entry.
        model.update(TrayState::connected, QString(), false);
        QCOMPARE(model.toolTip(), QStringLiteral("DuvuzERO: Connected"));
        QCOMPARE(model.locationText(), QStringLiteral("No location selected"));
    }

    void windowEntryFollowsTheWindow()
    {
        TrayModel model;
        // The spies count over the whole test, so the second half expects the earlier show request
        // to still stand at 1 beside the new hide request.
        QSignalSpy shows(&model, &TrayModel::showWindowRequested);
        QSignalSpy hides(&model, &TrayModel::hideWindowRequested);
        model.update(TrayState::disconnected, QString(), false);
        QCOMPARE(model.windowActionText(), QStringLiteral("Show Window"));
        model.trigger(TrayModel::Action::showOrHideWindow);
        QCOMPARE(shows.count(), 1);
        QCOMPARE(hides.count(), 0);

        // The third argument is whether the window is visible. Nothing else changes here, so the
        // new text comes from that flag alone.
        model.update(TrayState::disconnected, QString(), true);
        QCOMPARE(model.windowActionText(), QStringLiteral("Hide Window"));
        // The click follows the same flag as the menu entry: with the window visible it asks to
        // hide, and the count of show requests stays where it was.
        model.activate(); // a click on the icon
        QCOMPARE(hides.count(), 1);
        QCOMPARE(shows.count(), 1);
    }

    // Which request each entry makes in each state; "-" for none.
    void entriesAskForTheirAction_data()
    {
        QTest::addColumn<TrayState>("state");
        QTest::addColumn<TrayModel::Action>("action");
        QTest::addColumn<QString>("asked");
        using A = TrayModel::Action;
        QTest::newRow("connect when disconnected") << TrayState::disconnected << A::connectOrDisconnect << "connect";
        QTest::newRow("connect when blocked") << TrayState::blocked << A::connectOrDisconnect << "connect";
        QTest::newRow("disconnect when connected") << TrayState::connected << A::connectOrDisconnect << "disconnect";
        QTest::newRow("disconnect when connecting") << TrayState::connecting << A::connectOrDisconnect << "disconnect";
        // Same entry as in the rows above, but in this state it is disabled, so trigger() must
        // stay silent even when called directly.
        QTest::newRow("nothing while disconnecting") << TrayState::disconnecting << A::connectOrDisconnect << "-";
        QTest::newRow("quit") << TrayState::connected << A::quit << "quit";
        QTest::newRow("disconnect and quit") << TrayState::connected << A::disconnectAndQuit << "disconnectAndQuit";
        // The counterpart of the row above: the same action gives a request only while there is a
        // connection to take down.
        QTest::newRow("no disconnect and quit when down") << TrayState::disconnected << A::disconnectAndQuit << "-";
    }

    void entriesAskForTheirAction()
    {
        QFETCH(TrayState, state);
        QFETCH(TrayModel::Action, action);
        QFETCH(QString, asked);
        TrayModel model;
        model.update(state, QString(), true);
        QStringList requests;
        // Sender and receiver live in one thread, so the lambdas run inside trigger() and the list
        // is complete when it returns, with no event loop needed. One list for all four signals
        // also keeps their order.
        connect(&model, &TrayModel::connectRequested, this, [&] { requests << "connect"; });
        connect(&model, &TrayModel::disconnectRequested, this, [&] { requests << "disconnect"; });
        connect(&model, &TrayModel::quitRequested, this, [&] { requests << "quit"; });
        connect(&model, &TrayModel::disconnectAndQuitRequested, this, [&] { requests << "disconnectAndQuit"; });
        model.trigger(action);
        // Comparing the whole list catches a second or a wrong request as well as a missing one;
        // "-" stands for the empty list.
        QCOMPARE(requests, asked == "-" ? QStringList() : QStringList{asked});
    }

    void notifiesOnlyOnChange()
    {
        TrayModel model;
        QSignalSpy changes(&model, &TrayModel::changed);
        model.update(TrayState::connecting, QStringLiteral("Japan, Tokyo"), true);
        // The same three values again must not emit changed(): the count stays at 1 after two
        // calls. Then a new state with the same location brings it to 2.
        model.update(TrayState::connecting, QStringLiteral("Japan, Tokyo"), true);
        QCOMPARE(changes.count(), 1);
        model.update(TrayState::connected, QStringLiteral("Japan, Tokyo"), true);
        QCOMPARE(changes.count(), 2);
    }
};

// Runs on a QCoreApplication, so the test needs no display or window system.
QTEST_GUILESS_MAIN(TestTrayModel)
#include "test_tray_model.moc"
