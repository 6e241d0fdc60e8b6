/*
 * Drives the options card with simulated clicks and keys and checks that its unattended-sorting
 * box, the unit files on disk and the systemctl calls agree. Each test builds its own Rig, picks a
 * folder, waits for the scan to end and turns auto-sort on, which brings up the box. The first
 * test then installs, changes and removes a schedule; the second makes the user manager
 * unreachable and expects the box to end up unticked with an explanation. Results can arrive later
 * than the input, so the tests wait for them with QTRY macros.
 */
#include "providers/sorting_provider.h"
#include "services/scheduling/auto_sort_scheduler.h"
#include "services/scheduling/system_schedule_locations.h"
#include "services/scheduling/systemd_schedule.h"
#include "services/scheduling/systemd_unit_files.h"
#include "services/scheduling/unattended_schedule.h"
#include "services/settings/settings_preferences_store.h"
#include "support/manual_clock.h"
#include "support/scheduler_stand_in.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "widgets/options_section.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QtTest>

using namespace WidgetProbe;
using namespace std::chrono;

namespace {

const QString keepSorting = QStringLiteral("Keep sorting when Tidora is closed");

// The options card over a provider whose system schedule is systemd's, in the test's own unit
// folder, with a recording stand-in for systemctl.
struct Rig
{
    Rig()
    {
        // The space in the folder name takes a path with a blank through the unit naming and
        // writing.
        folder = work.makeFolder(QStringLiteral("Down loads"));
        provider = std::make_unique<SortingProvider>(SortingProvider::Services{
            .preferences =
                std::make_shared<SettingsPreferencesStore>(work.filePath(QStringLiteral("settings.ini"))),
            .clock = std::make_shared<ManualClock>(sys_days(2024y / October / 28) + 9h),
            .systemSchedule = std::make_shared<SystemdSchedule>()});
        card = std::make_unique<OptionsSection>(*provider);
        card->resize(700, 600); // tall enough for every row the card shows here
        card->show();
    }
    // Runs before the members are destroyed, and also when a failed QVERIFY returns early from the
    // test, so no unit files are left for the next Rig.
    ~Rig() { QDir(units).removeRecursively(); }

    // Matches the caption exactly and finds hidden boxes too. The result is null when no caption
    // fits.
    QCheckBox *box(const QString &title) const
    {
        for (QCheckBox *candidate : card->findChildren<QCheckBox *>()) {
            if (candidate->text() == title)
                return candidate;
        }
        return nullptr;
    }
    QStringList unitFiles() const { return QDir(units).entryList(QDir::Files, QDir::Name); }
    QString timer() const { return SystemdUnitFiles::baseName(folder) + QStringLiteral(".timer"); }

    SchedulerStandIn standIn;
    TempFolder work;
    QString folder;
    QString units = SystemScheduleLocations().systemdUserUnits();
    std::unique_ptr<SortingProvider> provider;
    std::unique_ptr<OptionsSection> card;
};

} // namespace

