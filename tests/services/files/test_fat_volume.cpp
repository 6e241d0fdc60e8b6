#include "providers/sorting_provider.h"
#include "services/files/posix_file_system.h"
#include "services/journal/interrupted_move.h"
#include "support/fat_mount.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QtTest>
#include <fcntl.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Gives the file a time of long ago, as a photo long in a folder has; a failure shows as a time that
// does not match.
void stamp(const QByteArray &path, const timespec &time)
{
    const timespec times[2] = {time, time};
    utimensat(AT_FDCWD, path.constData(), times, 0);
}

// The file as the journal's intent records it: stamped, then looked at.
FileIdentity plannedIdentity(const QByteArray &path, const timespec &time)
{
    stamp(path, time);
    struct stat planned = {};
    stat(path.constData(), &planned);
    return {planned.st_dev, planned.st_ino, planned.st_size, nanoseconds(planned.st_mtim),
            nanoseconds(planned.st_ctim)};
}

// What the next start makes of a move of photo.jpg from `folder` to `destination` that a kill cut
// short after its intent was written at `intentWrittenNs`.
InterruptedMove::Place settleMove(const QString &folder, const QString &destination,
                                  const FileIdentity &identity, qint64 intentWrittenNs)
{
    PosixFileSystem fileSystem;
    OpenFolder from, to;
    InterruptedMove::Place place;
    if (fileSystem.openFolder(folder, from) == 0 && fileSystem.openFolder(destination, to) == 0)
        place = InterruptedMove(fileSystem, intentWrittenNs)
                    .settle(from, "photo.jpg", identity, &to, "photo.jpg");
    fileSystem.closeFolder(from);
    fileSystem.closeFolder(to);
    return place;
}

// Every name in the folder, hidden ones too: a move leaves no part of a copy behind.
QStringList allNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

// Camera cards and USB sticks: a FAT volume has no exclusive rename, no hard links, no nameless
// files, and no room for owners, modes or extended attributes. Sorting a folder on one, onto one and
// off one must work all the same, as `mv` does.
class TestFatVolume : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempFolder> m_temp;
    std::unique_ptr<FatMount> m_volume;
    QString m_mount;

