#include "models/file_category.h"
#include "services/sorting/lease_ahead.h"
#include "support/own_leases.h"
#include "support/temp_folder.h"

#include <QtTest>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono;

// Leases taken ahead of their moves where taking them is the slower side, as when an on-access
// scanner holds up every open: a lease still waits for its move a moment at most, and one given
// back is let go at once, not when its place in the ring comes round again. The times are five
// times the program's own, so that a thread the machine holds up for a moment (a loaded machine,
// a sanitizer) is not taken for a lease that waited: the ratio of the two is what is tested.
class TestLeaseAhead : public QObject
{
    Q_OBJECT

private slots:
    void slowLeasesWaitAMomentAndGoOnceGivenBack()
    {
        if (OwnLeases::count() < 0)
            QSKIP("The kernel's list of locks cannot be read here");
        TempFolder temp;
        QList<FileMoveOperation> plan;
        const FileCategoryConfig &documents = FileCategoryConfig::getCategoryForExtension(u".txt");
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            temp.write(name, "x");
            plan.append(FileMoveOperation(temp.path(), name, documents, 1));
        }
        constexpr milliseconds longest = LeaseAhead::longestWait * 5;
        constexpr milliseconds takeTime = longest / 10;
        std::mutex mutex;
        std::map<QByteArray, steady_clock::time_point> made;
        const auto slowly = [&](const QByteArray &name) {
            std::this_thread::sleep_for(takeTime);
            LeaseAhead::Lease lease;
            lease.name = name;
            lease.fd = open(QFile::encodeName(temp.filePath(QString::fromUtf8(name))).constData(),
                            O_RDONLY | O_CLOEXEC);
            if (lease.fd >= 0 && fcntl(lease.fd, F_SETSIG, SIGURG) == 0 &&
                fcntl(lease.fd, F_SETLEASE, F_RDLCK) == 0)
                lease.verdict = InUseGuard::Verdict::free;
            const std::lock_guard lock(mutex);
            made[name] = steady_clock::now();
            return lease;
        };

        steady_clock::duration longestWait{};
        steady_clock::duration longestAfter{}; // that a lease given back stayed
        std::map<quint64, steady_clock::time_point> givenBack;
        const auto lookAfterGivenBack = [&] {
            for (const quint64 inode : OwnLeases::inodes()) {
                if (const auto back = givenBack.find(inode); back != givenBack.end())
                    longestAfter = std::max(longestAfter, steady_clock::now() - back->second);
            }
        };
        {
            LeaseAhead ahead(plan, slowly, longest);
            for (const FileMoveOperation &entry : plan) {
                const QByteArray name = entry.fileName().toUtf8();
                const std::optional<LeaseAhead::Lease> lease = ahead.takeOver(name);
                QVERIFY(lease.has_value());
                QCOMPARE(lease->verdict, InUseGuard::Verdict::free);
                {
                    const std::lock_guard lock(mutex);
                    longestWait = std::max(longestWait, steady_clock::now() - made.at(name));
                }
                lookAfterGivenBack();
                struct stat file;
                QCOMPARE(fstat(lease->fd, &file), 0);
                ahead.giveBack();
                givenBack[static_cast<quint64>(file.st_ino)] = steady_clock::now();
            }
            QTest::qWait(static_cast<int>(longest.count()));
            lookAfterGivenBack();
        }
        QVERIFY2(longestWait < longest,
                 qPrintable(QString::number(duration_cast<milliseconds>(longestWait).count())));
        QVERIFY2(longestAfter < longest,
                 qPrintable(QString::number(duration_cast<milliseconds>(longestAfter).count())));
        QCOMPARE(OwnLeases::count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLeaseAhead)
#include "test_lease_ahead.moc"
