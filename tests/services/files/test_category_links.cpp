#include "providers/sorting_provider.h"
#include "support/fault_file_system.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"

#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

void makeLink(const QString &path, const QByteArray &target)
{
    if (symlink(target.constData(), QFile::encodeName(path).constData()) != 0)
        qFatal("cannot link %s", qPrintable(path));
}

} // namespace

// A category folder that is a link: followed where the user made it to keep a category elsewhere,
// refused where it would lead the files to another user or out of the sorted folder.
class TestCategoryLinks : public QObject
{
    Q_OBJECT

private slots:
    void categoryFolderLinks_data()
    {
        QTest::addColumn<QString>("target"); // "%1" stands for the sorted folder, "%2" for another one
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("refusal"); // empty when the link is followed
        const QString back = QStringLiteral("it leads to the sorted folder or above it");
        QTest::newRow("own link to a folder elsewhere") << "%2" << false << QString();
        QTest::newRow("another user's link") << "%2" << true << "it belongs to another user";
        QTest::newRow("to the folder itself") << "." << false << back;
        QTest::newRow("to the folder by its full path") << "%1" << false << back;
        QTest::newRow("to the folder above") << ".." << false << back;
        QTest::newRow("to the root") << "/" << false << back;
        QTest::newRow("through another link back to the folder") << "hop" << false << back;
    }

    void categoryFolderLinks()
    {
        QFETCH(QString, target);
        QFETCH(bool, foreign);
        QFETCH(QString, refusal);
        TempFolder temp;
        const QString folder = temp.makeFolder("folder");
        const QString elsewhere = temp.makeFolder("elsewhere");
        temp.write("folder/photo.jpg", "photo");
        const QString link = temp.filePath("folder/Pictures");
        makeLink(temp.filePath("folder/hop"), ".");
        makeLink(link, QFile::encodeName(QString(target).replace("%1", folder).replace("%2", elsewhere)));
        if (foreign &&
            fchownat(AT_FDCWD, QFile::encodeName(link).constData(), 1234, 1234, AT_SYMLINK_NOFOLLOW) != 0)
            QSKIP("Only root can make a link that belongs to another user");

        // Three runs: a link back into the folder would rename the file again on each.
        SortingProvider provider;
        for (int run = 0; run < 3; ++run) {
            QVERIFY(SortingRuns::scanAndSort(provider, folder));
            if (!refusal.isEmpty())
                QCOMPARE(provider.statusMessage(),
                         QStringLiteral("Error sorting files: Not following the link '%1': %2")
                             .arg(link, refusal));
        }
        if (refusal.isEmpty()) {
            QCOMPARE(temp.read("elsewhere/photo.jpg"), "photo");
            QVERIFY(!temp.exists("folder/photo.jpg"));
        } else {
            QCOMPARE(temp.read("folder/photo.jpg"), "photo");
            QCOMPARE(temp.list("elsewhere"), QStringList());
            QVERIFY(!provider.sortCompleted());
        }
        QCOMPARE(temp.list(), (QStringList{"elsewhere", "folder"}));
    }

    // The category folder is opened once per run: a link put in its place during the run leads no
    // file anywhere else.
    void aLinkSwappedInDuringTheRunRedirectsNothing()
    {
        TempFolder temp;
        const QString folder = temp.makeFolder("folder");
        const QString elsewhere = temp.makeFolder("elsewhere");
        temp.write("folder/a.jpg", "a");
        temp.write("folder/b.jpg", "b");
        auto fs = std::make_shared<FaultFileSystem>();
        bool swapped = false;
        fs->onRename = [&](const QByteArray &from, const QByteArray &) {
            if (!swapped && from == "b.jpg") {
                swapped = true;
                if (!QFile::rename(temp.filePath("folder/Pictures"), temp.filePath("folder/Kept")))
                    qFatal("cannot rename the category folder");
                makeLink(temp.filePath("folder/Pictures"), QFile::encodeName(elsewhere));
            }
            return 0;
        };
        SortingProvider provider({fs});
        QVERIFY(SortingRuns::scanAndSort(provider, folder));
        QVERIFY(swapped);
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 2 files!"));
        QCOMPARE(temp.list("folder/Kept"), (QStringList{"a.jpg", "b.jpg"}));
        QCOMPARE(temp.list("elsewhere"), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCategoryLinks)
#include "test_category_links.moc"
