/*
 * Translates a trigger between its forms: the fixed text used outside the program, the frequency
 * chosen in the window and the translated label. The switches have no default case, so a compiler
 * can warn when a new trigger is not handled.
 */
#include "services/scheduling/schedule_trigger.h"

#include <QCoreApplication>

namespace ScheduleTriggers {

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
    // Compares with what name() returns, so both directions stay in step. The match is exact:
    // "Daily" gives none. A trigger left out of values would never be found.
    for (const ScheduleTrigger trigger : values) {
        if (name(trigger) == text)
            return trigger;
    }
    return std::nullopt;
}

// No frequency leads to onChange, so that trigger cannot come from here.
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
    case AutoSortFrequency::disabled:
        break;
    }
    return std::nullopt;
}

// Shares the labels of the frequencies, so both read the same in the window; only onChange needs a
// text of its own.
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
        return QCoreApplication::translate("ScheduleTrigger", "When Files Arrive");
    }
    Q_UNREACHABLE();
}

} // namespace ScheduleTriggers
