/*
 * Moves files into a trash folder and back through FreedesktopTrash, and checks after each call
 * both the returned result and what lies on disk. A trashed file is two entries, the content under
 * files and a .trashinfo under info, so the tests look at both: a refused or undone move must
 * leave neither. A test opens the folder, takes the file's identity by path, then hands both to
 * trash(), and the same identity later lets restore() tell whether the trashed file is still that
 * file. The home trash lies in a temporary folder, and a tmpfs mount plays the second volume. The
 * volume test needs the mount namespace that main enters first, and is skipped without it.
 */
#include "services/files/freedesktop_trash.h"
#include "services/files/identical_files.h"
#include "services/files/posix_file_system.h"
#include "support/child_script.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fixed deletion time, so that the whole .trashinfo can be compared byte for byte;
// expectedInfo() spells the same moment out as 2027-01-03T15:04:05.
const QDateTime deleted(QDate(2027, 1, 3), QTime(15, 4, 5));

// Keeps a folder open for the length of a test. A failing QCOMPARE returns from the test function
// at once, so the closing has to happen in a destructor rather than in a last line of the test.
class Folder
{
public:
    explicit Folder(const QString &path) { m_fs.openFolder(path, m_folder); }
    ~Folder() { m_fs.closeFolder(m_folder); }
    // A copy would hold the same open folder, and both destructors would close it.
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    const OpenFolder &operator*() const { return m_folder; }

private:
    PosixFileSystem m_fs;
    OpenFolder m_folder;
};

// Looks at the name itself with lstat, so a link is described as the link and not as its target. A
// path that cannot be looked at gives a default identity instead of an error.
FileIdentity identityOf(const QString &path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return PosixFileSystem::identityOf(st);
}

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file type. A
// missing path gives 0, which can't pass for the 0700 the tests expect.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Takes the path as it must stand in the file, already percent-encoded; nothing is escaped here.
// The line end after the date is part of what is compared.
QByteArray expectedInfo(const QByteArray &path)
{
    return "[Trash Info]\nPath=" + path + "\nDeletionDate=2027-01-03T15:04:05\n";
}

} // namespace

class TestFreedesktopTrash : public QObject
{
    Q_OBJECT

private slots:
    void aFileOnTheHomesFileSystemGoesToTheHomeTrash()
    {
        TempFolder temp;
        const QString folderPath = temp.makeFolder(QStringLiteral("Down loads é%"));
        temp.write(QStringLiteral("Down loads é%/a b.txt"), "first");
        const QString home = temp.filePath("data/Trash");
        FreedesktopTrash trash(home);
        const Folder folder(folderPath);

        const FreedesktopTrash::Result result =
            trash.trash(*folder, "a b.txt", identityOf(folderPath + "/a b.txt"), deleted);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.path, home + "/files/a b.txt");
        QVERIFY(!QFile::exists(folderPath + "/a b.txt"));
        QCOMPARE(FileTree::read(QFile::encodeName(result.path)), "first");
        // The slash is exempt from the encoding, since the separators must stay readable in Path;
        // the other special characters of the folder's name are encoded from its file name bytes.
        const QByteArray absolute = QFile::encodeName(folderPath + "/a b.txt").toPercentEncoding("/");
        // Pins the encoding by hand, because the expected value above is computed: a space becomes
        // %20, é its two UTF-8 bytes %C3%A9, and the percent sign itself %25. Only the tail is
        // checked, as the temporary folder's own path varies.
        QVERIFY(absolute.contains("Down%20loads%20%C3%A9%25/a%20b.txt"));
        QCOMPARE(FileTree::read(QFile::encodeName(home + "/info/a b.txt.trashinfo")), expectedInfo(absolute));
        // None of the three existed before the call, so their modes are those the trash gave them:
        // open to the user alone.
        for (const QString &made : {home, home + "/files", home + "/info"})
            QCOMPARE(modeOf(made), mode_t(0700));

