/*
 * Shows the sorting options and passes each change on: most go straight to the provider, the
 * auto-sort ones to its scheduler and, where there is one, to the unattended schedule. State comes
 * back through refresh(), which reads the provider again after its announcements. The auto-sort
 * frequency, its on/off state and the last run's text are copies held by the card instead.
 * Coroutines fill them from the scheduler and then request a refresh, so a box may for a moment
 * return to its old state until a change has been taken.
 */
#include "options_section.h"

#include "accent_button.h"
#include "checkbox_row.h"
#include "deferred_refresh.h"
#include "divider.h"
#include "drop_down.h"
#include "providers/sorting_provider.h"
#include "services/rules/rule_set.h"
#include "services/scheduling/auto_sort_scheduler.h"
#include "services/scheduling/due_time.h"
#include "services/scheduling/unattended_schedule.h"
#include "text_style.h"
#include "theme/app_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The drop-down offers every frequency but "Disabled", in their declared order.
// The depths the drop-down offers after "No limit".
constexpr int deepestOffered = 10;

// The position in this array is the item's index in the drop-down. onFrequencyChosen() reads the
// array by index, while refresh() works the index out from AutoSortFrequencies::position(), so
// both must keep the same order.
constexpr std::array<AutoSortFrequency, 5> offered{AutoSortFrequency::hourly, AutoSortFrequency::daily,
                                                   AutoSortFrequency::weekly, AutoSortFrequency::onLogin,
                                                   AutoSortFrequency::whenFilesArrive};

} // namespace

