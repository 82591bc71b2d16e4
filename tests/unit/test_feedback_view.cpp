// The feedback page's rules: the message limit, the one chosen topic and the
// subject buffer it sets, and a fresh rating and topic at each opening.
#include "support/quiet_world.h"
#include "views/feedback/feedback_view.h"

#include <QSignalSpy>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

class TestFeedbackView : public QObject {
    Q_OBJECT

private slots:
    void messageLimit_data()
    {
        const QString full(500, QLatin1Char('a'));
        const QString smile = QStringLiteral("🙂");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("accepted");
        QTest::newRow("typing under the limit") << "Hi" << "Hi!" << "Hi!";
        QTest::newRow("exactly the limit") << full.left(499) << full << full;
        QTest::newRow("typing at the limit is refused") << full << full + "b" << full;
        QTest::newRow("typing in the middle at the limit is refused")
            << full << full.left(10) + "b" + full.mid(10) << full;
        QTest::newRow("a long paste is cut") << "x" << "x" + QString(700, QLatin1Char('p'))
                                             << "x" + QString(499, QLatin1Char('p'));
        QTest::newRow("never half an emoji") << "" << QString(499, QLatin1Char('e')) + smile + "tail"
                                             << QString(499, QLatin1Char('e'));
        QTest::newRow("deleting") << "abc" << "ab" << "ab";
        QTest::newRow("right-to-left and emoji kept") << "" << QStringLiteral("שלום 🙂") << QStringLiteral("שלום 🙂");
    }

    void messageLimit()
    {
        QFETCH(QString, previous);
        QFETCH(QString, proposed);
        QFETCH(QString, accepted);
        QuietWorld world;
        VpnProvider vpn;
        FeedbackView view(vpn);
        vpn.feedbackMessage = previous;
        QCOMPARE(view.editMessage(previous, proposed), accepted);
        QCOMPARE(vpn.feedbackMessage, accepted);
        QCOMPARE(view.counter(), QStringLiteral("%1/500").arg(accepted.size()));
    }

    void oneTopicAtMostAndTheSubjectFollows()
    {
        QuietWorld world;
        VpnProvider vpn;
        FeedbackView view(vpn);
        view.opened();
        QCOMPARE(view.chosenTopic(), QStringLiteral("Other"));
        QCOMPARE(vpn.feedbackSubject, QStringLiteral("Other"));
        view.tapTopic(QStringLiteral("Bugs"));
        QCOMPARE(view.chosenTopic(), QStringLiteral("Bugs"));
        QCOMPARE(vpn.feedbackSubject, QStringLiteral("Bugs"));
        view.tapTopic(QStringLiteral("Bugs"));
        QCOMPARE(view.chosenTopic(), QString());
        QCOMPARE(vpn.feedbackSubject, QString());
        view.tapTopic(QStringLiteral("<b>Not a topic</b>"));
        QCOMPARE(view.chosenTopic(), QString());
        QCOMPARE(vpn.feedbackSubject, QString());
    }

    void openingStartsAfreshButKeepsTheMessage()
    {
        QuietWorld world;
        VpnProvider vpn;
        FeedbackView view(vpn);
        QSignalSpy changed(&view, &FeedbackView::changed);
        view.opened();
        view.chooseRating(0);
        QCOMPARE(view.rating(), 0);
        view.chooseRating(5);
        view.chooseRating(-1);
        QCOMPARE(view.rating(), 0);
        view.tapTopic(QStringLiteral("Speed"));
        vpn.feedbackMessage = QStringLiteral("half written");
        view.opened();
        QCOMPARE(view.rating(), 4);
        QCOMPARE(view.faces().at(view.rating()), QStringLiteral("😍"));
        QCOMPARE(view.chosenTopic(), QStringLiteral("Other"));
        QCOMPARE(view.message(), QStringLiteral("half written"));
        // The page re-reads on each change of the controller too (busy flag).
        const int before = changed.count();
        vpn.isLoading = true;
        vpn.notifyListeners();
        QCOMPARE(changed.count(), before + 1);
        QVERIFY(view.busy());
    }
};

QTEST_MAIN(TestFeedbackView)
#include "test_feedback_view.moc"
