/*
 * Turns each frequency into its stored name, its translated label and its diagnostic text, and a
 * stored name back into the frequency. Reading back compares against the same function that writes
 * the names, so the two can't drift apart.
 */
#include "services/scheduling/auto_sort_frequency.h"

#include <QCoreApplication>

namespace AutoSortFrequencies {

QString name(AutoSortFrequency frequency)
{
    // Without a default case, compilers can warn when a new frequency is not handled here.
    switch (frequency) {
    case AutoSortFrequency::disabled:
        return QStringLiteral("disabled");
    case AutoSortFrequency::hourly:
        return QStringLiteral("hourly");
    case AutoSortFrequency::daily:
        return QStringLiteral("daily");
    case AutoSortFrequency::weekly:
        return QStringLiteral("weekly");
    case AutoSortFrequency::onLogin:
        return QStringLiteral("onLogin");
    case AutoSortFrequency::whenFilesArrive:
        return QStringLiteral("whenFilesArrive");
    }
    // Reached only by a value outside the enumeration, which is undefined behaviour.
    Q_UNREACHABLE();
}

QString displayName(AutoSortFrequency frequency)
{
    switch (frequency) {
    case AutoSortFrequency::disabled:
        // Free functions have no tr() of their own, so the translation context is given by hand.
        return QCoreApplication::translate("AutoSortFrequency", "Disabled");
    case AutoSortFrequency::hourly:
        return QCoreApplication::translate("AutoSortFrequency", "Every Hour");
    case AutoSortFrequency::daily:
        return QCoreApplication::translate("AutoSortFrequency", "Daily");
    case AutoSortFrequency::weekly:
        return QCoreApplication::translate("AutoSortFrequency", "Once a Week");
    case AutoSortFrequency::onLogin:
        return QCoreApplication::translate("AutoSortFrequency", "On Every Login");
    case AutoSortFrequency::whenFilesArrive:
        return QCoreApplication::translate("AutoSortFrequency", "When files arrive");
    }
    Q_UNREACHABLE();
}

QString toString(AutoSortFrequency frequency)
{
    return QStringLiteral("AutoSortFrequency.") + name(frequency);
}

AutoSortFrequency fromString(const QString &text)
{
    // The comparison is exact: "weekly" is found, while "Weekly" or an empty text ends as
    // disabled.
    for (const AutoSortFrequency frequency : values) {
        if (name(frequency) == text)
            return frequency;
    }
    return AutoSortFrequency::disabled;
}

} // namespace AutoSortFrequencies