OptionsSection::OptionsSection(SortingProvider &provider, QWidget *parent)
    : Card(parent)
    , m_provider(provider)
    , m_lastRunText(tr("Never"))
{
    m_smartPresets = new CheckboxRow(tr("Use Smart Presets"),
                                     tr("Automatically sort files into predefined categories"), this);
    auto *rules = new AccentButton(tr("Your &Rules\u2026"), this, AccentButton::Look::light);
    rules->setToolTip(tr("Say where your files go, with a live preview (Ctrl+R)"));
    rules->setObjectName(QStringLiteral("rulesButton"));
    m_dryRun =
        new CheckboxRow(tr("Dry Run (Preview Only)"), tr("Preview changes without moving any files"), this);
    m_autoSort = new CheckboxRow(tr("Enable Auto-Sort"), QString(), this);
    // Automatic runs switch dry run off for their length, and ticking the box may start one at
    // once: the row says so before it is ticked.
    m_autoSort->setNote(tr("Automatic runs move files for real, even while Dry Run is ticked"));
    // Also creates m_frequency and m_keepSorting, so it must run before they are given their names
    // below.
    m_frequencyBlock = buildFrequencyBlock();
    m_smartPresets->checkBox()->setObjectName(QStringLiteral("smartPresets"));
    m_dryRun->checkBox()->setObjectName(QStringLiteral("dryRun"));
    m_autoSort->checkBox()->setObjectName(QStringLiteral("autoSort"));
    m_keepSorting->checkBox()->setObjectName(QStringLiteral("keepSorting"));
    m_frequency->setObjectName(QStringLiteral("frequency"));
    // Made after the frequency block, which stays the card's first drop-down; reached with Tab
    // right after the box above it.
    m_identicalRow = buildIdenticalRow();
    setTabOrder(m_dryRun->checkBox(), m_identical);
    m_rules = rules;
    m_subfolderRows = buildSubfolderBlock();
    // setTabOrder() puts its second widget right after its first, so these calls form a chain:
    // each one starts from the widget the call before has just placed. A new control needs its
    // link at the right place in the chain.
    setTabOrder(m_identical, m_includeSubfolders->checkBox());
    setTabOrder(m_includeSubfolders->checkBox(), m_depth);
    setTabOrder(m_depth, m_keepStructure->checkBox());
    setTabOrder(m_keepStructure->checkBox(), m_removeEmptied->checkBox());

    contentLayout()->setContentsMargins(20, 6, 20, 6);
    contentLayout()->setSpacing(0);
    // A QBoxLayout rather than a QVBoxLayout, because setCompact() turns its direction; the dry
    // run's line below is made the same way.
    m_presetsLine = new QBoxLayout(QBoxLayout::TopToBottom);
    m_presetsLine->setSpacing(0);
    m_presetsLine->addWidget(m_smartPresets, 1);
    m_presetsLine->addWidget(rules, 0, Qt::AlignLeft);
    contentLayout()->addLayout(m_presetsLine);
    connect(rules, &QPushButton::clicked, this, &OptionsSection::rulesRequested);
    contentLayout()->addWidget(new Divider(this));
    m_dryRunLine = new QBoxLayout(QBoxLayout::TopToBottom);
    m_dryRunLine->setSpacing(0);
    m_dryRunLine->addWidget(m_dryRun, 1);
    m_dryRunLine->addWidget(m_identicalRow, 1);
    contentLayout()->addLayout(m_dryRunLine);
    contentLayout()->addWidget(new Divider(this));
    contentLayout()->addWidget(m_subfolderRows);
    // Kept as a member because setCompact() finds the place of the subfolder rows by it.
    m_subfolderDivider = new Divider(this);
    contentLayout()->addWidget(m_subfolderDivider);
    contentLayout()->addWidget(m_autoSort);
    contentLayout()->addWidget(m_frequencyBlock);

    // These connections use clicked and activated, which only the user's actions cause. refresh()
    // sets the same boxes and drop-downs from code, and with toggled or currentIndexChanged it
    // would write its own values back to the provider.
    connect(m_smartPresets, &CheckboxRow::clicked, this,
            [this](bool checked) { m_provider.toggleSmartPresets(checked); });
    connect(m_dryRun, &CheckboxRow::clicked, this,
            [this](bool checked) { m_provider.toggleDryRun(checked); });
    connect(m_autoSort, &CheckboxRow::clicked, this, &OptionsSection::onAutoSortClicked);
    connect(m_frequency, &QComboBox::activated, this, &OptionsSection::onFrequencyChosen);
    // The index is a position in IdenticalActions::values, the order in which buildIdenticalRow()
    // added the items.
    connect(m_identical, &QComboBox::activated, this, [this](int index) {
        m_provider.setIdenticalAction(IdenticalActions::values.at(static_cast<std::size_t>(index)));
    });
    connect(m_keepSorting, &CheckboxRow::clicked, this, &OptionsSection::onKeepSortingClicked);

    // Must exist before loadSchedulerSettings() is called below, which uses m_refresh without a
    // check.
    m_refresh = new DeferredRefresh(
        provider, [this] { refresh(); }, this);
    if (AutoSortScheduler *scheduler = provider.scheduler()) {
        // The stored settings arrive after the card is built; an automatic run stores a new time.
        connect(scheduler, &AutoSortScheduler::initialized, this, [this] { loadSchedulerSettings(); });
        connect(scheduler, &AutoSortScheduler::lastRunChanged, this, [this] { loadLastRunTime(); });
    }
    // The unattended schedule reports by its own signal. Sent to the same deferred refresh, its
    // changes merge with the provider's into one repaint.
    if (UnattendedSchedule *unattended = provider.unattendedSchedule())
        connect(unattended, &UnattendedSchedule::changed, m_refresh, &DeferredRefresh::request);
    // Fills the card at once from what the provider knows; the scheduler's values follow with the
    // refresh that loadSchedulerSettings() requests.
    refresh();
    loadSchedulerSettings();
}

QWidget *OptionsSection::buildIdenticalRow()
{
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 8);
    line->setSpacing(12);
    auto *label = TextStyle{14, QFont::Normal, AppTheme::darkSlate}.label(tr("Identical files:"), row);
    line->addWidget(label, 1);
    m_identical = new DropDown(row);
    // Items follow the order of the values, and refresh() selects one by the action's numeric
    // value. The enumerators must therefore count up from zero in this same order.
    for (const IdenticalAction action : IdenticalActions::values)
        m_identical->addItem(IdenticalActions::label(action));
    m_identical->setAccessibleName(tr("Identical files"));
    m_identical->setObjectName(QStringLiteral("identical"));
    label->setBuddy(m_identical);
    line->addWidget(m_identical, 2);
    return row;
}

