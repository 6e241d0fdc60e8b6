#include "services/files/file_mover.h"
#include "services/files/rename_calls.h"
#include "services/sorting/in_use_guard.h"
#include "support/bounded_sort.h"
#include "support/child_script.h"
#include "support/fault_file_system.h"
#include "support/temp_folder.h"

#include <QtTest>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileSystem::Kind kindAt(const QString &path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return FileSystem::Kind::link; // nothing there: no kind the tests expect
    if (S_ISREG(st.st_mode))
        return FileSystem::Kind::file;
    if (S_ISDIR(st.st_mode))
        return FileSystem::Kind::directory;
    return FileSystem::Kind::other;
}

// A file system without leases (many network and FUSE ones), where nothing holds a writer off
// during a move: only the checks around the copy see what the writer did.
class NoLeases : public InUseGuard
{
public:
    Verdict hold(const OpenFolder &, const QByteArray &) override { return Verdict::unchecked; }
    bool writerWaiting() override { return false; }
    void release() override {}
};

// Notes each flush to disk, and whether the copy had its name by then.
class Flushes : public RenameCalls
{
public:
    Flushes(QStringList &calls, QByteArray copy)
        : m_calls(calls)
        , m_copy(std::move(copy))
    {}

    int sync(int fd) override
    {
        struct stat st;
        const bool named = lstat(m_copy.constData(), &st) == 0;
        if (fstat(fd, &st) == 0)
            m_calls << QStringLiteral("flush the %1, %2")
                           .arg(S_ISDIR(st.st_mode) ? "folder" : "file", named ? "named" : "not yet named");
        return RenameCalls::sync(fd);
    }

private:
    QStringList &m_calls;
    QByteArray m_copy;
};

} // namespace

