// The words a plan card and the plan sheet use for a plan's validity.
#include "views/esim/esim_plans_view.h"

#include <QTest>

using namespace duvuzero;

class TestEsimPlanText : public QObject {
    Q_OBJECT

private slots:
    void validityAgreesWithItsCount_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("days");
        // Only a count of exactly 1 takes the singular; 0 and 1.5 both take the plural.
        QTest::newRow("one day") << R"({"durationDays": 1})" << "1 Day";
        QTest::newRow("seven days") << R"({"durationDays": 7})" << "7 Days";
        QTest::newRow("thirty days") << R"({"durationDays": 30})" << "30 Days";
        QTest::newRow("absent counts as none") << R"({})" << "0 Days";
        // The fraction is kept in the text, neither rounded to 2 nor cut to 1, which would also
        // change the word.
        QTest::newRow("a fraction is more than one") << R"({"durationDays": 1.5})" << "1.5 Days";
    }

    void validityAgreesWithItsCount()
    {
        QFETCH(QString, plan);
        QFETCH(QString, days);
        const Json parsed = Json::parse(plan.toStdString());
        QCOMPARE(planDaysText(parsed), days);
        // The sheet builds on the card's wording, so 7 gives "7 Days" on one and "7 Days Validity"
        // on the other.
        QCOMPARE(describePlan(parsed, "validity").toString(), days + QStringLiteral(" Validity"));
    }
};

QTEST_GUILESS_MAIN(TestEsimPlanText)
#include "test_esim_plan_text.moc"
