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
    onLogin,
    whenFilesArrive // a moment after files arrive in the folder
};

// AutoSortFrequencies::values      every value, in declared order
// AutoSortFrequencies::position    0 to 5, the declared order
// AutoSortFrequencies::name        the stored text: "disabled", "hourly", "daily", "weekly", "onLogin",
//                                  "whenFilesArrive" (which a build without it reads as disabled)
// AutoSortFrequencies::displayName the label: "Disabled", "Every Hour", "Daily", "Once a Week",
//                                  "On Every Login", "When files arrive"
// AutoSortFrequencies::toString    for diagnostics: "AutoSortFrequency.weekly"
// AutoSortFrequencies::fromString  the value whose name is exactly the text, disabled for any other
namespace AutoSortFrequencies {

inline constexpr std::array<AutoSortFrequency, 6> values{
    AutoSortFrequency::disabled, AutoSortFrequency::hourly,  AutoSortFrequency::daily,
    AutoSortFrequency::weekly,   AutoSortFrequency::onLogin, AutoSortFrequency::whenFilesArrive};

constexpr int position(AutoSortFrequency frequency)
{
    return static_cast<int>(frequency);
}
QString name(AutoSortFrequency frequency);
QString displayName(AutoSortFrequency frequency);
QString toString(AutoSortFrequency frequency);
AutoSortFrequency fromString(const QString &text);

} // namespace AutoSortFrequencies
