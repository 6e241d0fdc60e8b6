#include "providers/sorting_provider.h"
#include "support/other_user.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>
#include <sys/stat.h>

namespace {

struct stat statusOf(const QString &path)
{
    struct stat st = {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        qFatal("no %s", qPrintable(path));
    return st;
}

// Restores the process's umask at the end of a test.
class Umask
{
public:
    explicit Umask(mode_t mask)
        : m_was(umask(mask))
    {}
    ~Umask() { umask(m_was); }

private:
    mode_t m_was;
};

} // namespace

// Category folders that a run makes in another user's folder (root's, through sudo) are that
// user's, so that the user's own next run can put files into them.
class TestCategoryOwners : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (!OtherUser::available())
            QSKIP("Only root can sort another user's folder");
    }

    // The folder's owner and group, and its permissions: root's umask has no say in a user's
    // folder, and a folder the user shares with a group stays shared.
    void aFolderMadeInAnotherUsersFolderIsTheirs_data()
    {
        QTest::addColumn<int>("chosenMode");
        QTest::newRow("a private folder") << 0700;
        QTest::newRow("a folder others may read") << 0755;
        QTest::newRow("a folder shared with a group") << 02770;
    }

    void aFolderMadeInAnotherUsersFolderIsTheirs()
    {
        QFETCH(int, chosenMode);
        TempFolder temp;
        if (!OtherUser::canReach(temp.path()) ||
            !OtherUser::canReach(QCoreApplication::applicationFilePath()))
            QSKIP("A second user cannot reach the test's folders here: a folder above them is private");
        const OtherUser owner(47130, temp.path());
        const QString folder = owner.home() + "/inbox";
        QVERIFY(QDir().mkdir(folder));
        temp.write(QStringLiteral("home-47130/inbox/a.jpg"), "picture");
        QCOMPARE(chown(QFile::encodeName(folder).constData(), owner.id(), 47131), 0);
        QCOMPARE(chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(chosenMode)), 0);
        {
            const Umask rootsOwn(077);
            SortingProvider provider;
            QVERIFY(SortingRuns::scanAndSort(provider, folder));
            QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 1 files!"));
        }
        const struct stat pictures = statusOf(folder + "/Pictures");
        QCOMPARE(pictures.st_uid, owner.id());
        QCOMPARE(pictures.st_gid, 47131u);
        QCOMPARE(pictures.st_mode & 07777, static_cast<mode_t>(chosenMode));

        // The user's own next run puts its files into the folder root made.
        temp.write(QStringLiteral("home-47130/inbox/b.png"), "picture");
        owner.own(folder + "/b.png");
        QProcess sorting;
        owner.start(sorting, TIDORA_PROGRAM, {"sort", folder}, owner.environment());
        QVERIFY(sorting.waitForFinished(60000));
        QCOMPARE(sorting.readAllStandardOutput(), QByteArray("Successfully sorted 1 files!\n"));
        QVERIFY(QFile::exists(folder + "/Pictures/b.png"));
    }

    // In a folder of one's own nothing changes: the folder is made as any program of the user's
    // makes one, by the umask.
    void aFolderMadeInOnesOwnFolderFollowsTheUmask()
    {
        TempFolder temp;
        temp.write("a.jpg");
        const Umask usual(027);
        SortingProvider provider;
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        const struct stat pictures = statusOf(temp.filePath("Pictures"));
        QCOMPARE(pictures.st_uid, geteuid());
        QCOMPARE(pictures.st_mode & 07777, 0750u);
    }
};

QTEST_GUILESS_MAIN(TestCategoryOwners)
#include "test_category_owners.moc"
