#pragma once

#include "services/scheduling/schedule_trigger.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

class QCommandLineParser;
class SystemSchedule;

// `tidora schedule FOLDER --hourly|--daily|--weekly|--at-login|--on-change [--identical ACTION]`,
// `tidora unschedule
// FOLDER` and `tidora schedules [--json]`: a folder's unattended sorting on the system's scheduler.
class ScheduleCommand
{
    Q_DECLARE_TR_FUNCTIONS(ScheduleCommand)

public:
    // Whether the command is one of these.
    static bool handles(const QString &command);
    // Parses the command's own options and runs it; gives the exit status. The system's schedule is
    // the real one when none is given.
    static int run(const QString &command, const QStringList &arguments,
                   std::shared_ptr<SystemSchedule> schedule = nullptr);

private:
    static void describe(QCommandLineParser &parser, const QString &command,
                         QList<QPair<QCommandLineOption, ScheduleTrigger>> &triggers);
    // The one trigger the options name, or why they do not name one.
    static std::variant<ScheduleTrigger, QString>
    chosenTrigger(const QCommandLineParser &parser,
                  const QList<QPair<QCommandLineOption, ScheduleTrigger>> &triggers,
                  const QCommandLineOption &every);
};
