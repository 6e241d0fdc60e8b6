/*
 * Turns an action into its command line word or its translated label, and a word back into its
 * action. fromName() asks name() for each listed value, so the words are spelled in one place.
 */
#include "models/identical_action.h"

#include <QCoreApplication>

namespace IdenticalActions {

QString name(IdenticalAction action)
{
    switch (action) {
    case IdenticalAction::keepBoth:
        // Leaves the switch for the last return, which also answers a value outside the enum.
        break;
    case IdenticalAction::skip:
        return QStringLiteral("skip");
    case IdenticalAction::trash:
        return QStringLiteral("trash");
    }
    return QStringLiteral("keep-both");
}

QString label(IdenticalAction action)
{
    switch (action) {
    case IdenticalAction::keepBoth:
        break;
    case IdenticalAction::skip:
        return QCoreApplication::translate("IdenticalActions", "Leave in place");
    case IdenticalAction::trash:
        return QCoreApplication::translate("IdenticalActions", "Move to the Trash");
    }
    return QCoreApplication::translate("IdenticalActions", "Keep both");
}

std::optional<IdenticalAction> fromName(const QString &text)
{
    for (const IdenticalAction action : values) {
        // The comparison is case-sensitive: "Skip" finds nothing.
        if (name(action) == text)
            return action;
    }
    return std::nullopt;
}

} // namespace IdenticalActions