QWidget *OptionsSection::buildSubfolderBlock()
{
    auto *block = new QWidget(this);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_includeSubfolders = new CheckboxRow(tr("Include subfolders"),
                                          tr("Also sort the files of the folder's subfolders"), block);
    m_includeSubfolders->checkBox()->setObjectName(QStringLiteral("includeSubfolders"));
    column->addWidget(m_includeSubfolders);

    // Holds the rows that refresh() hides while subfolders are left out. The "Include subfolders"
    // box stays outside it, or it would vanish with them and could not be ticked again.
    m_subfolderBlock = new QWidget(block);
    auto *rows = new QVBoxLayout(m_subfolderBlock);
    rows->setContentsMargins(0, 0, 0, 4);
    rows->setSpacing(0);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 4);
    line->setSpacing(12);
    auto *label =
        TextStyle{14, QFont::Normal, AppTheme::darkSlate}.label(tr("Subfolder depth:"), m_subfolderBlock);
    line->addWidget(label, 1);
    m_depth = new DropDown(m_subfolderBlock);
    // As the first item this has index 0, so each index equals its depth: item 3 reads "3" and
    // means three levels, and 0 means no limit. An item put before it would shift every stored
    // depth.
    m_depth->addItem(tr("No limit"));
    for (int depth = 1; depth <= deepestOffered; ++depth)
        m_depth->addItem(QString::number(depth));
    m_depth->setAccessibleName(tr("Subfolder depth"));
    m_depth->setObjectName(QStringLiteral("subfolderDepth"));
    label->setBuddy(m_depth);
    line->addWidget(m_depth, 2);
    rows->addLayout(line);
    m_keepStructure = new CheckboxRow(tr("Keep folder structure"),
                                      tr("Trip/img.jpg goes to Pictures/Trip/img.jpg, not Pictures/img.jpg"),
                                      m_subfolderBlock);
    m_keepStructure->checkBox()->setObjectName(QStringLiteral("keepStructure"));
    rows->addWidget(m_keepStructure);
    m_removeEmptied = new CheckboxRow(
        tr("Remove emptied subfolders"),
        tr("A subfolder left with nothing at all in it goes; Undo makes it again"), m_subfolderBlock);
    m_removeEmptied->checkBox()->setObjectName(QStringLiteral("removeEmptied"));
    rows->addWidget(m_removeEmptied);
    column->addWidget(m_subfolderBlock);

    // Include, depth and structure are stored together, so their three controls share one slot;
    // removing emptied subfolders has a setter of its own.
    connect(m_includeSubfolders, &CheckboxRow::clicked, this, &OptionsSection::applySubfolderOptions);
    connect(m_keepStructure, &CheckboxRow::clicked, this, &OptionsSection::applySubfolderOptions);
    connect(m_depth, &QComboBox::activated, this, &OptionsSection::applySubfolderOptions);
    connect(m_removeEmptied, &CheckboxRow::clicked, this,
            [this](bool checked) { m_provider.setRemoveEmptyFolders(checked); });
    return block;
}

void OptionsSection::applySubfolderOptions()
{
    // Starts from a copy of the provider's options, so that the field not set here, removeEmptied,
    // keeps its value.
    SubfolderOptions options = m_provider.subfolderOptions();
    options.include = m_includeSubfolders->checkBox()->isChecked();
    options.depth = m_depth->currentIndex();
    options.keepStructure = m_keepStructure->checkBox()->isChecked();
    m_provider.setSubfolderOptions(options);
}

