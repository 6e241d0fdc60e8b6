#include "providers/sorting_provider.h"
#include "widgets/deferred_refresh.h"

#include <QtTest>

class TestDeferredRefresh : public QObject
{
    Q_OBJECT

private slots:
    void manyAnnouncementsInOneStepGiveOneRefreshShowingTheLastState()
    {
        SortingProvider provider;
        QObject owner;
        QList<bool> seen;
        new DeferredRefresh(
            provider, [&] { seen << provider.isDryRun(); }, &owner);

        for (int i = 0; i < 1000; ++i)
            provider.toggleDryRun(i % 2 == 1);
        provider.toggleDryRun(false);
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen, QList<bool>{false});
        QTest::qWait(20);
        QCOMPARE(seen.size(), 1);

        provider.toggleDryRun(true);
        QTRY_COMPARE(seen, (QList<bool>{false, true}));
    }

    void aRequestJoinsAnnouncementsOfTheSameStep()
    {
        SortingProvider provider;
        QObject owner;
        int refreshes = 0;
        auto *refresh = new DeferredRefresh(
            provider, [&] { ++refreshes; }, &owner);
        refresh->request();
        provider.toggleSmartPresets(false);
        refresh->request();
        QTRY_COMPARE(refreshes, 1);
        QTest::qWait(20);
        QCOMPARE(refreshes, 1);
    }
};

QTEST_GUILESS_MAIN(TestDeferredRefresh)
#include "test_deferred_refresh.moc"
