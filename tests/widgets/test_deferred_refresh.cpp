/*
 * Checks how DeferredRefresh merges bursts of provider changes into few calls of a callback. The
 * callbacks record what they see, so the tests can tell both how often a refresh came and which
 * state it showed. Changes are made by toggling provider flags, and refreshes arrive only once the
 * event loop runs.
 */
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
        // The loop ends with i = 999, which sets true. This call makes false the last state, so a
        // refresh showing an older one would be noticed.
        provider.toggleDryRun(false);
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen, QList<bool>{false});
        // The check above passes at the first refresh; this wait would let a surplus second one
        // arrive.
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
        // Asked for once before the change and once after it, so that joining is tested in both
        // orders.
        refresh->request();
        provider.toggleSmartPresets(false);
        refresh->request();
        QTRY_COMPARE(refreshes, 1);
        QTest::qWait(20);
        QCOMPARE(refreshes, 1);
    }

    // A run announces a file every few microseconds for as long as it lasts.
    void announcementsAllAlongRefreshAtMostEvery20Milliseconds()
    {
        SortingProvider provider;
        QObject owner;
        QElapsedTimer clock;
        clock.start();
        QList<qint64> refreshedAt;
        QList<bool> seen;
        new DeferredRefresh(
            provider,
            [&] {
                refreshedAt << clock.nsecsElapsed();
                seen << provider.isDryRun();
            },
            &owner);
        QTimer announcer;
        announcer.setTimerType(Qt::PreciseTimer);
        QEventLoop announcing;
        int announced = 0;
        connect(&announcer, &QTimer::timeout, this, [&] {
            // Odd counts set true and even ones false, so the 200th and last announcement leaves
            // false, which the final refresh has to show.
            provider.toggleDryRun(++announced % 2 == 1);
            if (announced == 200)
                announcing.quit();
        });
        announcer.start(1);
        announcing.exec();
        announcer.stop();
        QTRY_COMPARE(seen.last(), false);
        // With fewer than two refreshes the loop below would compare nothing and pass.
        QVERIFY(refreshedAt.size() >= 2);
        // The times are in nanoseconds: 19'000'000 is 19 ms, one less than the promised 20, which
        // leaves room for timer rounding.
        for (qsizetype i = 1; i < refreshedAt.size(); ++i)
            QVERIFY2(refreshedAt[i] - refreshedAt[i - 1] >= 19'000'000, qPrintable(QString::number(i)));
    }
};

// No widget is created here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestDeferredRefresh)
#include "test_deferred_refresh.moc"
