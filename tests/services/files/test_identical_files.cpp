/*
 * Compares pairs of real files in a temporary folder and checks the verdict on each pair. Most
 * tests write their files and go through a helper that opens the folder, compares two names in it
 * and keeps just the verdict. Two tests also read file times around the comparison, to see whether
 * it left a trace. The last one holds on to the comparison result, lets a child process alter one
 * file, and asks the same result again.
 */
#include "services/files/identical_files.h"
#include "services/files/posix_file_system.h"
#include "support/child_script.h"
#include "support/file_privileges.h"
#include "support/file_tree.h"
#include "support/temp_folder.h"

#include <QRandomGenerator>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fixed default seed makes the bytes depend on the size alone, so a failure repeats with the
// same content on the next run.
QByteArray randomContent(qsizetype size, quint32 seed = 7)
{
    // The buffer starts with indeterminate bytes; the loop below overwrites each one before it is
    // returned.
    QByteArray content(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : content)
        byte = static_cast<char>(generator.bounded(256));
    return content;
}

// An open folder for the comparison, closed at the end of the test.
class Folder
{
public:
    // The file system member is declared before the folder, so it exists first and is still there
    // when the destructor closes the folder. Copying is deleted because a copy's destructor would
    // close the folder as well.
    explicit Folder(const QString &path) { m_fs.openFolder(path, m_folder); }
    ~Folder() { m_fs.closeFolder(m_folder); }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    const OpenFolder &operator*() const { return m_folder; }

private:
    PosixFileSystem m_fs;
    OpenFolder m_folder;
};

// Both names are looked up in the same open folder. The comparison is a temporary that ends with
// the return statement, before the folder is closed.
IdenticalFiles::Verdict verdictOf(const TempFolder &temp, const QByteArray &a, const QByteArray &b)
{
    const Folder folder(temp.path());
    return IdenticalFiles::compare(*folder, a, *folder, b).verdict();
}

struct Times
{
    timespec access;
    timespec modified;
    timespec changed;
};

// Reading times with stat does not itself count as an access, so calling this before and after a
// comparison adds no change of its own.
Times timesOf(const QString &path)
{
    struct stat st;
    stat(QFile::encodeName(path).constData(), &st);
    return {st.st_atim, st.st_mtim, st.st_ctim};
}