QWidget *OptionsSection::buildFrequencyBlock()
{
    auto *block = new QWidget(this);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 2, 0, 12);
    column->setSpacing(8);

    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    auto *label = TextStyle{14, QFont::Normal, AppTheme::darkSlate}.label(tr("Frequency:"), block);
    line->addWidget(label, 1);
    m_frequency = new DropDown(block);
    for (const AutoSortFrequency frequency : offered)
        m_frequency->addItem(AutoSortFrequencies::displayName(frequency));
    m_frequency->setAccessibleName(tr("Auto-sort frequency"));
    label->setBuddy(m_frequency);
    line->addWidget(m_frequency, 2);
    column->addLayout(line);

    m_lastRun = TextStyle{12, QFont::Normal, AppTheme::textGrey, true}.label(QString(), block);
    column->addWidget(m_lastRun);
    m_nextRun = TextStyle{12, QFont::Normal, AppTheme::textGrey, true}.label(QString(), block);
    column->addWidget(m_nextRun);
    // The time until the next run counts down while it shows.
    m_nextRunTicker.setInterval(std::chrono::seconds(20));
    // Renews only this one line, not the whole card. refresh() starts and stops the ticker.
    connect(&m_nextRunTicker, &QTimer::timeout, this, &OptionsSection::showNextRun);

    m_keepSorting = new CheckboxRow(tr("Keep sorting when Tidora is closed"), QString(), block);
    m_keepSorting->setSubtitleWraps(true);
    column->addWidget(m_keepSorting);
    return block;
}

void OptionsSection::setCompact(bool compact)
{
    // The moves below expect the subfolder rows to lie in the layout of the other mode, so a
    // repeated call with the same mode must do nothing.
    if (compact == isCompact())
        return;
    Card::setCompact(compact);
    if (compact) {
        // Only the top and bottom margins shrink; the sides stay as the card has them.
        QMargins margins = contentLayout()->contentsMargins();
        margins.setTop(2);
        margins.setBottom(2);
        contentLayout()->setContentsMargins(margins);
    }
    for (CheckboxRow *row :
         {m_smartPresets, m_dryRun, m_includeSubfolders, m_keepStructure, m_removeEmptied, m_autoSort})
        row->setCompact(compact);
    const QBoxLayout::Direction direction = compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    m_presetsLine->setDirection(direction);
    // Beside the presets box the button sits at the right edge, centred in height; under the box
    // it goes back to the left.
    m_presetsLine->setAlignment(m_rules, compact ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft);
    m_dryRunLine->setDirection(direction);
    // The 8 pixels below the drop-down, also set in buildIdenticalRow(), are wanted only while it
    // stands under the dry run box, not beside it.
    m_identicalRow->layout()->setContentsMargins(0, 0, 0, compact ? 0 : 8);
    // The subfolder rows move to the presets' line and back; they keep their parent, so nothing
    // is styled anew.
    if (compact) {
        contentLayout()->removeWidget(m_subfolderRows);
        m_presetsLine->addWidget(m_subfolderRows, 1);
    } else {
        m_presetsLine->removeWidget(m_subfolderRows);
        // Inserting at the divider's index puts the rows directly before it, where the constructor
        // had them. The divider stays in the layout while hidden, so its index can still be found.
        contentLayout()->insertWidget(contentLayout()->indexOf(m_subfolderDivider), m_subfolderRows);
    }
    // With the rows gone from above it, this divider would stand right under the one before it as
    // a double line.
    m_subfolderDivider->setVisible(!compact);
}

