#pragma once

#include "services/scheduling/schedule_locations.h"
#include "services/scheduling/scheduler_commands.h"
#include "services/scheduling/system_schedule.h"

// Schedules as launchd agents in the user's LaunchAgents folder, loaded into the user's login
// session with `launchctl bootstrap gui/UID`. launchd does not tell when an agent runs next.
class LaunchdSchedule : public SystemSchedule
{
public:
    explicit LaunchdSchedule(std::shared_ptr<SchedulerCommands> commands = nullptr,
                             std::shared_ptr<ScheduleLocations> locations = nullptr);

    QCoro::Task<ScheduleChange> install(QString folder, ScheduleTrigger trigger,
                                        bool allowSystemFolder = false, QStringList options = {}) override;
    QCoro::Task<ScheduleChange> remove(QString folder) override;
    QCoro::Task<QList<FolderSchedule>> list() override;
    QCoro::Task<std::optional<FolderSchedule>> find(QString folder) override;
    bool isScheduled(const QString &folder) const override;

private:
    std::shared_ptr<SchedulerCommands> m_commands;
    std::shared_ptr<ScheduleLocations> m_locations;
};
