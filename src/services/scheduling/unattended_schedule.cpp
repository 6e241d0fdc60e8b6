/*
 * Shows and changes one folder's schedule through coroutines that share m_status. A request takes
 * the next number from m_latestRequest, and after a wait it touches the status only if the object
 * still exists and no newer request has come, so an older answer cannot overwrite a newer one.
 * setScheduled() ends in readBack() under its own number, so that the status shows what the
 * scheduler holds and not what was asked for. showFolder() has to come first, as the others do
 * nothing without a folder.
 */
#include "services/scheduling/unattended_schedule.h"

#include "services/scheduling/schedule_trigger.h"

#include <QLocale>
#include <QPointer>

UnattendedSchedule::UnattendedSchedule(std::shared_ptr<SystemSchedule> schedule, QObject *parent)
    : QObject(parent)
    , m_schedule(std::move(schedule))
{}

QCoro::Task<> UnattendedSchedule::showFolder(QString folder)
{
    if (!m_schedule)
        co_return;
    m_folder = folder;
    m_status = Status{};
    QCoro::Task<> reading = readBack(++m_latestRequest);
    co_await reading;
}

QCoro::Task<> UnattendedSchedule::readBack(quint64 request)
{
    // self is tested before m_latestRequest, which is gone with the object; the local copy of the
    // shared pointer keeps the scheduler alive through the wait.
    const QPointer<UnattendedSchedule> self(this);
    const std::shared_ptr<SystemSchedule> schedule = m_schedule;
    m_status.busy = true;
    emit changed();
    QCoro::Task<std::optional<FolderSchedule>> finding = schedule->find(*m_folder);
    std::optional<FolderSchedule> found = co_await finding;
    if (!self || request != m_latestRequest)
        co_return;
    m_status.current = std::move(found);
    m_status.busy = false;
    emit changed();
}

QCoro::Task<> UnattendedSchedule::setScheduled(bool scheduled, AutoSortFrequency frequency)
{
    const std::optional<ScheduleTrigger> trigger = ScheduleTriggers::fromFrequency(frequency);
    if (!m_schedule || !m_folder || (scheduled && !trigger))
        co_return;
    const QPointer<UnattendedSchedule> self(this);
    const std::shared_ptr<SystemSchedule> schedule = m_schedule;
    const quint64 request = ++m_latestRequest;
    // current stays as it was while the change runs: the options below are read from it.
    m_status.busy = true;
    m_status.problem.clear();
    m_status.detail.clear();
    emit changed();
    // A new frequency keeps what the schedule does with identical files, as `tidora schedule` set it.
    QStringList options;
    if (const std::optional<QString> identical = ScheduleTriggers::identicalOption(
            m_status.current ? m_status.current->identical : IdenticalAction::keepBoth))
        options.append(*identical);
    QCoro::Task<ScheduleChange> changing =
        scheduled ? schedule->install(*m_folder, *trigger, false, options) : schedule->remove(*m_folder);
    const ScheduleChange change = co_await changing;
    if (!self || request != m_latestRequest)
        co_return;
    // A removal that comes to filesOnly passes on to the branch below and shows the first line of
    // its own message.
    if (scheduled && change.outcome == ScheduleChange::Outcome::filesOnly) {
        // Files that no service manager runs schedule nothing: the window takes them back, so that
        // its box shows what is in force, and keeps the manager's own words for whoever asks.
        QCoro::Task<ScheduleChange> removing = schedule->remove(*m_folder);
        co_await removing;
        if (!self || request != m_latestRequest)
            co_return;
        m_status.problem = tr("No user service manager is running on this system, so Tidora sorts this "
                              "folder only while it is open.");
        m_status.detail = change.message;
    } else if (change.outcome != ScheduleChange::Outcome::done) {
        m_status.problem = change.message.section(QLatin1Char('\n'), 0, 0);
        m_status.detail = change.message;
    }
    // Runs after a failure too. It sets only current and busy, so the problem noted above survives
    // it.
    QCoro::Task<> reading = readBack(request);
    co_await reading;
}

QCoro::Task<> UnattendedSchedule::follow(AutoSortFrequency frequency, bool enabled)
{
    if (!m_schedule || !m_folder || !m_schedule->isScheduled(*m_folder))
        co_return;
    const std::optional<ScheduleTrigger> trigger = ScheduleTriggers::fromFrequency(frequency);
    // The same trigger needs no reinstall. Auto-sort switched off, or a frequency without a
    // trigger, goes on to a removal.
    if (enabled && trigger && m_status.current && m_status.current->trigger == *trigger)
        co_return;
    QCoro::Task<> changing = setScheduled(enabled && trigger, frequency);
    co_await changing;
}

// The order of the tests decides: a problem outranks the schedule read back, and stays until the
// next change or folder clears it.
QString UnattendedSchedule::statusText() const
{
    if (m_status.busy)
        return tr("Asking the system's scheduler...");
    if (!m_status.problem.isEmpty())
        return m_status.problem;
    if (!m_status.current)
        return tr("Sorts this folder on the system's schedule, even after a restart");
    const QString trigger = ScheduleTriggers::displayName(m_status.current->trigger);
    switch (m_status.current->state) {
    case FolderSchedule::State::waiting:
        if (m_status.current->nextRun)
            return tr("Scheduled: %1, next run %2")
                .arg(trigger,
                     QLocale().toString(m_status.current->nextRun->toLocalTime(), QLocale::ShortFormat));
        return tr("Scheduled: %1").arg(trigger);
    case FolderSchedule::State::disabled:
        return tr("Scheduled: %1, but switched off in the system's scheduler").arg(trigger);
    case FolderSchedule::State::unknown:
        break;
    }
    return tr("Scheduled: %1, but the system's scheduler did not answer").arg(trigger);
}
