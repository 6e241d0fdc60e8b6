/*
 * Runs real sorts and settings writes inside temporary folders, then reads the permission bits
 * left on disk. The files come from SortingProvider and SettingsPreferencesStore, while setMode
 * loosens some beforehand, so both creating a file and opening an existing one are covered. The
 * umask is opened before a test and put back after it. Modes of the journal's side files have to
 * be read while the provider is alive, and the lock files are looked at once it is gone.
 */
#include "providers/sorting_provider.h"
#include "services/settings/settings_preferences_store.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Uses lstat, so a symbolic link would report its own mode and not its target's. A path that
// cannot be examined gives 0, which differs from each mode expected here, so a missing file fails
// its comparison. The mask keeps the set-id and sticky bits: 01700 would not pass for 0700.
mode_t modeOf(const QString &path)
{
    struct stat st = {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

void setMode(const QString &path, mode_t mode)
{
    // On failure QCOMPARE returns from this helper only: the test is marked failed, but its
    // remaining steps still run.
    QCOMPARE(chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

// What Tidora writes under the user's folders names the user's files: nobody else may read it.
// Each test works under an open umask, so that only the program's own care keeps the files private.
class TestPrivateFiles : public QObject
{
    Q_OBJECT

    mode_t m_umask = 0;

private slots:
    // The umask belongs to the whole process. With 0, a file created with mode 0666 really gets
    // 0666, so nothing is hidden by the usual 022.
    void init() { m_umask = umask(0); }
    void cleanup() { umask(m_umask); }

    // A journal found readable by all, from an earlier version, is narrowed when it is opened.
    void theJournalItsSideFilesAndItsFolderArePrivate_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("a new journal") << false;
        QTest::newRow("a journal readable by all") << true;
    }

    void theJournalItsSideFilesAndItsFolderArePrivate()
    {
        QFETCH(bool, earlier);
        TempFolder temp;
        temp.write("inbox/a.jpg");
        const QString data = temp.filePath("data/Tidora");
        const QString journal = data + "/journal.sqlite";
        if (earlier) {
            for (const char *name : {"journal.sqlite", "journal.sqlite-wal", "journal.sqlite-shm"}) {
                const QString path = temp.write(QStringLiteral("data/Tidora/") + name);
                // SQLite takes a file of zero bytes as an empty database, so the journal can be
                // opened with the loose mode it was given.
                QFile::resize(path, 0);
                setMode(path, 0666);
            }
            setMode(data, 0777);
        }
        {
            SortingProviderServices services;
            services.journalPath = journal;
            services.lockFolder = temp.filePath("runtime/tidora");
            SortingProvider provider(services);
            QVERIFY(SortingRuns::scanAndSort(provider, temp.filePath("inbox")));
            QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 1 files!"));
            QVERIFY(!provider.journalProblem());
            // While the journal is open, with its side files there.
            QCOMPARE(modeOf(data), 0700u);
            QCOMPARE(modeOf(data + "/locks"), 0700u);
            for (const char *suffix : {"", "-wal", "-shm"})
                QCOMPARE(modeOf(journal + suffix), 0600u);
        }
        QCOMPARE(modeOf(temp.filePath("runtime")), 0700u);
        QCOMPARE(modeOf(temp.filePath("runtime/tidora")), 0700u);
        const QStringList locks = QDir(temp.filePath("runtime/tidora")).entryList(QDir::Files);
        // A mismatch ends the test here, so front() is not reached with an empty list.
        QCOMPARE(locks.size(), 1);
        QCOMPARE(modeOf(temp.filePath("runtime/tidora/") + locks.front()), 0600u);
    }

    // Narrowing takes permissions away and never gives any: a journal made read-only stays so.
    void aReadOnlyJournalStaysReadOnly()
    {
        TempFolder temp;
        const QString journal = temp.write("data/journal.sqlite");
        QFile::resize(journal, 0);
        setMode(journal, 0444);
        SortingProviderServices services;
        services.journalPath = journal;
        SortingProvider provider(services);
        temp.write("inbox/a.jpg");
        QVERIFY(SortingRuns::scanAndSort(provider, temp.filePath("inbox")));
        // Only the owner's bits remain, and the missing write bit is not added: 0444 & 0600 is
        // 0400.
        QCOMPARE(modeOf(journal), 0400u);
    }

    void theSettingsArePrivate()
    {
        TempFolder temp;
        const QString file = temp.filePath("config/Tidora/Tidora.conf");
        {
            SettingsPreferencesStore store(file);
            QCoro::waitFor(store.load());
            QCoro::waitFor(store.writeBool(QStringLiteral("auto_sort_enabled"), true));
        }
        QCOMPARE(modeOf(temp.filePath("config/Tidora")), 0700u);
        QCOMPARE(modeOf(file), 0600u);

        // Loosened after the first store is gone, and nothing is written afterwards, so the load
        // alone has to narrow the file and still find the saved value.
        setMode(file, 0644);
        SettingsPreferencesStore store(file);
        QCoro::waitFor(store.load());
        QCOMPARE(modeOf(file), 0600u);
        QCOMPARE(store.readBool(QStringLiteral("auto_sort_enabled")), true);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
