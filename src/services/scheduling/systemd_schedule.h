#pragma once

#include "services/scheduling/schedule_locations.h"
#include "services/scheduling/scheduler_commands.h"
#include "services/scheduling/system_schedule.h"

// Schedules as systemd user units in the user's unit folder, loaded and started through
// `systemctl --user`. Where no user manager answers, the files are still written or removed and
// the change says how to finish it.
class SystemdSchedule : public SystemSchedule
{
public:
    explicit SystemdSchedule(std::shared_ptr<SchedulerCommands> commands = nullptr,
                             std::shared_ptr<ScheduleLocations> locations = nullptr);

    QCoro::Task<ScheduleChange> install(QString folder, ScheduleTrigger trigger,
                                        bool allowSystemFolder = false, QStringList options = {}) override;
    QCoro::Task<ScheduleChange> remove(QString folder) override;
    QCoro::Task<QList<FolderSchedule>> list() override;
    QCoro::Task<std::optional<FolderSchedule>> find(QString folder) override;
    bool isScheduled(const QString &folder) const override;

private:
    // The coroutines hold these themselves, so that none touches the schedule after its first wait.
    std::shared_ptr<SchedulerCommands> m_commands;
    std::shared_ptr<ScheduleLocations> m_locations;
};
