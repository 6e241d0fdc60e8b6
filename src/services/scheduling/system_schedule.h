#pragma once

#include "models/identical_action.h"
#include "services/scheduling/schedule_trigger.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// One folder's unattended sorting as the system's scheduler holds it.
struct FolderSchedule
{
    enum class State
    {
        waiting,  // enabled: the scheduler starts it when it is due
        disabled, // the files are there, but the scheduler does not start it
        unknown   // no scheduler answered
    };

    QString folder;
    ScheduleTrigger trigger = ScheduleTrigger::daily;
    IdenticalAction identical = IdenticalAction::keepBoth; // what its runs do with identical files
    State state = State::unknown;
    std::optional<QDateTime> nextRun; // where the scheduler knows it
};

// What installing or removing a schedule came to.
struct ScheduleChange
{
    enum class Outcome
    {
        done,
        filesOnly, // the files are written or removed, but no scheduler answered: the message says how
                   // to finish by hand
        failed     // nothing changed, or not all of it: the message says why
    };

    Outcome outcome = Outcome::failed;
    QString message;
};

// Sorting folders with the window closed: runs of `tidora sort FOLDER --automatic` started by the
// scheduler the system already runs. A folder has at most one schedule; installing another
// replaces it. Folders are taken as absolute paths, cleaned; they need not exist to be removed.
class SystemSchedule
{
public:
    virtual ~SystemSchedule() = default;

    // A folder of the system is refused unless `allowSystemFolder`, which its runs then carry;
    // `options` go on the runs' command line after their own ("--recursive", "--exclude=GLOB", ...).
    virtual QCoro::Task<ScheduleChange> install(QString folder, ScheduleTrigger trigger,
                                                bool allowSystemFolder = false, QStringList options = {}) = 0;
    virtual QCoro::Task<ScheduleChange> remove(QString folder) = 0;
    // Every folder's schedule, by folder, with what the scheduler says of it.
    virtual QCoro::Task<QList<FolderSchedule>> list() = 0;
    // The folder's schedule with what the scheduler says of it, if it has one.
    virtual QCoro::Task<std::optional<FolderSchedule>> find(QString folder) = 0;
    // Whether the folder has a schedule, from the files alone: quick, and asks no scheduler.
    virtual bool isScheduled(const QString &folder) const = 0;

    // The scheduler of this system: systemd's user manager on Linux, launchd on macOS; none
    // elsewhere.
    static std::shared_ptr<SystemSchedule> forThisSystem();
    // The absolute, cleaned form in which schedules name their folder.
    static QString normalizedFolder(const QString &folder);
};