// Other programs at work in the folder while a file is moved. The hooks of the fault file system
// run on the sort's thread at the exact moment of the call they precede; "across" makes the rename
// fail as between two file systems, so that the copy and the removal of the source run.
class TestMoveRaces : public QObject
{
    Q_OBJECT

private slots:
    void aSourceChangedDuringItsCopyStaysAndTheCopyGoes_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("appended to") << "printf ' and more' >> a.jpg" << QByteArray("photo and more");
        QTest::newRow("saved anew by rename")
            << "printf 'new version' > .a.jpg.tmp && mv .a.jpg.tmp a.jpg" << QByteArray("new version");
        QTest::newRow("rewritten in place, same length") << "printf 'PHOTO' > a.jpg" << QByteArray("PHOTO");
        // As a tag editor that keeps times does: only the change time tells. The pause lets the
        // coarse clock that stamps change times tick.
        QTest::newRow("rewritten in place, same length, its time put back")
            << "touch -r a.jpg .time && sleep 0.05 && printf 'PHOTO' 1<> a.jpg && touch -r .time a.jpg && "
               "rm .time"
            << QByteArray("PHOTO");
    }

    void aSourceChangedDuringItsCopyStaysAndTheCopyGoes()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, after);
        TempFolder temp;
        temp.write("a.jpg", "photo");
        temp.write("b.jpg", "other photo");
        auto fs = std::make_shared<FaultFileSystem>();
        fs->onRename = [](const QByteArray &, const QByteArray &) {
            return EXDEV;
        };
        // The copy is complete and about to be named when the other program changes the source.
        fs->onCopy = [&](const QByteArray &source, const QByteArray &) {
            if (source == "a.jpg")
                ChildScript::run(temp.path(), script);
            return 0;
        };
        const BoundedSort::Run run =
            BoundedSort::run(fs, temp.path(), {.guard = std::make_shared<NoLeases>()});
        QCOMPARE(run.names, (QStringList{"a.jpg", "b.jpg"}));
        QCOMPARE(run.results.at(0).outcome, SortJob::Outcome::failed);
        QCOMPARE(run.results.at(0).reason, QStringLiteral("changed while being moved"));
        QCOMPARE(run.results.at(1).outcome, SortJob::Outcome::moved);
        QCOMPARE(temp.read("a.jpg"), after);
        QCOMPARE(temp.list(), (QStringList{"Pictures", "a.jpg"}));
        QCOMPARE(temp.list("Pictures"), QStringList{"b.jpg"});
    }

    // The last copy of a file's data is never removed: a source that another program deleted or
    // moved away while it was copied leaves the complete copy in place, counted as moved.
    void aSourceGoneDuringItsCopyKeepsTheCopy_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("deleted") << "rm a.jpg" << QStringList{"Pictures"};
        QTest::newRow("moved away") << "mv a.jpg kept.bin" << QStringList{"Pictures", "kept.bin"};
    }

    void aSourceGoneDuringItsCopyKeepsTheCopy()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, left);
        TempFolder temp;
        temp.write("a.jpg", "photo");
        auto fs = std::make_shared<FaultFileSystem>();
        fs->onRename = [](const QByteArray &, const QByteArray &) {
            return EXDEV;
        };
        fs->onSyncFolder = [&](const QByteArray &folder) {
            if (folder == "Pictures/")
                ChildScript::run(temp.path(), script);
            return 0;
        };
        const BoundedSort::Run run = BoundedSort::run(fs, temp.path());
        QCOMPARE(run.results.at(0).outcome, SortJob::Outcome::moved);
        QCOMPARE(run.results.at(0).destination, QByteArray("Pictures/a.jpg"));
        QCOMPARE(temp.read("Pictures/a.jpg"), "photo");
        QCOMPARE(temp.list(), left);
        QCOMPARE(temp.list("Pictures"), QStringList{"a.jpg"});
    }

    // The copy's data is flushed before it is named, and its name before the source goes; when that
    // fails, the source stays.
    void theCopyIsDurableBeforeTheSourceGoes_data()
    {
        QTest::addColumn<int>("syncError");
        QTest::newRow("flushed") << 0;
        QTest::newRow("flush fails") << EIO;
    }

    void theCopyIsDurableBeforeTheSourceGoes()
    {
        QFETCH(int, syncError);
        TempFolder temp;
        temp.write("a.jpg", "photo");
        QStringList calls;
        auto flushes = std::make_shared<Flushes>(calls, QFile::encodeName(temp.filePath("Pictures/a.jpg")));
        auto fs = std::make_shared<FaultFileSystem>(flushes);
        fs->onRename = [](const QByteArray &, const QByteArray &) {
            return EXDEV;
        };
        fs->onSyncFolder = [&](const QByteArray &folder) {
            calls << "sync " + QString::fromUtf8(folder);
            return syncError;
        };
        fs->onRemove = [&](const QByteArray &name) {
            calls << "remove " + QString::fromUtf8(name);
            return 0;
        };
        const BoundedSort::Run run = BoundedSort::run(fs, temp.path());
        if (syncError == 0) {
            QCOMPARE(calls, (QStringList{"flush the file, not yet named", "sync Pictures/",
                                         "flush the folder, named", "remove a.jpg"}));
            QCOMPARE(run.results.at(0).outcome, SortJob::Outcome::moved);
            QCOMPARE(temp.list(), QStringList{"Pictures"});
            QCOMPARE(temp.read("Pictures/a.jpg"), "photo");
        } else {
            QCOMPARE(calls, (QStringList{"flush the file, not yet named", "sync Pictures/",
                                         "remove Pictures/a.jpg"}));
            QCOMPARE(run.results.at(0).outcome, SortJob::Outcome::failed);
            QCOMPARE(temp.read("a.jpg"), "photo");
            QCOMPARE(temp.list("Pictures"), QStringList());
        }
    }

    // A pipe or a folder put at a planned name is never moved, never opened for reading in a way that
    // could wait for a writer, and the run goes on with the next file.
    void aSpecialFileOrFolderAtThePlannedNameIsLeftAlone_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::addColumn<bool>("beforeRun");
        QTest::addColumn<bool>("across");
        QTest::addColumn<QString>("reason");
        for (const bool across : {false, true}) {
            const char *how = across ? ", across" : "";
            QTest::addRow("pipe before the run%s", how) << true << true << across << "not a regular file";
            QTest::addRow("pipe between check and move%s", how)
                << true << false << across << "not a regular file";
            QTest::addRow("folder before the run%s", how) << false << true << across << "Is a directory";
            QTest::addRow("folder between check and move%s", how)
                << false << false << across << (across ? "not a regular file" : "Is a directory");
        }
    }

    void aSpecialFileOrFolderAtThePlannedNameIsLeftAlone()
    {
        QFETCH(bool, pipe);
        QFETCH(bool, beforeRun);
        QFETCH(bool, across);
        QFETCH(QString, reason);
        TempFolder temp;
        temp.write("a.jpg", "photo");
        temp.write("b.jpg", "other photo");
        const QByteArray source = QFile::encodeName(temp.filePath("a.jpg"));
        bool swapped = false;
        const auto swap = [&](const QByteArray &name) {
            if (swapped || name != "a.jpg")
                return;
            swapped = true;
            QCOMPARE(unlink(source.constData()), 0);
            if (pipe) {
                QCOMPARE(mkfifo(source.constData(), 0644), 0);
            } else {
                temp.makeFolder("a.jpg");
                temp.write("a.jpg/inside.txt", "inside");
            }
        };
        auto fs = std::make_shared<FaultFileSystem>();
        fs->onRename = [&](const QByteArray &from, const QByteArray &) {
            if (!beforeRun && from == "a.jpg")
                swap(from);
            return across ? EXDEV : 0;
        };
        const BoundedSort::Run run = BoundedSort::run(fs, temp.path(), {}, std::chrono::seconds(60), [&] {
            if (beforeRun)
                swap("a.jpg");
        });
        QVERIFY(swapped);
        QCOMPARE(run.names, (QStringList{"a.jpg", "b.jpg"}));
        QCOMPARE(run.results.size(), 2u);
        QCOMPARE(run.results.at(0).outcome, SortJob::Outcome::sourceMissing);
        QCOMPARE(run.results.at(0).reason, reason);
        QCOMPARE(run.results.at(1).outcome, SortJob::Outcome::moved);
        QCOMPARE(kindAt(temp.filePath("a.jpg")),
                 pipe ? FileSystem::Kind::other : FileSystem::Kind::directory);
        if (!pipe)
            QCOMPARE(temp.read("a.jpg/inside.txt"), "inside");
        QCOMPARE(temp.list("Pictures"), QStringList{"b.jpg"});
    }
};

QTEST_GUILESS_MAIN(TestMoveRaces)
#include "test_move_races.moc"
