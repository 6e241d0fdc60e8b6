#include "providers/sorting_provider.h"
#include "support/temp_folder.h"

#include <QSignalSpy>
#include <QtTest>
#include <qcoro/qcorotask.h>

class TestSortingProvider : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        SortingProvider provider;
        QVERIFY(!provider.selectedFolder());
        QVERIFY(provider.useSmartPresets());
        QVERIFY(provider.isDryRun());
        QVERIFY(provider.previewFiles().isEmpty());
        QVERIFY(!provider.isScanning());
        QVERIFY(!provider.isSorting());
        QCOMPARE(provider.statusMessage(), QStringLiteral("Ready"));
        QCOMPARE(provider.platformName(), QStringLiteral("Linux"));
        QVERIFY(provider.categoryStats().isEmpty());
        QVERIFY(!provider.sortCompleted());
    }

    void togglesSetTheValueAndAlwaysAnnounce()
    {
        SortingProvider provider;
        QSignalSpy spy(&provider, &SortingProvider::changed);
        provider.toggleDryRun(true);
        QVERIFY(provider.isDryRun());
        QCOMPARE(spy.count(), 1);
        provider.toggleDryRun(false);
        QVERIFY(!provider.isDryRun());
        provider.toggleSmartPresets(false);
        QVERIFY(!provider.useSmartPresets());
        provider.toggleSmartPresets(false);
        QCOMPARE(spy.count(), 4);
    }

    void choosingAFolderStartsAScanAtOnce()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        QStringList seen;
        connect(&provider, &SortingProvider::changed, this, [&] { seen << provider.statusMessage(); });
        provider.setSelectedFolder(folder.path());
        QCOMPARE(provider.selectedFolder().value(), folder.path());
        QVERIFY(provider.isScanning());
        QCOMPARE(provider.statusMessage(), QStringLiteral("Scanning folder..."));
        QCOMPARE(seen, (QStringList{"Folder selected", "Scanning folder..."}));
        QTRY_VERIFY(!provider.isScanning());
        QCOMPARE(seen, (QStringList{"Folder selected", "Scanning folder...", "1 files found"}));
        QCOMPARE(provider.previewFiles().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSortingProvider)
#include "test_sorting_provider.moc"
