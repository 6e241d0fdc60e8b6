#pragma once

#include "services/scheduling/schedule_trigger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The launchd agent that sorts one folder unattended: a property list that runs
// `tidora sort FOLDER --automatic` every period (StartInterval) or at login (RunAtLoad), and
// `tidora watch FOLDER --until-idle` when the folder changes (WatchPaths, started at most once per
// quiet period; the watch itself sees the changes that come while it runs). FOLDER is the path, or
// its file URL where XML cannot carry the path.
class LaunchdAgent
{
public:
    struct Agent
    {
        QString label;
        QStringList arguments; // ProgramArguments: the program, then its arguments
        ScheduleTrigger trigger = ScheduleTrigger::daily;
    };

    static constexpr int quietSeconds = 10;

    // The agent's label, from the folder's path; its file is the label followed by ".plist".
    static QString label(const QString &folder);
    // Why the folder cannot be given to launchd for the trigger, if it cannot. A path that XML
    // cannot carry (bytes that are not UTF-8, control characters) is named to the run as a file URL,
    // which the command line takes byte for byte; only a watched path must be the path itself.
    static std::optional<QString> problem(const QString &folder, ScheduleTrigger trigger);
    // The property list; problem() must have found nothing.
    // `allowSystemFolder`: the runs sort a folder of the system all the same; `options`
    // follow the run's own words.
    static QByteArray build(const QString &program, const QString &folder, ScheduleTrigger trigger,
                            bool allowSystemFolder = false, const QStringList &options = {});
    // An agent's property list read back; none for anything Tidora does not write.
    static std::optional<Agent> read(const QByteArray &plist);
};
