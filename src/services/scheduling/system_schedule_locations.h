#pragma once

#include "services/scheduling/schedule_locations.h"

// The locations the user's scheduler reads, and this running program as the one to start.
class SystemScheduleLocations : public ScheduleLocations
{
public:
    QString systemdUserUnits() const override;
    QString launchAgents() const override;
    QString program() const override;
};