void OptionsSection::refresh()
{
    m_smartPresets->setChecked(m_provider.useSmartPresets());
    // With rules of the user's, the option decides what happens to the files no rule takes.
    m_smartPresets->setSubtitle(m_provider.ruleSet()->hasRules()
                                    ? tr("Sort the files your rules do not take into predefined categories; "
                                         "unticked, they stay in place")
                                    : tr("Automatically sort files into predefined categories"));
    m_dryRun->setChecked(m_provider.isDryRun());
    // Uses the enumerator's number as the index, which holds only while the items are in
    // enumerator order.
    m_identical->setCurrentIndex(static_cast<int>(m_provider.identicalAction()));
    const SubfolderOptions &subfolders = m_provider.subfolderOptions();
    m_includeSubfolders->setChecked(subfolders.include);
    m_subfolderBlock->setVisible(subfolders.include);
    // A deeper depth, from a command, shows as the deepest offered until one is chosen.
    m_depth->setCurrentIndex(std::min(subfolders.depth, deepestOffered));
    m_keepStructure->setChecked(subfolders.keepStructure);
    m_removeEmptied->setChecked(subfolders.removeEmptied);

    // Without a folder the box is greyed and the frequency block hidden, but the tick still shows
    // the scheduler's state: a missing folder does not switch auto-sort off here.
    const bool hasFolder = m_provider.selectedFolder().has_value();
    m_autoSort->setEnabled(hasFolder);
    m_autoSort->setSubtitle(hasFolder ? tr("Automatically sort files based on schedule")
                                      : tr("Select a folder first to enable auto-sort"));
    m_autoSort->setChecked(m_autoSortEnabled);

    const bool scheduled = m_autoSortEnabled && hasFolder;
    m_frequencyBlock->setVisible(scheduled);
    // Started only when it is not running, because start() on an active QTimer begins its period
    // anew. Refreshes come many times a second during a run, and each would push the 20-second
    // tick further away.
    if (scheduled && !m_nextRunTicker.isActive())
        m_nextRunTicker.start();
    else if (!scheduled)
        m_nextRunTicker.stop();
    showNextRun();
    const AutoSortFrequency shown =
        m_selectedFrequency == AutoSortFrequency::disabled ? AutoSortFrequency::hourly : m_selectedFrequency;
    // Positions count "Disabled" too, which the drop-down leaves out, hence one less: hourly at
    // position 1 is item 0. "Disabled" itself has no item, so hourly stands in for it, the same
    // choice onAutoSortClicked() makes.
    m_frequency->setCurrentIndex(AutoSortFrequencies::position(shown) - 1);
    m_lastRun->setText(tr("Last run: %1").arg(m_lastRunText));

    const UnattendedSchedule *unattended = m_provider.unattendedSchedule();
    // The pointer is tested first, so the calls after it are skipped when there is no unattended
    // schedule. The block below may then use it without another check.
    const bool offersUnattended = unattended && unattended->isAvailable() && unattended->folder();
    m_keepSorting->setVisible(offersUnattended);
    if (offersUnattended) {
        // The tick comes from the status the unattended schedule reports, not from
        // m_autoSortEnabled, and the box is locked while that status says busy.
        m_keepSorting->setChecked(unattended->status().current.has_value());
        m_keepSorting->setEnabled(!unattended->status().busy);
        m_keepSorting->setSubtitle(unattended->statusText());
        // What the system's scheduler said, word for word, is a hover away.
        m_keepSorting->setToolTip(unattended->status().detail);
    }
}

void OptionsSection::showNextRun()
{
    const AutoSortScheduler *scheduler = m_provider.scheduler();
    // Without a scheduler there is no timer either, and the line can then only come from the
    // frequency.
    const QTimer *timer = scheduler ? scheduler->timer() : nullptr;
    QString text;
    // These two frequencies wait for an event instead of a time, so they are settled before the
    // timer is looked at. For the others, the smaller of remaining time and period is shown:
    // 3,600,500 ms left of a period of 3,600,000 ms reads as 3,600,000. If nothing applies, the
    // text stays empty and the line is hidden.
    if (m_selectedFrequency == AutoSortFrequency::onLogin)
        text = tr("Next run: at the next start");
    else if (m_selectedFrequency == AutoSortFrequency::whenFilesArrive)
        text = tr("Next run: when files arrive");
    else if (timer && timer->isActive())
        // A coarse timer may fire a little after its period; the run is due by the period.
        text = tr("Next run: %1").arg(DueTime::inWords(std::min(timer->remainingTime(), timer->interval())));
    m_nextRun->setText(text);
    m_nextRun->setVisible(!text.isEmpty());
}

