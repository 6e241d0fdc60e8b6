#pragma once

#include <QString>

// Where the system's scheduler looks for the schedules of this user, and the program a schedule
// starts.
class ScheduleLocations
{
public:
    virtual ~ScheduleLocations() = default;
    // The folder of the user's own systemd units: $XDG_CONFIG_HOME/systemd/user.
    virtual QString systemdUserUnits() const = 0;
    // The folder of the user's launchd agents: ~/Library/LaunchAgents.
    virtual QString launchAgents() const = 0;
    // The absolute path of the Tidora program that a schedule runs.
    virtual QString program() const = 0;
};
