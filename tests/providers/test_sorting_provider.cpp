/*
 * Follows SortingProvider through its states: choosing a folder starts a scan, the scan fills the
 * preview, and sortFiles() carries out that plan and fills the statistics. Progress is announced
 * through the one signal changed(), so several tests record the status at each emission and
 * compare the whole sequence. To test overlapping work, a FaultFileSystem hook holds a worker on a
 * semaphore while the test chooses another folder. The test must then release it, as the held scan
 * or run cannot finish otherwise.
 */
#include "providers/sorting_provider.h"
#include "services/settings/settings_preferences_store.h"
#include "support/fault_file_system.h"
#include "support/temp_folder.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <qcoro/qcorotask.h>

class TestSortingProvider : public QObject
{
    Q_OBJECT

private slots:
    // Dry run is on from the start, which is why the tests that really move files switch it off
    // before sorting.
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
        // Dry run is already on, yet the signal is sent. The same holds for the second
        // toggleSmartPresets(false), so four calls give a count of 4 although only two of them
        // change a value.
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

    // Off until chosen, then kept in the preferences for the next start; the command line's
    // provider, which sorts nothing by itself, keeps nothing.
    void removingEmptiedFoldersIsRemembered()
    {
        TempFolder work;
        // Stands for one start of the application: each call builds a new provider on the same
        // settings file and journal. The first one is destroyed at the end of its block, before
        // the second is made.
        const auto started = [&] {
            SortingProvider::Services services;
            services.preferences = std::make_shared<SettingsPreferencesStore>(work.filePath("settings.ini"));
            services.journalPath = work.filePath("journal.sqlite");
            return std::make_unique<SortingProvider>(services);
        };
        {
            auto provider = started();
            QVERIFY(!provider->removeEmptyFolders());
            provider->setRemoveEmptyFolders(true);
            // The value is stored some time after the setter returns, so the file is polled. The
            // loading in the second provider is polled for the same reason.
            QTRY_VERIFY(QSettings(work.filePath("settings.ini"), QSettings::IniFormat)
                            .value("remove_empty_folders")
                            .toBool());
        }
        auto again = started();
        QTRY_VERIFY(again->removeEmptyFolders());
        SortingProvider commandLine({.automaticSorting = false});
        QVERIFY(!commandLine.removeEmptyFolders());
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
        // Both messages were sent inside setSelectedFolder(). The result can only follow once the
        // event loop runs, which the next wait allows.
        QCOMPARE(seen, (QStringList{"Folder selected", "Scanning folder..."}));
        QTRY_VERIFY(!provider.isScanning());
        QCOMPARE(seen, (QStringList{"Folder selected", "Scanning folder...", "1 files found"}));
        QCOMPARE(provider.previewFiles().size(), 1);
    }

    void choosingAFolderAgainHidesResultsAndRescans()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        provider.toggleDryRun(false);
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(!provider.isScanning());
        QCoro::waitFor(provider.sortFiles());
        QVERIFY(provider.sortCompleted());
        QCOMPARE(provider.categoryStats().size(), 1);

        folder.write("b.pdf");
        // The path is the same as before, but choosing it is still a new start: the old results
        // must be gone at once, before the scan ends. The new plan holds b.pdf alone, as the run
        // has moved a.jpg into a subfolder.
        provider.setSelectedFolder(folder.path());
        QVERIFY(!provider.sortCompleted());
        QVERIFY(provider.categoryStats().isEmpty());
        QTRY_VERIFY(!provider.isScanning());
        QCOMPARE(provider.previewFiles().size(), 1);
        QCOMPARE(provider.previewFiles().front().fileName(), QStringLiteral("b.pdf"));
    }

    void aSupersededScanChangesNothing()
    {
        TempFolder first;
        first.write("old1.jpg");
        first.write("old2.jpg");
        TempFolder second;
        second.write("new.pdf");
        // Declared before the file system and the provider, so it outlives the hook that waits on
        // it.
        QSemaphore release;
        auto fs = std::make_shared<FaultFileSystem>();
        // Runs on a worker thread; on the test's own thread acquire() would block the very code
        // that has to call release(). Only the listing of the first folder is held, and returning
        // 0 lets a listing go ahead.
        fs->onList = [&](const QString &folder) {
            if (folder == first.path())
                release.acquire();
            return 0;
        };
        SortingProvider provider({fs});
        QStringList seen;
        connect(&provider, &SortingProvider::changed, this, [&] {
            seen << QStringLiteral("%1 %2").arg(provider.statusMessage()).arg(provider.isScanning());
        });

        provider.setSelectedFolder(first.path());
        provider.setSelectedFolder(second.path());
        release.release();
        QTRY_VERIFY(!provider.isScanning());
        // The second "Folder selected" still shows 1 because the first scan is being held at that
        // moment. The first folder has two files, so a "2 files found" in this list would mean
        // that the superseded scan had reported its result.
        QCOMPARE(seen, (QStringList{"Folder selected 0", "Scanning folder... 1", "Folder selected 1",
                                    "Scanning folder... 1", "1 files found 0"}));
        QCOMPARE(provider.previewFiles().size(), 1);
        QCOMPARE(provider.previewFiles().front().folder(), second.path());
    }

    void aRunMovesOnlyItsOwnPlanWhenAFolderIsChosenMeanwhile()
    {
        TempFolder first;
        first.write("a.jpg");
        first.write("b.pdf");
        TempFolder second;
        second.write("c.mp3");
        QSemaphore release;
        auto fs = std::make_shared<FaultFileSystem>();
        bool blocked = false;
        fs->onRename = [&](const QByteArray &, const QByteArray &) {
            // Only the first rename waits. The test releases the semaphore once, so a second
            // acquire() would hang the run.
            if (!blocked) {
                blocked = true;
                release.acquire();
            }
            return 0;
        };
        SortingProvider provider({fs});
        provider.toggleDryRun(false);
        provider.setSelectedFolder(first.path());
        QTRY_VERIFY(!provider.isScanning());

        // The run has started by the time the task is returned, hence isSorting() right after. The
        // task is kept so that the test can act while the first rename is held and wait for the
        // end later.
        auto run = provider.sortFiles();
        QVERIFY(provider.isSorting());
        provider.setSelectedFolder(second.path());
        // A second run while one is under way returns at once and changes nothing.
        QSignalSpy spy(&provider, &SortingProvider::changed);
        QCoro::waitFor(provider.sortFiles());
        QCOMPARE(spy.count(), 0);
        release.release();
        QCoro::waitFor(run);
        QTRY_VERIFY(!provider.isScanning());

        QVERIFY(!provider.isSorting());
        // Both files of the first folder were moved although another folder was chosen during the
        // run, and c.mp3 was not touched by it.
        QCOMPARE(first.list(), (QStringList{"Documents", "Pictures"}));
        QCOMPARE(second.list(), QStringList{"c.mp3"});
        QCOMPARE(provider.previewFiles().size(), 1);
        QCOMPARE(provider.previewFiles().front().fileName(), QStringLiteral("c.mp3"));
        // The finished run belongs to a folder no longer shown, so its statistics and its
        // completion must not appear beside the second folder's preview.
        QVERIFY(provider.categoryStats().isEmpty());
        QVERIFY(!provider.sortCompleted());
        QCOMPARE(provider.statusMessage(), QStringLiteral("1 files found"));
    }
};

QTEST_GUILESS_MAIN(TestSortingProvider)
#include "test_sorting_provider.moc"
