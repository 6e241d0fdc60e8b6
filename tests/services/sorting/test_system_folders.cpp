/*
 * Checks which folders the sorter refuses to touch, first by asking SystemFolders::refusal
 * directly and then through what a user would run. A table of paths covers the plain rule, a link
 * and a second mount of the root cover folders reached under another path, and /srv is sorted
 * through SortingProvider and the tidora program. The tests that mount something need the
 * namespace main() enters before the application object exists, and skip themselves without it.
 * Child processes inherit that namespace, so they see the same mounts.
 */
#include "providers/sorting_provider.h"
#include "services/sorting/system_folders.h"
#include "support/mount_namespace.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QProcess>
#include <QtTest>

namespace {

// Returns at once with the process still starting; the caller owns it and has to wait for its end
// before reading the exit code. QT_QPA_PLATFORM is taken out of the child's environment so that a
// platform chosen for the test run does not reach the program.
QProcess *startTidora(const QStringList &arguments)
{
    auto *process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(TIDORA_PROGRAM), arguments);
    return process;
}

} // namespace

class TestSystemFolders : public QObject
{
    Q_OBJECT

private slots:
    // Each path is its own row name, so a failure tells which folder was misjudged. Some
    // neighbours differ only in depth: /opt is refused but /opt/project is not, and /run/user/0 is
    // refused but /run/user/1000/gvfs/sftp:host=nas is not. /usr/../home/someone has to be judged
    // as /home/someone, not by the /usr it begins with.
    void theSystemsFoldersAreRefusedTheUsersAreNot_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("refused");
        for (const char *folder : {"/", "/etc", "/etc/ssh", "/usr/share/doc", "/boot", "/var", "/var/log/apt",
                                   "/home", "/root", "/tmp", "/var/tmp", "/run", "/run/user/0", "/proc/self",
                                   "/sys/kernel", "/srv", "/opt", "/media", "/etc/../tmp"})
            QTest::newRow(folder) << folder << true;
        for (const char *folder : {"/home/someone/Downloads", "/run/media/someone/CARD",
                                   "/run/user/1000/gvfs/sftp:host=nas", "/mnt", "/mnt/card", "/opt/project",
                                   "/srv/ftp/incoming", "/var/www/uploads", "/usr/../home/someone"})
            QTest::newRow(folder) << folder << false;
    }

    void theSystemsFoldersAreRefusedTheUsersAreNot()
    {
        QFETCH(QString, folder);
        QFETCH(bool, refused);
        QCOMPARE(SystemFolders::refusal(folder).has_value(), refused);
    }

    // Whatever the path: a link, or the same folder mounted a second time.
    void aSystemFolderIsKnownByAnyPath()
    {
        TempFolder temp;
        temp.link("settings", "/etc");
        QCOMPARE(SystemFolders::refusal(temp.filePath("settings")),
                 temp.filePath("settings") + " is a folder of the system: Tidora does not sort it");
        // The folder holding the link is accepted, so the refusal above comes from where the link
        // leads and not from where it lies.
        QVERIFY(!SystemFolders::refusal(temp.path()));
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No mount of the root elsewhere: " + MountNamespace::unavailableReason()));
        // A bind mount leaves no link to resolve: the path stays inside the temporary folder, yet
        // the folder behind it is the root.
        const QString again = temp.makeFolder("root-again");
        QCOMPARE(QProcess::execute("mount", {"--bind", "/", again}), 0);
        QVERIFY(SystemFolders::refusal(again));
        QCOMPARE(QProcess::execute("umount", {again}), 0);
    }

    // /srv stands for every system folder, with a disk of its own mounted over it so that nothing
    // of the machine's is at stake. The preview still shows the plan.
    void noFrontEndSortsASystemFolderUnlessTold()
    {
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No disk of its own over /srv: " + MountNamespace::unavailableReason()));
        if (!QFileInfo("/srv").isDir())
            QSKIP("No /srv on this machine");
        TmpfsMount disk("/srv", 1 << 20);
        QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
        // An empty file is enough, and as the only one on the new disk it accounts for the "1
        // files" in the messages below.
        QFile file("/srv/setup.sh");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        SortingProvider provider;
        QVERIFY(SortingRuns::chooseFolder(provider, "/srv"));
        QCoro::waitFor(provider.sortFiles());
        QCOMPARE(provider.statusMessage(),
                 QStringLiteral("Dry run completed - Preview 1 files to be sorted"));
        // The same provider goes from preview to real run: the first is planned as usual, the
        // second has to stop with the refusal as its status.
        QVERIFY(SortingRuns::scanAndSort(provider, "/srv"));
        QCOMPARE(
            provider.statusMessage(),
            QStringLiteral("Error sorting files: /srv is a folder of the system: Tidora does not sort it"));
        QVERIFY(!provider.sortCompleted());
        QVERIFY(QFile::exists("/srv/setup.sh"));

        // The expected error text is compared whole, line end included, so one extra warning from
        // the program fails the row. Both refused commands exit with 2, while the dry run exits
        // with 0 although it names the same folder.
        const struct
        {
            QStringList arguments;
            int status;
            QByteArray error;
        } commands[] = {
            {{"sort", "/srv"},
             2,
             "tidora: /srv is a folder of the system: Tidora does not sort it (--allow-system-folder sorts "
             "it "
             "all the same)\n"},
            {{"schedule", "/srv", "--daily"},
             2,
             "tidora: /srv is a folder of the system: Tidora does not sort it (--allow-system-folder "
             "schedules it all the same)\n"},
            {{"sort", "--dry-run", "/srv"}, 0, ""},
        };
        for (const auto &command : commands) {
            const std::unique_ptr<QProcess> tidora(startTidora(command.arguments));
            QVERIFY(tidora->waitForFinished(60000));
            QCOMPARE(tidora->readAllStandardError(), command.error);
            QCOMPARE(tidora->exitCode(), command.status);
            // Checked after every command, since the run after the loop needs the file still in
            // its place.
            QVERIFY(QFile::exists("/srv/setup.sh"));
        }
        // Has to come last: this run really moves the file, from /srv/setup.sh to
        // /srv/Others/setup.sh.
        const std::unique_ptr<QProcess> allowed(startTidora({"sort", "--allow-system-folder", "/srv"}));
        QVERIFY(allowed->waitForFinished(60000));
        QCOMPARE(allowed->readAllStandardOutput(), QByteArray("Successfully sorted 1 files!\n"));
        QVERIFY(QFile::exists("/srv/Others/setup.sh"));
    }
};

// Written out because QTEST_GUILESS_MAIN leaves no room for a call ahead of the application
// object.
int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestSystemFolders test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_system_folders.moc"
