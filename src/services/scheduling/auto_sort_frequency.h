#pragma once

#include <QString>
#include <array>

// How often the chosen folder is sorted without the user's command. The declared order is the
// order of the options list and the position of each value.
enum class AutoSortFrequency
{
    disabled,
    hourly,
    daily,
    weekly,
    onLogin
};

// AutoSortFrequencies::values      every value, in declared order
// AutoSortFrequencies::position    0 to 4, the declared order
// AutoSortFrequencies::name        the stored text: "disabled", "hourly", "daily", "weekly", "onLogin"
// AutoSortFrequencies::displayName the label: "Disabled", "Every Hour", "Daily", "Once a Week",
//                                  "On Every Login"
// AutoSortFrequencies::toString    for diagnostics: "AutoSortFrequency.weekly"
// AutoSortFrequencies::fromString  the value whose name is exactly the text, disabled for any other
namespace AutoSortFrequencies {

inline constexpr std::array<AutoSortFrequency, 5> values{
    AutoSortFrequency::disabled, AutoSortFrequency::hourly, AutoSortFrequency::daily,
    AutoSortFrequency::weekly, AutoSortFrequency::onLogin};

constexpr int position(AutoSortFrequency frequency)
{
    return static_cast<int>(frequency);
}
QString name(AutoSortFrequency frequency);
QString displayName(AutoSortFrequency frequency);
QString toString(AutoSortFrequency frequency);
AutoSortFrequency fromString(const QString &text);

} // namespace AutoSortFrequencies
