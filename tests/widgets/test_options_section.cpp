/*
 * Tests the options card together with a real provider, scheduler and settings file. Rig writes
 * the stored settings, builds the provider and the card in that order and waits until the
 * scheduler has read them; the tests then use the card's controls and compare the provider or
 * scheduler, the file and the words on the card. The clock stands still, so ages such as 2 days
 * ago depend on the stored time alone. A stored last run also decides whether a run is due at
 * once, so its age has to suit the frequency.
 */
#include "providers/sorting_provider.h"
#include "services/scheduling/auto_sort_scheduler.h"
#include "services/scheduling/last_run_time.h"
#include "services/settings/settings_preferences_store.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "widgets/options_section.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace WidgetProbe;
using namespace std::chrono;

namespace {

const Clock::Instant now = sys_days(2024y / October / 28) + 9h + 15min;

// Takes the age off the instant and hands the result over with the Berlin zone: an age of 2 days
// and 3 hours gives 6:15 UTC two days earlier. The line ends in a newline, so it can follow other
// settings.
QByteArray lastRunAgo(microseconds age)
{
    return "auto_sort_last_run=" + LastRunTime::format(now - age, QTimeZone("Europe/Berlin")).toUtf8() + '\n';
}

// The options card over a provider whose stored settings start as given, with a clock that stands
// still, and an empty folder to choose.
struct Rig
{
    explicit Rig(const QByteArray &settings = {})
    {
        // QSettings keeps keys without a group under [General] in an ini file, so that header is
        // needed for them to be found. With no settings given the file is not written and the
        // defaults apply.
        if (!settings.isEmpty())
            work.write("settings.ini", "[General]\n" + settings);
        folder = work.makeFolder("Downloads");
        provider = std::make_unique<SortingProvider>(SortingProvider::Services{
            {}, std::make_shared<SettingsPreferencesStore>(work.filePath("settings.ini")), clock});
        QSignalSpy initialized(provider->scheduler(), &AutoSortScheduler::initialized);
        card = std::make_unique<OptionsSection>(*provider);
        card->resize(700, 400);
        card->show();
        // wait() reports only a signal that comes from here on; one sent while the card was being
        // built is caught by the count.
        QVERIFY(initialized.wait() || initialized.count() == 1);
    }

    QCheckBox *box(const QString &title) const
    {
        const auto boxes = card->findChildren<QCheckBox *>();
        for (QCheckBox *candidate : boxes) {
            if (candidate->text() == title)
                return candidate;
        }
        return nullptr;
    }
    QCheckBox *autoSort() const { return box(QStringLiteral("Enable Auto-Sort")); }
    // The card has a second combo box, for the subfolder depth; this relies on the frequency one
    // being found first.
    QComboBox *frequency() const { return card->findChild<QComboBox *>(); }
    bool blockShown() const
    {
        return frequency()->isVisible() && shows(card.get(), QStringLiteral("Frequency:"));
    }
    QVariant stored(const QString &key) const
    {
        // Opens the file through a QSettings of its own, so the answer does not come from the
        // provider or the scheduler.
        return QSettings(work.filePath("settings.ini"), QSettings::IniFormat).value(key);
    }
    void chooseFolder()
    {
        provider->setSelectedFolder(folder);
        QTRY_VERIFY(!provider->isScanning());
        // The card redraws on the next turn of the event loop.
        QTRY_VERIFY(autoSort()->isEnabled());
    }

    // Members are destroyed in reverse order: the card before the provider it refers to, and the
    // folder with the settings file last.
    TempFolder work;
    QString folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(now);
    std::unique_ptr<SortingProvider> provider;
    std::unique_ptr<OptionsSection> card;
};

} // namespace

