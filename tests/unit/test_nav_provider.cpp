#include "views/navigation/nav_provider.h"

#include <QSignalSpy>
#include <QTest>

using namespace duvuzero;

class TestNavProvider : public QObject {
    Q_OBJECT

private slots:
    void startsOnHome()
    {
        NavProvider nav;
        QCOMPARE(nav.currentIndex(), 0);
    }

    void setIndexNotifiesOnlyOnChange_data()
    {
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<int>("expectedIndex");
        QTest::addColumn<int>("expectedNotifications");
        QTest::newRow("same tab as selected") << QList<int>{0} << 0 << 0;
        QTest::newRow("another tab") << QList<int>{1} << 1 << 1;
        QTest::newRow("tapped twice") << QList<int>{3, 3} << 3 << 1;
        QTest::newRow("there and back") << QList<int>{1, 0} << 0 << 2;
        QTest::newRow("out of range is stored as given") << QList<int>{7} << 7 << 1;
    }

    void setIndexNotifiesOnlyOnChange()
    {
        QFETCH(QList<int>, indices);
        QFETCH(int, expectedIndex);
        QFETCH(int, expectedNotifications);
        NavProvider nav;
        QSignalSpy changed(&nav, &NavProvider::changed);
        for (int index : indices)
            nav.setIndex(index);
        QCOMPARE(nav.currentIndex(), expectedIndex);
        QCOMPARE(changed.count(), expectedNotifications);
    }
};

QTEST_GUILESS_MAIN(TestNavProvider)
#include "test_nav_provider.moc"