class TestUnattendedRow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    void theRowInstallsFollowsAndRemovesTheSchedule()
    {
        Rig rig;
        rig.provider->setSelectedFolder(rig.folder);
        QTRY_VERIFY(!rig.provider->isScanning());
        QCheckBox *keep = rig.box(keepSorting);
        QVERIFY(keep);
        // The box exists from the start but stays hidden until auto-sort is on, so this one
        // pointer serves the whole test.
        QVERIFY(!keep->isVisible());

        QTest::mouseClick(rig.box(QStringLiteral("Enable Auto-Sort")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(keep->isVisible(), 10000);
        QVERIFY(!keep->isChecked());
        QTRY_VERIFY(
            shows(rig.card.get(), "Sorts this folder on the system's schedule, even after a restart"));

        // Installed at the window's frequency, and shown as the user manager tells it.
        rig.standIn.setShowOutput(
            ("Id=" + rig.timer() + "\nUnitFileState=enabled\nNextElapseUSecRealtime=@1730113200\n").toUtf8());
        // A click ticks the box at once; it shows the schedule once that has been read back.
        const QString next =
            QLocale().toString(QDateTime::fromSecsSinceEpoch(1730113200), QLocale::ShortFormat);
        // 1730113200 is 11:00 UTC on 28 October 2024, two hours after the time given to the rig's
        // clock. The reply has to be set before this click, because the schedule is read back
        // after the install.
        QTest::mouseClick(keep, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            shows(rig.card.get(), QStringLiteral("Scheduled: Every Hour, next run %1").arg(next)), 10000);
        QVERIFY(keep->isEnabled() && keep->isChecked());
        QCOMPARE(rig.unitFiles().size(), 2);
        QVERIFY(
            rig.standIn.calls().contains(QStringList{"systemctl", "--user", "enable", "--now", rig.timer()}));

        // A new frequency reinstalls it.
        rig.card->findChild<QComboBox *>()->setFocus();
        QTest::keyClick(rig.card->findChild<QComboBox *>(), Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(
            shows(rig.card.get(), QStringLiteral("Scheduled: Daily, next run %1").arg(next)), 10000);
        QFile timer(rig.units + u'/' + rig.timer());
        QVERIFY(timer.open(QIODevice::ReadOnly));
        // The label alone would not prove that the timer on disk was rewritten.
        QCOMPARE(SystemdUnitFiles::value(timer.readAll(), "OnCalendar"), "daily");

        const QString unscheduled =
            QStringLiteral("Sorts this folder on the system's schedule, even after a restart");
        QTest::mouseClick(keep, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shows(rig.card.get(), unscheduled), 10000);
        QVERIFY(keep->isEnabled() && !keep->isChecked());
        QCOMPARE(rig.unitFiles(), QStringList());

        // Switching auto-sort off takes the schedule with it.
        QTest::mouseClick(keep, Qt::LeftButton);
        // The chosen frequency survives unticking, so ticking again gives Daily, not Every Hour.
        QTRY_VERIFY_WITH_TIMEOUT(
            shows(rig.card.get(), QStringLiteral("Scheduled: Daily, next run %1").arg(next)), 10000);
        QTest::mouseClick(rig.box(QStringLiteral("Enable Auto-Sort")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.unitFiles().isEmpty(), 10000);
        QVERIFY(!keep->isVisible());
    }

    void aFolderWithoutAUserManagerIsSortedWhileTidoraIsOpen()
    {
        Rig rig;
        rig.standIn.setUnreachable(true);
        rig.provider->setSelectedFolder(rig.folder);
        // A click on a disabled box does nothing, so the wait covers that as well as the scan.
        QTRY_VERIFY(!rig.provider->isScanning() && rig.box(QStringLiteral("Enable Auto-Sort"))->isEnabled());
        QTest::mouseClick(rig.box(QStringLiteral("Enable Auto-Sort")), Qt::LeftButton);
        QCheckBox *keep = rig.box(keepSorting);
        QTRY_VERIFY_WITH_TIMEOUT(keep->isVisible() && keep->isEnabled(), 10000);
        QTest::mouseClick(keep, Qt::LeftButton);
        const QString said = QStringLiteral("No user service manager is running on this system, so Tidora "
                                            "sorts this folder only while it is open.");
        QTRY_VERIFY_WITH_TIMEOUT(shows(rig.card.get(), said) && keep->isEnabled(), 10000);
        // Nothing took effect, so nothing stays ticked or written, and the message is whole: it wraps
        // within the card, and the manager's own words are in the row's tooltip.
        QVERIFY(!keep->isChecked());
        QCOMPARE(rig.unitFiles(), QStringList());
        QLabel *message = label(rig.card.get(), said);
        QVERIFY(message->wordWrap());
        QVERIFY(message->width() <= rig.card->width());
        // heightForWidth gives the height the wrapped text needs at its present width; a lower
        // label would cut lines off.
        QVERIFY(message->heightForWidth(message->width()) <= message->height());
        const QWidget *row = message->parentWidget();
        QVERIFY(row->toolTip().contains(QStringLiteral("Failed to connect to bus: No medium found")));
    }
};

QTEST_MAIN(TestUnattendedRow)
#include "test_unattended_row.moc"