class TestOptionsSection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    void theTwoFlagRowsShowAndSetTheirFlags()
    {
        Rig rig;
        QCheckBox *presets = rig.box("Use Smart Presets");
        QCheckBox *dryRun = rig.box("Dry Run (Preview Only)");
        QVERIFY(presets && dryRun);
        QVERIFY(shows(rig.card.get(), "Automatically sort files into predefined categories"));
        QVERIFY(shows(rig.card.get(), "Preview changes without moving any files"));
        QVERIFY(presets->isChecked() && dryRun->isChecked());
        QVERIFY(presets->isEnabled() && dryRun->isEnabled());
        QCOMPARE(dryRun->accessibleDescription(), QStringLiteral("Preview changes without moving any files"));

        // Both flags start ticked. Dry run goes off with this click, on with the click on its
        // subtitle and off again through the provider.
        QTest::mouseClick(dryRun, Qt::LeftButton);
        QVERIFY(!rig.provider->isDryRun());
        QTest::keyClick(presets, Qt::Key_Space);
        QVERIFY(!rig.provider->useSmartPresets());
        QTRY_VERIFY(!presets->isChecked());

        // A click on the subtitle toggles the row as well.
        QTest::mouseClick(label(rig.card.get(), "Preview changes without moving any files"), Qt::LeftButton);
        QVERIFY(rig.provider->isDryRun());
        QTRY_VERIFY(dryRun->isChecked());

        // Changes made elsewhere show too.
        rig.provider->toggleDryRun(false);
        QTRY_VERIFY(!dryRun->isChecked());
    }

    // Off at every start; ticked, it shows the depth and the structure rows, and each choice goes to
    // the provider, which plans the subfolders' files then.
    void subfoldersAreOptIn()
    {
        Rig rig;
        QCheckBox *include = rig.box("Include subfolders");
        QVERIFY(include && !include->isChecked());
        QCheckBox *keep = rig.box("Keep folder structure");
        QCheckBox *remove = rig.box("Remove emptied subfolders");
        auto *depth = rig.card->findChild<QComboBox *>(QStringLiteral("subfolderDepth"));
        QVERIFY(!keep->isVisible() && !depth->isVisible() && !remove->isVisible());
        QVERIFY(QDir(rig.folder).mkpath(QStringLiteral("Trip/Day 1")));
        // One file a level down and one two levels down, so a depth of 1 can be told from no
        // limit.
        for (const char *name : {"Trip/img.jpg", "Trip/Day 1/img.jpg"}) {
            QFile file(rig.folder + u'/' + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        rig.chooseFolder();
        // No file lies directly in the folder, so the plan is empty until subfolders are included.
        QCOMPARE(rig.provider->previewFiles().size(), 0);

        QTest::mouseClick(include, Qt::LeftButton);
        QVERIFY(rig.provider->subfolderOptions().include);
        QTRY_VERIFY(keep->isVisible() && depth->isVisible());
        QCOMPARE(depth->currentText(), QStringLiteral("No limit"));
        QTRY_COMPARE(rig.provider->previewFiles().size(), 2);

        depth->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the
        // test emits it. Depth 1 leaves Trip/img.jpg and drops the one in Day 1.
        emit depth->activated(1);
        QCOMPARE(rig.provider->subfolderOptions().depth, 1);
        QTRY_COMPARE(rig.provider->previewFiles().size(), 1);
        QTest::mouseClick(keep, Qt::LeftButton);
        // The count is 1 before the click as well, so the wait also asks for the scan to be over
        // before the destination is read.
        QTRY_VERIFY(!rig.provider->isScanning() && rig.provider->previewFiles().size() == 1);
        QCOMPARE(rig.provider->previewFiles().front().destinationFolder(), QStringLiteral("Pictures/Trip"));
        QVERIFY(remove->isVisible() && !remove->isChecked());
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(rig.provider->removeEmptyFolders());
        // The other subfolder options keep it.
        QTest::mouseClick(keep, Qt::LeftButton);
        QVERIFY(rig.provider->removeEmptyFolders() && remove->isChecked());
    }

    void withoutAFolderAutoSortCannotBeTouched()
    {
        Rig rig("auto_sort_enabled=true\nauto_sort_frequency=weekly\n");
        QVERIFY(!rig.autoSort()->isEnabled());
        QVERIFY(shows(rig.card.get(), "Select a folder first to enable auto-sort"));
        // The stored tick shows even while the box is disabled; the frequency stays hidden until
        // there is a folder to sort.
        QTRY_VERIFY(rig.autoSort()->isChecked());
        QVERIFY(!rig.blockShown());

        rig.chooseFolder();
        QTRY_VERIFY(rig.autoSort()->isEnabled());
        QVERIFY(shows(rig.card.get(), "Automatically sort files based on schedule"));
        QVERIFY(rig.blockShown());
    }

    void theStoredSettingsShowOnceTheSchedulerHasReadThem()
    {
        // 51 hours are 2 full days, and less than a week, so no run is due that would replace the
        // time shown.
        Rig rig("auto_sort_enabled=true\nauto_sort_frequency=weekly\n" + lastRunAgo(days(2) + hours(3)));
        rig.chooseFolder();
        QTRY_VERIFY(rig.blockShown());
        QVERIFY(rig.autoSort()->isChecked());
        QCOMPARE(rig.frequency()->currentText(), QStringLiteral("Once a Week"));
        QTRY_VERIFY(shows(rig.card.get(), "Last run: 2 days ago"));
    }

    void tickingWithNoFrequencyChosenSwitchesOnEveryHour()
    {
        Rig rig;
        rig.chooseFolder();
        QVERIFY(!rig.autoSort()->isChecked());
        QVERIFY(!rig.blockShown());
        QVERIFY(shows(rig.card.get(), "Automatically sort files based on schedule"));
        // Ticking the box may sort at once, dry run or not: the row says so before the tick.
        QVERIFY(shows(rig.card.get(), "Automatic runs move files for real, even while Dry Run is ticked"));
        QVERIFY(rig.autoSort()->accessibleDescription().contains(u"move files for real"));

        // Set up before the click, so that the run started by the tick is counted.
        QSignalSpy ran(rig.provider->scheduler(), &AutoSortScheduler::lastRunChanged);
        QTest::mouseClick(rig.autoSort(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.blockShown(), 10000);
        AutoSortScheduler *scheduler = rig.provider->scheduler();
        QVERIFY(scheduler->isEnabled());
        QCOMPARE(scheduler->frequency(), AutoSortFrequency::hourly);
        QCOMPARE(rig.stored("auto_sort_enabled").toBool(), true);
        QCOMPARE(rig.stored("auto_sort_frequency").toString(), QStringLiteral("hourly"));
        QVERIFY(rig.autoSort()->isChecked());
        QCOMPARE(rig.frequency()->currentText(), QStringLiteral("Every Hour"));
        QStringList items;
        for (int i = 0; i < rig.frequency()->count(); ++i)
            items << rig.frequency()->itemText(i);
        // The order matters to the tests below, which move through this list with the arrow and
        // End keys.
        QCOMPARE(items,
                 (QStringList{"Every Hour", "Daily", "Once a Week", "On Every Login", "When files arrive"}));

        // No run was ever stored, so switching on ran one at once, and its time shows, with the time
        // of the next and a word that these runs move files even with dry run ticked.
        QCOMPARE(ran.count(), 1);
        QTRY_VERIFY(shows(rig.card.get(), "Last run: Just now"));
        QTRY_VERIFY(shows(rig.card.get(), "Next run: in 59 minutes"));
        QVERIFY(shows(rig.card.get(), "Automatic runs move files for real, even while Dry Run is ticked"));
        QVERIFY(shows(rig.card.get(), "Automatically sort files based on schedule"));

        QTest::mouseClick(rig.autoSort(), Qt::LeftButton);
        QTRY_VERIFY(!rig.blockShown());
        QVERIFY(!rig.autoSort()->isChecked());
        QVERIFY(!scheduler->isEnabled());
        QCOMPARE(rig.stored("auto_sort_enabled").toBool(), false);
        // Switching off stores disabled as the frequency as well, so the hourly choice is not kept
        // in the file.
        QCOMPARE(rig.stored("auto_sort_frequency").toString(), QStringLiteral("disabled"));
        QVERIFY(!scheduler->timer());
    }

    void choosingAFrequencySwitchesItOn()
    {
        // Ten minutes is less than an hour, so choosing the folder starts no run and the stored
        // time stays on show.
        Rig rig("auto_sort_enabled=true\nauto_sort_frequency=hourly\n" + lastRunAgo(minutes(10)));
        rig.chooseFolder();
        QTRY_VERIFY(rig.blockShown());
        QCOMPARE(rig.frequency()->currentText(), QStringLiteral("Every Hour"));
        QVERIFY(shows(rig.card.get(), "Last run: 10 minutes ago"));

        rig.frequency()->setFocus();
        QTest::keyClick(rig.frequency(), Qt::Key_Down);
        QTRY_COMPARE(rig.stored("auto_sort_frequency").toString(), QStringLiteral("daily"));
        // The drop-down shows a choice once the scheduler has taken it.
        QTRY_COMPARE(rig.frequency()->currentText(), QStringLiteral("Daily"));
        // Down moves on from the entry shown, so Daily has to be there first; pressed earlier, it
        // could start from Every Hour again.
        QTest::keyClick(rig.frequency(), Qt::Key_Down);
        QTRY_COMPARE(rig.stored("auto_sort_frequency").toString(), QStringLiteral("weekly"));
        QTRY_COMPARE(rig.frequency()->currentText(), QStringLiteral("Once a Week"));
        QCOMPARE(rig.provider->scheduler()->frequency(), AutoSortFrequency::weekly);
        QVERIFY(rig.provider->scheduler()->timer());
        QVERIFY(rig.autoSort()->isChecked());

        // The last choice watches the folder instead of a timer.
        QTest::keyClick(rig.frequency(), Qt::Key_End);
        QTRY_COMPARE(rig.stored("auto_sort_frequency").toString(), QStringLiteral("whenFilesArrive"));
        QTRY_VERIFY(shows(rig.card.get(), "Next run: when files arrive"));
        // With this choice a watch takes the timer's place, so just one of the two exists.
        QVERIFY(!rig.provider->scheduler()->timer());
        QVERIFY(rig.provider->scheduler()->watch());
    }

    void anAutomaticRunRefreshesTheLastRunLine()
    {
        // Three hours after the last run a daily one is not yet due, so the stored age shows
        // first.
        Rig rig("auto_sort_enabled=true\nauto_sort_frequency=daily\n" + lastRunAgo(hours(3)));
        rig.chooseFolder();
        QTRY_VERIFY(shows(rig.card.get(), "Last run: 3 hours ago"));

        // Every Hour is due three hours after the last run: choosing it runs at once.
        rig.frequency()->setFocus();
        QTest::keyClick(rig.frequency(), Qt::Key_Up);
        // Three hours is past the hourly limit; the run takes its time from the standing clock,
        // which gives an age of zero.
        QTRY_VERIFY_WITH_TIMEOUT(shows(rig.card.get(), "Last run: Just now"), 10000);
        QCOMPARE(rig.frequency()->currentText(), QStringLiteral("Every Hour"));
    }
};

QTEST_MAIN(TestOptionsSection)
#include "test_options_section.moc"
