#include "services/scheduling/schedule_trigger.h"

#include <utility>

namespace ScheduleTriggers {

namespace {

const QString allowSystemFolderOption = QStringLiteral("--allow-system-folder");
const QString identicalOption = QStringLiteral("--identical");

// The three words of a run's arguments without the options that may follow them, and what they do
// with identical files; none for arguments of another form.
std::optional<std::pair<QStringList, IdenticalAction>> parsed(QStringList arguments)
{
    IdenticalAction identical = IdenticalAction::keepBoth;
    if (arguments.size() >= 5 && arguments[arguments.size() - 2] == identicalOption) {
        const std::optional<IdenticalAction> action = IdenticalActions::fromName(arguments.last());
        if (!action)
            return std::nullopt;
        identical = *action;
        arguments.resize(arguments.size() - 2);
    }
    if (arguments.size() == 4 && arguments[3] == allowSystemFolderOption)
        arguments.resize(3);
    if (arguments.size() != 3)
        return std::nullopt;
    return std::make_pair(arguments, identical);
}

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
    Q_UNREACHABLE();
}

std::optional<ScheduleTrigger> fromName(const QString &text)
{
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
                      IdenticalAction identical)
{
    QStringList words = trigger == ScheduleTrigger::onChange
                            ? QStringList{QStringLiteral("watch"), folder, QStringLiteral("--until-idle")}
                            : QStringList{QStringLiteral("sort"), folder, QStringLiteral("--automatic")};
    if (allowSystemFolder)
        words.append(allowSystemFolderOption);
    // Left out when both are kept, so that the schedules written before the choice read the same.
    if (identical != IdenticalAction::keepBoth)
        words << identicalOption << IdenticalActions::name(identical);
    return words;
}

std::optional<QString> folderOf(const QStringList &arguments)
{
    const auto words = parsed(arguments);
    if (!words)
        return std::nullopt;
    const QStringList &base = words->first;
    if ((base[0] == QStringLiteral("sort") && base[2] == QStringLiteral("--automatic")) ||
        (base[0] == QStringLiteral("watch") && base[2] == QStringLiteral("--until-idle")))
        return base[1];
    return std::nullopt;
}

IdenticalAction identicalOf(const QStringList &arguments)
{
    const auto words = parsed(arguments);
    return words ? words->second : IdenticalAction::keepBoth;
}

} // namespace ScheduleTriggers
