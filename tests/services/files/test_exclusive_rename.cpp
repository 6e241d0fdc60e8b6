#include "services/files/posix_file_system.h"
#include "services/files/rename_calls.h"
#include "support/bounded_sort.h"
#include "support/child_script.h"
#include "support/temp_folder.h"

#include <QtTest>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The calls of a file system that lacks the exclusive rename, and perhaps hard links too (as many
// network and FUSE file systems do), with a moment for another program between two steps.
class LimitedCalls : public RenameCalls
{
public:
    enum class Links
    {
        hard,
        none,
        numberedApart, // as sshfs shows them: the new name has a number of its own
    };
    Links links = Links::hard;
    int linksAsked = 0;
    std::function<void(const char *to)> afterLink;
    std::function<void(const char *from, const char *to)> beforeRename;

    int renameNoReplace(int, const char *, int, const char *) override
    {
        errno = EINVAL;
        return -1;
    }

    int link(int fromFd, const char *from, int toFd, const char *to) override
    {
        ++linksAsked;
        if (links == Links::none) {
            errno = EPERM;
            return -1;
        }
        const int result = links == Links::numberedApart ? copyWithTimes(fromFd, from, toFd, to)
                                                         : RenameCalls::link(fromFd, from, toFd, to);
        if (result == 0 && afterLink)
            afterLink(to);
        return result;
    }

    int rename(int fromFd, const char *from, int toFd, const char *to) override
    {
        if (beforeRename)
            beforeRename(from, to);
        return RenameCalls::rename(fromFd, from, toFd, to);
    }

private:
    static int copyWithTimes(int fromFd, const char *from, int toFd, const char *to)
    {
        struct stat source;
        if (fstatat(fromFd, from, &source, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        const int in = openat(fromFd, from, O_RDONLY | O_CLOEXEC);
        const int out = openat(toFd, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        char buffer[4096];
        ssize_t n = 0;
        while (in >= 0 && out >= 0 && (n = read(in, buffer, sizeof buffer)) > 0) {
            if (write(out, buffer, static_cast<size_t>(n)) != n)
                n = -1;
        }
        const std::array<timespec, 2> times{source.st_atim, source.st_mtim};
        const int result = in >= 0 && out >= 0 && n == 0 && futimens(out, times.data()) == 0 ? 0 : -1;
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
        return result;
    }
};

QStringList allNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

// Where the file system has no exclusive rename, a move takes more than one step: a hard link then
// the removal of the source name, or, without hard links, an empty file that holds the name and a
// plain rename over it. Neither may replace a file, nor remove one saved under the source name
// between the steps.
class TestExclusiveRename : public QObject
{
    Q_OBJECT

private slots:
    void movesWithoutTheExclusiveRename_data()
    {
        QTest::addColumn<LimitedCalls::Links>("links");
        // a.jpg finds its name taken (one link refused), then b.jpg follows.
        QTest::addColumn<int>("linksAsked");
        QTest::newRow("with hard links") << LimitedCalls::Links::hard << 3;
        QTest::newRow("without hard links") << LimitedCalls::Links::none << 1;
        QTest::newRow("with links numbered apart") << LimitedCalls::Links::numberedApart << 2;
    }

    void movesWithoutTheExclusiveRename()
    {
        QFETCH(LimitedCalls::Links, links);
        QFETCH(int, linksAsked);
        TempFolder temp;
        temp.write("a.jpg", "mine");
        temp.write("b.jpg", "b");
        temp.write("Pictures/a.jpg", "already there");
        auto calls = std::make_shared<LimitedCalls>();
        calls->links = links;
        const BoundedSort::Run run = BoundedSort::run(std::make_shared<PosixFileSystem>(calls), temp.path());
        QCOMPARE(run.results.size(), 2u);
        QCOMPARE(run.results.at(0).destination, QByteArray("Pictures/a_1.jpg"));
        QCOMPARE(run.results.at(1).destination, QByteArray("Pictures/b.jpg"));
        QCOMPARE(allNames(temp.path()), QStringList{"Pictures"});
        QCOMPARE(allNames(temp.filePath("Pictures")), (QStringList{"a.jpg", "a_1.jpg", "b.jpg"}));
        QCOMPARE(temp.read("Pictures/a.jpg"), "already there");
        QCOMPARE(temp.read("Pictures/a_1.jpg"), "mine");
        struct stat moved;
        QCOMPARE(stat(QFile::encodeName(temp.filePath("Pictures/b.jpg")).constData(), &moved), 0);
        QCOMPARE(moved.st_nlink, nlink_t(1));
        // Where no link serves, the first move finds out and the next ones do not try again: each try
        // leaves a second name for a moment, which a kill could leave behind.
        QCOMPARE(calls->linksAsked, linksAsked);
    }

    // After the link, and again in the instant before the source name is taken aside to be removed,
    // a program saves a new version of the file under its name: the new version stays, the link to
    // the old one goes, and the file counts as changed.
    void aFileSavedUnderTheSourceNameMeanwhileStays_data()
    {
        QTest::addColumn<bool>("afterLink");
        QTest::newRow("after the link") << true;
        QTest::newRow("before the removal") << false;
    }

    void aFileSavedUnderTheSourceNameMeanwhileStays()
    {
        QFETCH(bool, afterLink);
        TempFolder temp;
        temp.write("a.jpg", "old version");
        const QString save = QStringLiteral("printf 'new version' > .a.tmp && mv .a.tmp a.jpg");
        auto calls = std::make_shared<LimitedCalls>();
        bool saved = false;
        const auto saveOnce = [&] {
            if (!saved)
                ChildScript::run(temp.path(), save);
            saved = true;
        };
        if (afterLink)
            calls->afterLink = [&](const char *) {
                saveOnce();
            };
        else
            calls->beforeRename = [&](const char *from, const char *) {
                if (qstrcmp(from, "a.jpg") == 0)
                    saveOnce();
            };
        const BoundedSort::Run run = BoundedSort::run(std::make_shared<PosixFileSystem>(calls), temp.path());
        QVERIFY(saved);
        QCOMPARE(run.results.size(), 1u);
        QCOMPARE(run.results.at(0).outcome, SortJob::Outcome::failed);
        QCOMPARE(run.results.at(0).reason, QStringLiteral("changed while being moved"));
        QCOMPARE(allNames(temp.path()), (QStringList{"Pictures", "a.jpg"}));
        QCOMPARE(temp.read("a.jpg"), "new version");
        QCOMPARE(allNames(temp.filePath("Pictures")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestExclusiveRename)
#include "test_exclusive_rename.moc"
