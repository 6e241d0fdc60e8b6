#pragma once

#include "services/scheduling/schedule_trigger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The launchd agent that sorts one folder unattended: a property list that runs
// `tidora sort FOLDER --automatic` every period (StartInterval) or at login (RunAtLoad), and
// `tidora watch FOLDER --until-idle` when the folder changes (WatchPaths, started at most once per
// quiet period; the watch itself sees the changes that come while it runs).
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
    // Why the folder cannot be written into a property list, if it cannot.
    static std::optional<QString> problem(const QString &folder);
    // The property list; problem() must have found nothing.
    static QByteArray build(const QString &program, const QString &folder, ScheduleTrigger trigger,
                            IdenticalAction identical = IdenticalAction::keepBoth);
    // An agent's property list read back; none for anything Tidora does not write.
    static std::optional<Agent> read(const QByteArray &plist);
};