bool operator==(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

// Qt Test runs each private slot as a test; one with a twin ending in _data runs once per row of
// that twin's table.
class TestIdenticalFiles : public QObject
{
    Q_OBJECT

private slots:
    void contentDecides_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("changedAt"); // -1: the same bytes
        QTest::addColumn<int>("verdict");
        // Sizes around the first and last blocks and across several growing chunks of the stream.
        const qsizetype big = 5 * 1024 * 1024 + 123;
        const auto identical = static_cast<int>(IdenticalFiles::Verdict::identical);
        const auto different = static_cast<int>(IdenticalFiles::Verdict::different);
        QTest::newRow("one byte, the same") << qsizetype(1) << qsizetype(-1) << identical;
        QTest::newRow("one byte, differing") << qsizetype(1) << qsizetype(0) << different;
        // With blocks of 4096 bytes, the first covers offsets 0 to 4095 and the last 1 to 4096, so
        // the two overlap in all but one byte each.
        QTest::newRow("one block and a byte, the same") << qsizetype(4097) << qsizetype(-1) << identical;
        QTest::newRow("large, the same") << big << qsizetype(-1) << identical;
        QTest::newRow("large, first byte") << big << qsizetype(0) << different;
        QTest::newRow("large, last byte") << big << big - 1 << different;
        QTest::newRow("large, middle byte") << big << big / 2 << different;
        QTest::newRow("large, last byte of the first block") << big << qsizetype(4095) << different;
        QTest::newRow("large, first byte of the stream") << big << qsizetype(4096) << different;
        // The size is 5243003, so the last 4096 bytes start at offset 5238907 and this change sits
        // at 5238906, just outside them.
        QTest::newRow("large, last byte before the last block") << big << big - 4097 << different;
    }

    void contentDecides()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, changedAt);
        QFETCH(int, verdict);
        TempFolder temp;
        QByteArray content = randomContent(size);
        temp.write("a.bin", content);
        if (changedAt >= 0)
            content[changedAt] = static_cast<char>(content[changedAt] ^ 0x01);
        // The first file was written before the flip, so the two differ in a single bit at most
        // and always have equal sizes: length can never settle these rows.
        temp.write("b.bin", content);
        QCOMPARE(static_cast<int>(verdictOf(temp, "a.bin", "b.bin")), verdict);
        // Swapping the sides must not change the verdict.
        QCOMPARE(static_cast<int>(verdictOf(temp, "b.bin", "a.bin")), verdict);
    }

    void sizeNamesAndLinksDecideWithoutReading()
    {
        TempFolder temp;
        temp.write("a.txt", "same start");
        temp.write("b.txt", "same start, longer");
        temp.write("c.txt", "same start");
        QCOMPARE(
            link(QFile::encodeName(temp.filePath("a.txt")), QFile::encodeName(temp.filePath("hard.txt"))), 0);
        temp.link("soft.txt", temp.filePath("c.txt"));
        // The shorter content is a prefix of the longer one, 10 bytes against 18, so the files
        // agree as far as the first one goes.
        QCOMPARE(verdictOf(temp, "a.txt", "b.txt"), IdenticalFiles::Verdict::different);
        QCOMPARE(verdictOf(temp, "a.txt", "hard.txt"), IdenticalFiles::Verdict::sameFile);
        QCOMPARE(verdictOf(temp, "a.txt", "a.txt"), IdenticalFiles::Verdict::sameFile);
        // A link is never taken for the file it leads to.
        QCOMPARE(verdictOf(temp, "c.txt", "soft.txt"), IdenticalFiles::Verdict::unreadable);
        QCOMPARE(verdictOf(temp, "a.txt", "missing.txt"), IdenticalFiles::Verdict::unreadable);
        temp.makeFolder("folder");
        QCOMPARE(verdictOf(temp, "a.txt", "folder"), IdenticalFiles::Verdict::unreadable);
    }

    void sparseFilesCompareByTheirBytes()
    {
        TempFolder temp;
        const qint64 size = 64LL * 1024 * 1024;
        for (const char *name : {"a.img", "b.img", "c.img"}) {
            const int fd = open(QFile::encodeName(temp.filePath(QString::fromLatin1(name))).constData(),
                                O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            // Extending an empty file this way leaves a hole that reads as zeros, so each file is
            // 64 MiB long while little of it is stored.
            QCOMPARE(ftruncate(fd, size), 0);
            QCOMPARE(pwrite(fd, "data", 4, size / 3), 4);
            // c.img has one more byte of data inside what is a hole in the others.
            if (name[0] == 'c')
                QCOMPARE(pwrite(fd, "x", 1, size / 2), 1);
            close(fd);
        }
        QCOMPARE(verdictOf(temp, "a.img", "b.img"), IdenticalFiles::Verdict::identical);
        // Lengths are equal here too; the one difference is an x at offset 33554432, where the
        // other file reads as zero.
        QCOMPARE(verdictOf(temp, "a.img", "c.img"), IdenticalFiles::Verdict::different);
    }

    void readingChangesNoTimes()
    {
        TempFolder temp;
        const QByteArray content = randomContent(200 * 1024);
        temp.write("a.bin", content);
        temp.write("b.bin", content);
        // An access time older than the modification time is one that relatime would update.
        const timespec old[2] = {{1000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
        // UTIME_OMIT leaves the modification time alone, so just the access time moves into the
        // past.
        for (const char *name : {"a.bin", "b.bin"})
            QCOMPARE(utimensat(AT_FDCWD,
                               QFile::encodeName(temp.filePath(QString::fromLatin1(name))).constData(), old,
                               0),
                     0);
        // These must be taken after utimensat, which sets the change time itself.
        const Times before[2] = {timesOf(temp.filePath("a.bin")), timesOf(temp.filePath("b.bin"))};
        QCOMPARE(verdictOf(temp, "a.bin", "b.bin"), IdenticalFiles::Verdict::identical);
        const Times after[2] = {timesOf(temp.filePath("a.bin")), timesOf(temp.filePath("b.bin"))};
        for (int k = 0; k < 2; ++k) {
            QVERIFY(before[k].access == after[k].access);
            QVERIFY(before[k].modified == after[k].modified);
            // Putting an access time back after reading would still move the change time, so this
            // check rules that out as well.
            QVERIFY(before[k].changed == after[k].changed);
        }
    }

    void anotherUsersFileIsNotRead()
    {
        if (geteuid() != 0)
            QSKIP("Only root can give a file to another user");
        TempFolder temp;
        temp.write("mine.txt", "the same");
        temp.write("theirs.txt", "the same");
        // This needs root, hence the skip above. The contents are equal, so the verdict below
        // cannot come from a difference in bytes.
        QCOMPARE(chown(QFile::encodeName(temp.filePath("theirs.txt")).constData(), 65534, 65534), 0);
        const Times before = timesOf(temp.filePath("theirs.txt"));
        {
            WithoutFilePrivileges unprivileged;
            QCOMPARE(verdictOf(temp, "mine.txt", "theirs.txt"), IdenticalFiles::Verdict::unreadable);
        }
        QVERIFY(timesOf(temp.filePath("theirs.txt")).access == before.access);
    }

    void aFileChangedAfterTheComparisonIsSeenThroughItsDescriptor_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("unchanged");
        // The control row: running a child and waiting must not by themselves make the files count
        // as changed.
        QTest::newRow("nothing done") << "true" << true;
        // Here notrunc keeps the rest of the file, so its length stays 102400 and just the byte at
        // offset 10 is written.
        QTest::newRow("a byte rewritten in place")
            << "printf X | dd of=b.bin bs=1 seek=10 conv=notrunc 2>/dev/null" << false;
        QTest::newRow("appended to") << "printf more >> b.bin" << false;
        // No content or modification time changes here, just the change time, and that alone must
        // count.
        QTest::newRow("its mode changed") << "chmod 600 b.bin" << false;
        // Removing the name compared changes that file's change time too.
        QTest::newRow("replaced under its name") << "cp b.bin new && mv new b.bin" << false;
    }

    void aFileChangedAfterTheComparisonIsSeenThroughItsDescriptor()
    {
        QFETCH(QString, script);
        QFETCH(bool, unchanged);
        TempFolder temp;
        const QByteArray content = randomContent(100 * 1024);
        temp.write("a.bin", content);
        temp.write("b.bin", content);
        const Folder folder(temp.path());
        // Kept in a variable, unlike in the verdict helper, because it is asked again after the
        // script. The folder is declared earlier and so outlives it.
        const IdenticalFiles::Comparison comparison =
            IdenticalFiles::compare(*folder, "a.bin", *folder, "b.bin");
        QVERIFY(comparison.identical());
        QVERIFY(comparison.trusted());
        // Without this starting point, a false answer after the script would not prove that the
        // script caused it.
        QVERIFY(comparison.unchanged());
        // Change times are kept to the clock's tick: a change in the same tick would go unseen.
        QTest::qWait(20);
        ChildScript::run(temp.path(), script);
        QCOMPARE(comparison.unchanged(), unchanged);
    }
};

QTEST_GUILESS_MAIN(TestIdenticalFiles)
#include "test_identical_files.moc"