void OptionsSection::onAutoSortClicked(bool checked)
{
    // The box shows the scheduler's state until the scheduler has taken the change.
    m_refresh->request();
    if (!checked) {
        // Once this succeeds, m_selectedFrequency is "Disabled" and the earlier choice is gone
        // from the card, so ticking the box again starts with hourly.
        updateScheduler(AutoSortFrequency::disabled, false);
        return;
    }
    // With no frequency chosen yet, switching on takes the one the drop-down shows, so that a
    // ticked box never stands for auto-sort that is off.
    const AutoSortFrequency frequency =
        m_selectedFrequency == AutoSortFrequency::disabled ? AutoSortFrequency::hourly : m_selectedFrequency;
    updateScheduler(frequency, true);
}

void OptionsSection::onFrequencyChosen(int index)
{
    // Guards the array access below; a combo box uses -1 for no item.
    if (index < 0 || index >= static_cast<int>(offered.size()))
        return;
    m_refresh->request();
    // Choosing a frequency also switches auto-sort on, since true is passed whatever the state
    // was.
    updateScheduler(offered[static_cast<std::size_t>(index)], true);
}

void OptionsSection::onKeepSortingClicked(bool checked)
{
    // The box shows the system's schedule until it has been read back.
    m_refresh->request();
    // With auto-sort off there is no frequency to hand over, so hourly is used, as the drop-down
    // shows.
    if (UnattendedSchedule *unattended = m_provider.unattendedSchedule())
        unattended->setScheduled(checked, m_selectedFrequency == AutoSortFrequency::disabled
                                              ? AutoSortFrequency::hourly
                                              : m_selectedFrequency);
}

QCoro::Task<> OptionsSection::loadSchedulerSettings()
{
    AutoSortScheduler *scheduler = m_provider.scheduler();
    if (!scheduler)
        co_return;
    // A QCoro task runs at once up to its first wait, so when the constructor calls this,
    // frequency and state are already set before it returns. Only the last run's time may come
    // later.
    m_selectedFrequency = scheduler->frequency();
    m_autoSortEnabled = scheduler->isEnabled();
    m_refresh->request();
    QCoro::Task<> loading = loadLastRunTime();
    // Nothing after this wait touches the card, which is why no QPointer is needed here, unlike in
    // the two coroutines below.
    co_await loading;
}

QCoro::Task<> OptionsSection::loadLastRunTime()
{
    AutoSortScheduler *scheduler = m_provider.scheduler();
    if (!scheduler)
        co_return;
    // The card may be deleted while the time is being read. The pointer lives in the coroutine
    // itself and turns null then, so after the wait it must be tested before any member is used.
    const QPointer<OptionsSection> self(this);
    QCoro::Task<QString> reading = scheduler->getLastRunTime();
    // An unreadable stored time ends here, and the text stays as it was.
    const QString text = co_await reading;
    if (!self)
        co_return;
    m_lastRunText = text;
    m_refresh->request();
}

QCoro::Task<> OptionsSection::updateScheduler(AutoSortFrequency frequency, bool enabled)
{
    AutoSortScheduler *scheduler = m_provider.scheduler();
    if (!scheduler)
        co_return;
    // Taken before the wait for the same reason as in loadLastRunTime(): closing the card during
    // the change must not lead to writes into a deleted object.
    const QPointer<OptionsSection> self(this);
    // A failure ends the update here; the card keeps showing what it showed.
    QCoro::Task<> change = scheduler->setFrequency(frequency, enabled);
    co_await change;
    if (!self)
        co_return;
    // Written only after the scheduler has taken the change. Set earlier, a failed change would
    // leave the card showing a frequency that is not in force.
    m_selectedFrequency = frequency;
    m_autoSortEnabled = enabled;
    m_refresh->request();
    // Comes last, so that the unattended schedule follows a change only once the scheduler has
    // accepted it; a failure above does not reach it.
    if (UnattendedSchedule *unattended = m_provider.unattendedSchedule())
        unattended->follow(frequency, enabled);
}
