/*
 * Turns triggers into names, labels and command lines, and reads names and command lines back.
 * arguments() on one side and folderOf() and identicalOf() on the other share one format: the
 * schedulers store the words that the first makes and recover the folder and the choice for
 * identical files from them. Position carries the meaning: command, folder, mode, then further
 * options.
 */
#include "services/scheduling/schedule_trigger.h"

namespace ScheduleTriggers {

namespace {

const QString allowSystemFolderOption = QStringLiteral("--allow-system-folder");

} // namespace

QString name(ScheduleTrigger trigger)
{
    switch (trigger) {
    case ScheduleTrigger::hourly:
        return QStringLiteral("hourly");
    case ScheduleTrigger::daily:
        return QStringLiteral("daily");
    case ScheduleTrigger::weekly:
        return QStringLiteral("weekly");
    case ScheduleTrigger::atLogin:
        return QStringLiteral("at-login");
    case ScheduleTrigger::onChange:
        return QStringLiteral("on-change");
    }
    // The switch has no default, so a compiler can warn when a trigger is added without a name.
    // Reaching this line is undefined behaviour.
    Q_UNREACHABLE();
}

std::optional<ScheduleTrigger> fromName(const QString &text)
{
    // Goes by the array, so a new trigger must be listed in it to be recognised. The match is
    // exact: "Daily" gives none.
    for (const ScheduleTrigger trigger : values) {
        if (name(trigger) == text)
            return trigger;
    }
    return std::nullopt;
}

std::optional<ScheduleTrigger> fromFrequency(AutoSortFrequency frequency)
{
    switch (frequency) {
    case AutoSortFrequency::hourly:
        return ScheduleTrigger::hourly;
    case AutoSortFrequency::daily:
        return ScheduleTrigger::daily;
    case AutoSortFrequency::weekly:
        return ScheduleTrigger::weekly;
    case AutoSortFrequency::onLogin:
        return ScheduleTrigger::atLogin;
    case AutoSortFrequency::whenFilesArrive:
        return ScheduleTrigger::onChange;
    case AutoSortFrequency::disabled:
        break;
    }
    return std::nullopt;
}

QString displayName(ScheduleTrigger trigger)
{
    switch (trigger) {
    case ScheduleTrigger::hourly:
        return AutoSortFrequencies::displayName(AutoSortFrequency::hourly);
    case ScheduleTrigger::daily:
        return AutoSortFrequencies::displayName(AutoSortFrequency::daily);
    case ScheduleTrigger::weekly:
        return AutoSortFrequencies::displayName(AutoSortFrequency::weekly);
    case ScheduleTrigger::atLogin:
        return AutoSortFrequencies::displayName(AutoSortFrequency::onLogin);
    case ScheduleTrigger::onChange:
        return AutoSortFrequencies::displayName(AutoSortFrequency::whenFilesArrive);
    }
    Q_UNREACHABLE();
}

QStringList arguments(ScheduleTrigger trigger, const QString &folder, bool allowSystemFolder,
                      const QStringList &options)
{
    QStringList words = trigger == ScheduleTrigger::onChange
                            ? QStringList{QStringLiteral("watch"), folder, QStringLiteral("--until-idle")}
                            : QStringList{QStringLiteral("sort"), folder, QStringLiteral("--automatic")};
    if (allowSystemFolder)
        words.append(allowSystemFolderOption);
    // Further options have to start with "--", or folderOf will not recognise the stored command
    // and the schedule cannot be read back.
    return words + options;
}

std::optional<QString> folderOf(const QStringList &arguments)
{
    if (arguments.size() < 3)
        return std::nullopt;
    // sort /a --automatic --recursive gives /a, while sort /a --automatic /b gives none.
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1String("--")))
            return std::nullopt;
    }
    if ((arguments[0] == QStringLiteral("sort") && arguments[2] == QStringLiteral("--automatic")) ||
        (arguments[0] == QStringLiteral("watch") && arguments[2] == QStringLiteral("--until-idle")))
        return arguments[1];
    return std::nullopt;
}

std::optional<QString> identicalOption(IdenticalAction identical)
{
    if (identical == IdenticalAction::keepBoth)
        return std::nullopt;
    return QStringLiteral("--identical=") + IdenticalActions::name(identical);
}

IdenticalAction identicalOf(const QStringList &arguments)
{
    // Skipping the first three words keeps a folder that is named like the option from being taken
    // for it; a shorter list leaves nothing to look at.
    for (const QString &argument : arguments.mid(3)) {
        // The prefix has 12 characters, so --identical=trash leaves "trash". The first such option
        // decides, and an unknown name counts as keepBoth.
        if (argument.startsWith(QLatin1String("--identical=")))
            return IdenticalActions::fromName(argument.mid(12)).value_or(IdenticalAction::keepBoth);
    }
    return IdenticalAction::keepBoth;
}

} // namespace ScheduleTriggers
