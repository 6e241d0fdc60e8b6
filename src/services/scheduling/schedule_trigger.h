#pragma once

#include "models/identical_action.h"
#include "services/scheduling/auto_sort_frequency.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// When the system's scheduler starts an unattended sort of a folder.
enum class ScheduleTrigger
{
    hourly,
    daily,
    weekly,
    atLogin,
    onChange // a while after files arrive or leave, once a burst of them has settled
};

// ScheduleTriggers::name         the command line's option without its dashes, also written in
//                                JSON: "hourly", "daily", "weekly", "at-login", "on-change"
// ScheduleTriggers::fromName     the trigger of that name, none for any other text
// ScheduleTriggers::fromFrequency the trigger the window's frequency stands for, none for disabled
// ScheduleTriggers::displayName  the label the window shows
// ScheduleTriggers::arguments    what a scheduled run passes the program: `watch FOLDER --until-idle`
//                                for onChange, which settles and sorts what arrives until the folder
//                                is quiet, and `sort FOLDER --automatic` for the others; followed by
//                                `--allow-system-folder` for a folder of the system let through
// ScheduleTriggers::folderOf     the folder of arguments of either form, none for any others
namespace ScheduleTriggers {

inline constexpr std::array<ScheduleTrigger, 5> values{ScheduleTrigger::hourly, ScheduleTrigger::daily,
                                                       ScheduleTrigger::weekly, ScheduleTrigger::atLogin,
                                                       ScheduleTrigger::onChange};

QString name(ScheduleTrigger trigger);
std::optional<ScheduleTrigger> fromName(const QString &text);
std::optional<ScheduleTrigger> fromFrequency(AutoSortFrequency frequency);
QString displayName(ScheduleTrigger trigger);
// `options` ("--recursive", "--exclude=GLOB", ...) follow the command's own words.
QStringList arguments(ScheduleTrigger trigger, const QString &folder, bool allowSystemFolder = false,
                      const QStringList &options = {});
std::optional<QString> folderOf(const QStringList &arguments);
// The option that gives a run the choice for identical files, "--identical=trash"; none for keeping
// both, so that the schedules written before the choice read the same.
std::optional<QString> identicalOption(IdenticalAction identical);
// The choice that arguments of either form give for identical files.
IdenticalAction identicalOf(const QStringList &arguments);

} // namespace ScheduleTriggers
