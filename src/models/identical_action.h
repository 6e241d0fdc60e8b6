#pragma once

#include <QString>
#include <array>
#include <optional>

// What a sort does with a file that is byte for byte the one already at its destination, or a
// copy of another file of the folder under a numbered name.
enum class IdenticalAction : quint8
{
    keepBoth, // moved under a numbered name, as any file whose name is taken
    skip,     // left where it is
    trash,    // put in the desktop's Trash
};

// IdenticalActions::values    every value, in declared order: the options list's order
// IdenticalActions::name      the command line's word: "keep-both", "skip", "trash"
// IdenticalActions::label     the options list's text
// IdenticalActions::fromName  the value whose word is exactly the text
namespace IdenticalActions {

inline constexpr std::array<IdenticalAction, 3> values{IdenticalAction::keepBoth, IdenticalAction::skip,
                                                       IdenticalAction::trash};

QString name(IdenticalAction action);
QString label(IdenticalAction action);
std::optional<IdenticalAction> fromName(const QString &text);

} // namespace IdenticalActions
