#pragma once

#include "services/scheduling/schedule_trigger.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The systemd user units that sort one folder unattended: a service that runs
// `tidora sort FOLDER --automatic`, started by a timer for a period or by the user's login; or one
// that runs `tidora watch FOLDER --until-idle`, started by a path unit through a short timer, which
// settles a burst of changes into a run, sees those that come while it runs, and ends when quiet.
class SystemdUnitFiles
{
public:
    struct File
    {
        QString name; // the unit's file name
        QByteArray text;
    };

    // Seconds from a change to the watch's start; the watch waits for the changes to settle itself.
    static constexpr int quietSeconds = 1;

    // The units' name without suffix, from the folder's path as `systemd-escape --path` writes it;
    // shortened with a digest of the path where a unit name would pass systemd's limit.
    static QString baseName(const QString &folder);
    // The unit that enabling starts: the timer, the service or the path unit.
    static QString mainUnit(const QString &folder, ScheduleTrigger trigger);
    // Why the folder cannot be scheduled this way, if it cannot.
    static std::optional<QString> problem(const QString &folder, ScheduleTrigger trigger);
    // The files to write; problem() must have found nothing. `allowSystemFolder`: the runs sort a
    // folder of the system all the same;
    // `options` follow the runs' own words.
    static QList<File> build(const QString &program, const QString &folder, ScheduleTrigger trigger,
                             bool allowSystemFolder = false, const QStringList &options = {});

    // One word of an ExecStart= line, quoted so that systemd passes exactly the word to the program.
    static QString execWord(QStringView word);
    // The program and arguments of a service's ExecStart= line, read back as systemd reads them.
    static std::optional<QStringList> command(const QByteArray &serviceText);
    // The value of a key in a unit's text, as written.
    static std::optional<QByteArray> value(const QByteArray &unitText, QByteArrayView key);
};