        // A second file of the same name takes a name of its own in the trash.
        temp.write(QStringLiteral("Down loads é%/a b.txt"), "second");
        const FreedesktopTrash::Result again =
            trash.trash(*folder, "a b.txt", identityOf(folderPath + "/a b.txt"), deleted);
        // The number goes before the extension, so "a b.txt" becomes "a b_1.txt".
        QCOMPARE(again.path, home + "/files/a b_1.txt");
        QCOMPARE(FileTree::read(QFile::encodeName(again.path)), "second");
        // The .trashinfo is named after the numbered file, while its Path still gives the original
        // name, which is where a restore belongs.
        QCOMPARE(FileTree::read(QFile::encodeName(home + "/info/a b_1.txt.trashinfo")),
                 expectedInfo(absolute));
        QCOMPARE(FileTree::read(QFile::encodeName(home + "/files/a b.txt")), "first");
    }

    void aTrashFolderNotOfTheUsersOwnIsRefusedAndTheFileStays_data()
    {
        // Each row prepares a trash that must be refused. The %1 in a reason stands for the
        // temporary folder's path, filled in when the result is compared.
        QTest::addColumn<QString>("script"); // run in the temporary folder, where data/Trash is the trash
        QTest::addColumn<QString>("reason");
        QTest::newRow("the trash is a link") << "mkdir -p data elsewhere && ln -s ../elsewhere data/Trash"
                                             << "the Trash folder %1/data/Trash is a link";
        // A link's relative target counts from the folder that holds the link: two levels up from
        // data/Trash is the temporary folder, where elsewhere lies.
        QTest::newRow("its files folder is a link")
            << "mkdir -p data/Trash elsewhere && ln -s ../../elsewhere data/Trash/files"
            << "the Trash folder %1/data/Trash/files is a link";
        QTest::newRow("the trash belongs to another user")
            << "mkdir -p data/Trash && chown 65534 data/Trash"
            << "the Trash folder %1/data/Trash belongs to another user";
    }

    void aTrashFolderNotOfTheUsersOwnIsRefusedAndTheFileStays()
    {
        QFETCH(QString, script);
        QFETCH(QString, reason);
        // Skips this row only; the rows with links need no privilege and still run.
        if (script.contains(QStringLiteral("chown")) && geteuid() != 0)
            QSKIP("Only root can give a folder to another user");
        TempFolder temp;
        temp.write("a.txt", "stays");
        ChildScript::run(temp.path(), script);
        FreedesktopTrash trash(temp.filePath("data/Trash"));
        const Folder folder(temp.path());
        const FreedesktopTrash::Result result =
            trash.trash(*folder, "a.txt", identityOf(temp.filePath("a.txt")), deleted);
        QCOMPARE(result.error, EPERM);
        QCOMPARE(result.reason, reason.arg(temp.path()));
        QCOMPARE(temp.read("a.txt"), "stays");
        // Nothing may have passed through the link into the folder it points to.
        QVERIFY(!QFile::exists(temp.filePath("elsewhere/a.txt")));
    }

    // The rows cover two places for a volume's trash: a folder per user inside a shared .Trash,
    // and a .Trash-uid folder beside it. In script, folder and reason %1 is the user's id; %2, in
    // the reasons, is the top of the volume.
    void aVolumesTrashIsAtItsTop_data()
    {
        QTest::addColumn<QString>("script");      // run at the top of the volume
        QTest::addColumn<QString>("trashFolder"); // relative to the top; empty when refused
        QTest::addColumn<QString>("reason");
        QTest::newRow("none there yet") << "true"
                                        << ".Trash-%1"
                                        << "";
        QTest::newRow("a sticky shared trash") << "mkdir .Trash && chmod 1777 .Trash"
                                               << ".Trash/%1"
                                               << "";
        QTest::newRow("a shared trash with its user's folder")
            << "mkdir -p .Trash/%1 && chmod 1777 .Trash && chmod 700 .Trash/%1"
            << ".Trash/%1"
            << "";
        // An unsuitable shared trash is no error by itself: the user's own folder at the top is
        // taken instead, and no reason is reported.
        QTest::newRow("a shared trash without the sticky bit") << "mkdir .Trash && chmod 777 .Trash"
                                                               << ".Trash-%1"
                                                               << "";
        QTest::newRow("a shared trash that is a link")
            << "mkdir shared && chmod 1777 shared && ln -s shared .Trash"
            << ".Trash-%1"
            << "";
        // Here the shared trash itself is suitable, so a link in the user's place there refuses
        // the file outright: there is no falling back to .Trash-%1, which the first row shows
        // would have been made.
        QTest::newRow("the user's folder in the shared trash is a link")
            << "mkdir .Trash mine && chmod 1777 .Trash && ln -s ../mine .Trash/%1"
            << ""
            << "the Trash folder %2/.Trash/%1 is a link";
        QTest::newRow("the user's trash is a link") << "mkdir mine && ln -s mine .Trash-%1"
                                                    << ""
                                                    << "the Trash folder %2/.Trash-%1 is a link";
        // When the second place fails too, the reason names both, in the order they were tried,
        // joined by a semicolon.
        QTest::newRow("both refused")
            << "mkdir .Trash mine && ln -s mine .Trash-%1"
            << ""
            << "the Trash folder %2/.Trash has no sticky bit; the Trash folder %2/.Trash-%1 is a link";
    }

    void aVolumesTrashIsAtItsTop()
    {
        QFETCH(QString, script);
        QFETCH(QString, trashFolder);
        QFETCH(QString, reason);
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No second file system: " + MountNamespace::unavailableReason()));
        TempFolder temp;
        const QString top = temp.makeFolder("volume");
        // The mount makes the folder a file system of its own, apart from the one holding
        // home/Trash. It has to come before the script, or the folders the script makes would be
        // hidden under it.
        TmpfsMount mount(QFile::encodeName(top), 4 << 20);
        QVERIFY2(mount.isMounted(), qPrintable(mount.error()));
        const QString uid = QString::number(geteuid());
        ChildScript::run(top, script.arg(uid));
        const QString folderPath = temp.makeFolder("volume/Down loads");
        temp.write("volume/Down loads/a.txt", "on the volume");
        FreedesktopTrash trash(temp.filePath("home/Trash"));
        const Folder folder(folderPath);

        const FreedesktopTrash::Result result =
            trash.trash(*folder, "a.txt", identityOf(folderPath + "/a.txt"), deleted);
        // An empty folder marks a row that expects refusal; only then is the reason compared, and
        // the file must still be in its place.
        if (trashFolder.isEmpty()) {
            QCOMPARE(result.error, EPERM);
            QCOMPARE(result.reason, reason.arg(uid, top));
            QCOMPARE(temp.read("volume/Down loads/a.txt"), "on the volume");
            return;
        }
        const QString at = top + '/' + trashFolder.arg(uid);
        QCOMPARE(result.error, 0);
        QCOMPARE(result.path, at + "/files/a.txt");
        QCOMPARE(FileTree::read(QFile::encodeName(result.path)), "on the volume");
        // Relative to the top of the volume, as the trash may be seen under another mount point.
        QCOMPARE(FileTree::read(QFile::encodeName(at + "/info/a.txt.trashinfo")),
                 expectedInfo("Down%20loads/a.txt"));
        QCOMPARE(modeOf(at), mode_t(0700));
        // The home trash must not even have been created for a file of another volume.
        QVERIFY(!QFile::exists(temp.filePath("home/Trash")));
    }

    void aFileThatChangedIsNotTrashedAndLeavesNoTrashInfo()
    {
        TempFolder temp;
        temp.write("a.txt", "compared");
        const FileIdentity compared = identityOf(temp.filePath("a.txt"));
        const QString home = temp.filePath("data/Trash");
        FreedesktopTrash trash(home);
        const Folder folder(temp.path());

        // Seen changed through what was compared, just before the rename.
        FreedesktopTrash::Result result =
            trash.trash(*folder, "a.txt", compared, deleted, [] { return false; });
        QCOMPARE(result.error, ESTALE);
        QCOMPARE(temp.read("a.txt"), "compared");
        QCOMPARE(QDir(home + "/info").entryList(QDir::Files), QStringList());

        // Another file under the name by the time of the rename: it goes straight back.
        temp.write("b.txt", "compared");
        // The identity of b.txt is passed along with the name a.txt, which looks to the trash as
        // if a.txt had been replaced since it was compared.
        const FileIdentity other = identityOf(temp.filePath("b.txt"));
        result = trash.trash(*folder, "a.txt", other, deleted);
        QCOMPARE(result.error, ESTALE);
        QCOMPARE(temp.read("a.txt"), "compared");
        QCOMPARE(QDir(home + "/info").entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(home + "/files").entryList(QDir::Files), QStringList());
    }

    void aCopyChangedByAnotherProgramAfterItsComparisonStays()
    {
        TempFolder temp;
        temp.write("Pictures/a.txt", "the same");
        temp.write("a.txt", "the same");
        const Folder folder(temp.path());
        const Folder pictures(temp.filePath("Pictures"));
        const IdenticalFiles::Comparison comparison =
            IdenticalFiles::compare(*folder, "a.txt", *pictures, "a.txt");
        QVERIFY(comparison.identical());
        // Lets the clock behind file times move on, so that the append below gets a later time
        // than the one the comparison saw.
        QTest::qWait(20);
        ChildScript::run(temp.path(), "printf ' and more' >> a.txt");
        FreedesktopTrash trash(temp.filePath("data/Trash"));
        // The comparison supplies both guards: the identity it recorded for the first file, and a
        // last check that its files are unchanged. The append grows a.txt from 8 to 17 bytes, and
        // that must stop the move.
        const FreedesktopTrash::Result result = trash.trash(*folder, "a.txt", comparison.first(), deleted,
                                                            [&comparison] { return comparison.unchanged(); });
        QCOMPARE(result.error, ESTALE);
        QCOMPARE(temp.read("a.txt"), "the same and more");
        QCOMPARE(QDir(temp.filePath("data/Trash/info")).entryList(QDir::Files), QStringList());
    }

    void aTrashedFileIsRestoredByTheRulesOfTheTrash()
    {
        TempFolder temp;
        temp.write("a.txt", "trashed");
        const QString home = temp.filePath("data/Trash");
        FreedesktopTrash trash(home);
        const Folder folder(temp.path());
        const FileIdentity identity = identityOf(temp.filePath("a.txt"));
        const QString trashed = trash.trash(*folder, "a.txt", identity, deleted).path;

        // Another file has taken the name since: the restored one gets a numbered name.
        temp.write("a.txt", "new");
        FreedesktopTrash::Result result = trash.restore(trashed, identity, *folder, "a.txt");
        QCOMPARE(result.error, 0);
        // A restore gives back the bare name within the folder, where trash() gives a full path.
        QCOMPARE(result.path, QStringLiteral("a_1.txt"));
        QCOMPARE(temp.read("a_1.txt"), "trashed");
        QCOMPARE(temp.read("a.txt"), "new");
        QCOMPARE(QDir(home + "/info").entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(home + "/files").entryList(QDir::Files), QStringList());

        // Gone from the trash, or changed there: nothing comes back.
        result = trash.restore(trashed, identity, *folder, "a.txt");
        QCOMPARE(result.error, ENOENT);
        const FileIdentity second = identityOf(temp.filePath("a.txt"));
        // The restore above emptied the trash, so the name a.txt is free there again and gets no
        // number; the last check of this test relies on that.
        const QString again = trash.trash(*folder, "a.txt", second, deleted).path;
        FileTree::write(QFile::encodeName(again), "changed in the trash");
        QCOMPARE(trash.restore(again, second, *folder, "a.txt").error, ESTALE);
        QVERIFY(!temp.exists("a.txt"));
        // A refused restore leaves the .trashinfo too, so the changed file remains a complete
        // entry of the trash.
        QVERIFY(QFile::exists(home + "/info/a.txt.trashinfo"));
    }

    void settlingFindsTheTrashedFilesAndRemovesTrashInfoThatPointsNowhere()
    {
        TempFolder temp;
        temp.write("a.txt", "trashed");
        temp.write("b.txt", "kept");
        const QString home = temp.filePath("data/Trash");
        FreedesktopTrash trash(home);
        const Folder folder(temp.path());
        const FileIdentity a = identityOf(temp.filePath("a.txt"));
        const QString trashed = trash.trash(*folder, "a.txt", a, deleted).path;
        const QByteArray pathOfB = QFile::encodeName(temp.filePath("b.txt")).toPercentEncoding("/");
        // Another program's trashed file of the folder, from before the run: not looked into.
        FileTree::write(QFile::encodeName(home + "/files/b.txt"), "someone else's");
        FileTree::write(QFile::encodeName(home + "/info/b.txt.trashinfo"), expectedInfo(pathOfB));
        // Dates the .trashinfo 1000 seconds after the epoch, well before the start of the run
        // passed to settle().
        const timespec old[2] = {{1000, 0}, {1000, 0}};
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(home + "/info/b.txt.trashinfo").constData(), old, 0),
                 0);
        // Now in nanoseconds, less one second: a.txt was trashed just before this line, and its
        // .trashinfo must still count as written during the run.
        const qint64 since = QDateTime::currentMSecsSinceEpoch() * 1000000 - 1000000000;
        // A kill between the .trashinfo and the rename leaves the one but not the other.
        FileTree::write(QFile::encodeName(home + "/info/b_1.txt.trashinfo"), expectedInfo(pathOfB));
        // A kill between its exclusive creation and its writing leaves it empty.
        FileTree::write(QFile::encodeName(home + "/info/b_2.txt.trashinfo"), "");
        // A file of another folder.
        FileTree::write(QFile::encodeName(home + "/files/c.txt"), "elsewhere");
        // Recent and complete, but its Path lies outside the folder being settled, so it must be
        // neither reported nor removed.
        FileTree::write(QFile::encodeName(home + "/info/c.txt.trashinfo"), expectedInfo("/elsewhere/c.txt"));

        const std::vector<FreedesktopTrash::Trashed> found = trash.settle(*folder, since);
        QCOMPARE(found.size(), std::size_t(1));
        QCOMPARE(found[0].name, QByteArray("a.txt"));
        QCOMPARE(found[0].path, trashed);
        QVERIFY(found[0].identity.sameFile(a));
        // Only b_1 and b_2, the recent ones without a trashed file, are gone. The entry for b.txt
        // stays for its age, and that of c.txt for its folder.
        QCOMPARE(QDir(home + "/info").entryList(QDir::Files),
                 QStringList({"a.txt.trashinfo", "b.txt.trashinfo", "c.txt.trashinfo"}));
        QCOMPARE(temp.read("b.txt"), "kept");
    }
};

// Written out because entering the namespace has to precede the application object. If it can't be
// entered, the other tests still run, and the exit code reflects the failed ones.
int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestFreedesktopTrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_freedesktop_trash.moc"