private slots:
    void init()
    {
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No FAT volume: " + MountNamespace::unavailableReason()));
        m_temp = std::make_unique<TempFolder>();
        m_mount = m_temp->makeFolder("card");
        m_volume = std::make_unique<FatMount>(QFile::encodeName(m_mount), 64 << 20);
        if (!m_volume->isMounted())
            QSKIP(qPrintable("No FAT volume: " + m_volume->error()));
    }

    void cleanup()
    {
        m_volume.reset();
        m_temp.reset();
    }

    void aFolderOnTheVolumeIsSorted()
    {
        TempFolder &temp = *m_temp;
        temp.write("card/DCIM/photo.jpg", "new photo");
        temp.write("card/DCIM/notes.txt", "notes");
        temp.write("card/DCIM/Pictures/photo.jpg", "old photo");
        const QString folder = temp.filePath("card/DCIM");
        const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(folder + "/photo.jpg").constData(), times, 0), 0);

        SortingProvider provider;
        QVERIFY(SortingRuns::scanAndSort(provider, folder));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 2 files!"));
        QCOMPARE(allNames(folder), (QStringList{"Documents", "Pictures"}));
        struct stat moved;
        QCOMPARE(stat(QFile::encodeName(folder + "/Pictures/photo_1.jpg").constData(), &moved), 0);
        QCOMPARE(moved.st_mtim.tv_sec, 1500000000);
        QCOMPARE(allNames(folder + "/Pictures"), (QStringList{"photo.jpg", "photo_1.jpg"}));
        QCOMPARE(temp.read("card/DCIM/Pictures/photo.jpg"), "old photo");
        QCOMPARE(temp.read("card/DCIM/Pictures/photo_1.jpg"), "new photo");
        QCOMPARE(temp.read("card/DCIM/Documents/notes.txt"), "notes");
    }

    // What the volume cannot hold (owner, mode bits, extended attributes) is left behind; the file is
    // not.
    void filesMoveOntoTheVolume()
    {
        TempFolder &temp = *m_temp;
        const QString folder = temp.makeFolder("folder");
        QVERIFY(QFile::link(m_mount, folder + "/Pictures"));
        temp.write("card/taken.jpg", "already there");
        const QByteArray big(3 << 20, 'p');
        const QByteArray source = QFile::encodeName(temp.write("folder/big.jpg", big));
        temp.write("folder/taken.jpg", "mine");
        QCOMPARE(setxattr(source.constData(), "user.xdg.origin.url", "https://example.org/big.jpg", 27, 0),
                 0);
        QCOMPARE(chmod(source.constData(), 04755), 0);
        const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
        QCOMPARE(utimensat(AT_FDCWD, source.constData(), times, 0), 0);

        SortingProvider provider;
        QVERIFY(SortingRuns::scanAndSort(provider, folder));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 2 files!"));
        QCOMPARE(allNames(folder), QStringList{"Pictures"});
        QCOMPARE(allNames(m_mount), (QStringList{"big.jpg", "taken.jpg", "taken_1.jpg"}));
        QCOMPARE(temp.read("card/big.jpg"), big);
        QCOMPARE(temp.read("card/taken.jpg"), "already there");
        QCOMPARE(temp.read("card/taken_1.jpg"), "mine");
        struct stat moved;
        QCOMPARE(stat(QFile::encodeName(m_mount + "/big.jpg").constData(), &moved), 0);
        QCOMPARE(moved.st_mtim.tv_sec, 1500000000);
    }

    // FAT through FUSE ignores a change of the modification time alone: the time a move gives back
    // and the stamp of the empty file that holds a name are set with the access time, or they would
    // not be set at all (and a rename that fails would leave its placeholder behind).
    void timesAreSetOnTheVolume()
    {
        TempFolder &temp = *m_temp;
        const QByteArray file = QFile::encodeName(temp.write("card/photo.jpg", "photo"));
        struct stat before = {};
        QCOMPARE(stat(file.constData(), &before), 0);
        PosixFileSystem fileSystem;
        OpenFolder card;
        QCOMPARE(fileSystem.openFolder(m_mount, card), 0);
        QCOMPARE(fileSystem.restoreModifiedTime(card, "photo.jpg", PosixFileSystem::identityOf(before),
                                                1'500'000'000'000'000'000),
                 0);
        struct stat after = {};
        QCOMPARE(stat(file.constData(), &after), 0);
        QCOMPARE(after.st_mtim.tv_sec, 1500000000);

        QCOMPARE(fileSystem.renameNoReplace(card, "gone.jpg", card, "taken.jpg"), ENOENT);
        fileSystem.closeFolder(card);
        QCOMPARE(allNames(m_mount), QStringList{"photo.jpg"});
    }

    void aCopyOntoTheVolumeCutShortIsFoundAtTheNextStart_data()
    {
        QTest::addColumn<bool>("sourceRemoved");
        QTest::addColumn<bool>("timed");
        QTest::newRow("killed after the source was removed") << true << true;
        QTest::newRow("killed before the source was removed") << false << true;
        // The rename that names the copy stamps it: killed before it got its time back.
        QTest::newRow("killed before the copy got its time back") << false << false;
    }

    // The volume keeps the copy's time to two seconds only, and through FUSE no change time at all:
    // the next start must still know the copy for the file, or the journal calls a moved file lost
    // and the undo cannot bring it back.
    void aCopyOntoTheVolumeCutShortIsFoundAtTheNextStart()
    {
        QFETCH(bool, sourceRemoved);
        QFETCH(bool, timed);
        TempFolder &temp = *m_temp;
        const QString folder = temp.makeFolder("folder");
        const QByteArray source = QFile::encodeName(temp.write("folder/photo.jpg", "photo"));
        const timespec time{1500000001, 500000000};
        const FileIdentity identity = plannedIdentity(source, time);
        const qint64 intentWrittenNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
        const QByteArray copy = QFile::encodeName(temp.write("card/photo.jpg", "photo"));
        if (timed)
            stamp(copy, time);
        if (sourceRemoved)
            QCOMPARE(unlink(source.constData()), 0);

        const InterruptedMove::Place place = settleMove(folder, m_mount, identity, intentWrittenNs);
        QCOMPARE(place.where, InterruptedMove::Where::destination);
        QCOMPARE(place.name, QByteArray("photo.jpg"));
        QCOMPARE(allNames(folder), QStringList());
        QCOMPARE(allNames(m_mount), QStringList{"photo.jpg"});
        QCOMPARE(temp.read("card/photo.jpg"), "photo");
        struct stat copied = {};
        QCOMPARE(stat(copy.constData(), &copied), 0);
        QCOMPARE(copied.st_mtim.tv_sec, 1500000000); // to two seconds
    }

    void aMoveOnTheVolumeCutShortIsFoundAfterItsFilesWereNumberedAnew_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("killed before the rename, with the name held by an empty file") << false;
        QTest::newRow("killed after the rename") << true;
    }

    // FAT numbers a file anew whenever the system lets go of it, and at every mount: the next start
    // still finds the file of a move cut short, and the empty file that held its name goes.
    void aMoveOnTheVolumeCutShortIsFoundAfterItsFilesWereNumberedAnew()
    {
        QFETCH(bool, renamed);
        TempFolder &temp = *m_temp;
        const QString folder = temp.filePath("card/DCIM");
        const QByteArray source = QFile::encodeName(temp.write("card/DCIM/photo.jpg", "new photo"));
        temp.write("card/DCIM/Pictures/photo.jpg", "old photo");
        const timespec time{1500000000, 0};
        const FileIdentity identity = plannedIdentity(source, time);
        const qint64 intentWrittenNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
        const QByteArray numbered = QFile::encodeName(folder + "/Pictures/photo_1.jpg");
        if (renamed) {
            // As the move leaves it: the volume stamps a renamed file, and the move gives its time back.
            QCOMPARE(::rename(source.constData(), numbered.constData()), 0);
            stamp(numbered, time);
        } else {
            temp.write("card/DCIM/Pictures/photo_1.jpg", "");
        }
        QVERIFY(m_volume->remount());

        const InterruptedMove::Place place =
            settleMove(folder, folder + "/Pictures", identity, intentWrittenNs);
        if (renamed) {
            QCOMPARE(place.where, InterruptedMove::Where::destination);
            QCOMPARE(place.name, QByteArray("photo_1.jpg"));
            QCOMPARE(allNames(folder), QStringList{"Pictures"});
            QCOMPARE(temp.read("card/DCIM/Pictures/photo_1.jpg"), "new photo");
        } else {
            QCOMPARE(place.where, InterruptedMove::Where::source);
            QCOMPARE(allNames(folder), (QStringList{"Pictures", "photo.jpg"}));
            QCOMPARE(allNames(folder + "/Pictures"), QStringList{"photo.jpg"});
            QCOMPARE(temp.read("card/DCIM/photo.jpg"), "new photo");
        }
        QCOMPARE(temp.read("card/DCIM/Pictures/photo.jpg"), "old photo");
    }

    void aFileGivenTheNumberOfTheMovedOneIsNotTakenForIt_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("killed before the rename") << false;
        QTest::newRow("killed after the rename") << true;
    }

    // Numbered anew at the mount, the file already in Pictures under the photo's name may get the
    // number the photo had when the intent was written: it is not the photo, keeps its time, and
    // the photo takes a numbered name.
    void aFileGivenTheNumberOfTheMovedOneIsNotTakenForIt()
    {
        QFETCH(bool, renamed);
        TempFolder &temp = *m_temp;
        const QString folder = temp.makeFolder("card/DCIM");
        temp.makeFolder("card/DCIM/Pictures");
        const QByteArray source = QFile::encodeName(temp.write("card/DCIM/photo.jpg", "new photo"));
        const QByteArray older =
            QFile::encodeName(temp.write("card/DCIM/Pictures/photo.jpg", "an older photo"));
        const timespec time{1500000000, 0};
        const timespec olderTime{1400000000, 0};
        stamp(older, olderTime);
        const FileIdentity identity = plannedIdentity(source, time);
        const qint64 intentWrittenNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
        const QByteArray numbered = QFile::encodeName(folder + "/Pictures/photo_1.jpg");
        if (renamed) {
            QCOMPARE(::rename(source.constData(), numbered.constData()), 0);
            stamp(numbered, time);
        }
        QVERIFY(m_volume->remount());
        // Looked up first, the older photo gets the first number given after its folders'.
        struct stat seen = {};
        QCOMPARE(stat(older.constData(), &seen), 0);
        QCOMPARE(seen.st_ino, identity.inode);

        const InterruptedMove::Place place =
            settleMove(folder, folder + "/Pictures", identity, intentWrittenNs);
        QCOMPARE(place.where, renamed ? InterruptedMove::Where::destination : InterruptedMove::Where::source);
        QCOMPARE(place.name, renamed ? QByteArray("photo_1.jpg") : QByteArray());
        QCOMPARE(temp.read("card/DCIM/Pictures/photo.jpg"), "an older photo");
        QCOMPARE(stat(older.constData(), &seen), 0);
        QCOMPARE(seen.st_mtim.tv_sec, olderTime.tv_sec);
        QCOMPARE(temp.read(renamed ? "card/DCIM/Pictures/photo_1.jpg" : "card/DCIM/photo.jpg"), "new photo");
    }

    void aSourceTakenAsideOnTheVolumeIsSettledAfterItWasNumberedAnew_data()
    {
        QTest::addColumn<bool>("copyNamed");
        QTest::newRow("its copy named: the source goes") << true;
        QTest::newRow("no copy named: the source comes back") << false;
    }

    // A move off the card takes its source aside under a hidden name just before removing it. Cut
    // short there, and renumbered since, the file must neither stay hidden nor be left twice.
    void aSourceTakenAsideOnTheVolumeIsSettledAfterItWasNumberedAnew()
    {
        QFETCH(bool, copyNamed);
        TempFolder &temp = *m_temp;
        const QString folder = temp.filePath("card/DCIM");
        const QByteArray source = QFile::encodeName(temp.write("card/DCIM/photo.jpg", "new photo"));
        const timespec time{1500000000, 0};
        const FileIdentity identity = plannedIdentity(source, time);
        const qint64 intentWrittenNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
        const QString pictures = temp.makeFolder("Pictures");
        if (copyNamed)
            stamp(QFile::encodeName(temp.write("Pictures/photo.jpg", "new photo")), time);
        const QByteArray aside = QFile::encodeName(folder + "/.tidora-0a9.m");
        QCOMPARE(::rename(source.constData(), aside.constData()), 0);
        QVERIFY(m_volume->remount());
        // The volume numbers files in the order they are looked up: others first, so that the
        // file's number is sure to change.
        for (const char *name : {"/a.txt", "/b.txt", "/c.txt"})
            temp.write("card/DCIM" + QString::fromLatin1(name));
        struct stat renumbered;
        QCOMPARE(stat(aside.constData(), &renumbered), 0);
        QVERIFY(renumbered.st_ino != identity.inode);

        const InterruptedMove::Place place = settleMove(folder, pictures, identity, intentWrittenNs);
        if (copyNamed) {
            QCOMPARE(place.where, InterruptedMove::Where::destination);
            QCOMPARE(allNames(folder), (QStringList{"a.txt", "b.txt", "c.txt"}));
            QCOMPARE(temp.read("Pictures/photo.jpg"), "new photo");
        } else {
            QCOMPARE(place.where, InterruptedMove::Where::source);
            QCOMPARE(allNames(folder), (QStringList{"a.txt", "b.txt", "c.txt", "photo.jpg"}));
            QCOMPARE(temp.read("card/DCIM/photo.jpg"), "new photo");
        }
    }

    // A card taken out and put back gives its files other device and inode numbers: the run onto it
    // is undone all the same, by the files' names, sizes and times.
    void aRunOntoTheVolumeIsUndoneAfterTheVolumeWasMountedAgain()
    {
        TempFolder &temp = *m_temp;
        const QString folder = temp.makeFolder("folder");
        QVERIFY(QFile::link(m_mount, folder + "/Pictures"));
        temp.write("folder/a.jpg", "a");
        temp.write("folder/b.jpg", QByteArray(1 << 20, 'b'));
        SortingProvider provider;
        QVERIFY(SortingRuns::scanAndSort(provider, folder));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 2 files!"));
        QVERIFY(provider.lastRunId());

        QVERIFY(m_volume->remount());
        QCoro::waitFor(provider.undoRun(*provider.lastRunId()));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully restored 2 files!"));
        QCOMPARE(allNames(folder), (QStringList{"Pictures", "a.jpg", "b.jpg"}));
        QCOMPARE(temp.read("folder/b.jpg"), QByteArray(1 << 20, 'b'));
        QCOMPARE(allNames(m_mount), QStringList());

        // They came back with the volume's coarser times, and are still the files the undo put back.
        QTRY_VERIFY_WITH_TIMEOUT(!provider.isScanning(), 10000);
        QCoro::waitFor(provider.sortFiles(RunOrigin::unattended));
        QCOMPARE(provider.statusMessage(),
                 QStringLiteral("Nothing to sort: 2 files put back by an undo stay in place"));
        QCOMPARE(allNames(folder), (QStringList{"Pictures", "a.jpg", "b.jpg"}));
    }

    // The volume's category folder has another file system mounted on it.
    void filesMoveOffTheVolume()
    {
        TempFolder &temp = *m_temp;
        temp.write("card/DCIM/a.jpg", "a");
        temp.write("card/DCIM/b.jpg", QByteArray(1 << 20, 'b'));
        const QString folder = temp.filePath("card/DCIM");
        const QString pictures = temp.makeFolder("card/DCIM/Pictures");
        // Photos taken long ago: their time must not change on the card while they are moved.
        const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
        for (const char *name : {"/a.jpg", "/b.jpg"})
            QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(folder + name).constData(), times, 0), 0);
        TmpfsMount other(QFile::encodeName(pictures), 8 << 20);
        QVERIFY2(other.isMounted(), qPrintable(other.error()));

        SortingProvider provider;
        QVERIFY(SortingRuns::scanAndSort(provider, folder));
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 2 files!"));
        QCOMPARE(allNames(pictures), (QStringList{"a.jpg", "b.jpg"}));
        QCOMPARE(temp.read("card/DCIM/Pictures/b.jpg"), QByteArray(1 << 20, 'b'));
        struct stat moved;
        QCOMPARE(stat(QFile::encodeName(pictures + "/b.jpg").constData(), &moved), 0);
        QCOMPARE(moved.st_mtim.tv_sec, 1500000000);
        QCOMPARE(allNames(folder), QStringList{"Pictures"});
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestFatVolume test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fat_volume.moc"
