/*
 * Answers each question from the environment at the time of the call and creates no folder.
 */
#include "services/scheduling/system_schedule_locations.h"

#include <QCoreApplication>
#include <QDir>

QString SystemScheduleLocations::systemdUserUnits() const
{
    // As systemd reads it: a relative XDG_CONFIG_HOME counts as unset.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as an empty string, which is not absolute either, so one test covers
    // both cases.
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/systemd/user"));
}

QString SystemScheduleLocations::launchAgents() const
{
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents");
}

QString SystemScheduleLocations::program() const
{
    return QCoreApplication::applicationFilePath();
}
