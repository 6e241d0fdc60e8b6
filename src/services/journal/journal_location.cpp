#include "services/journal/journal_location.h"

#include <QStandardPaths>

QString JournalLocation::defaultPath()
{
    // The data folder of organisation and application "Tidora", whatever the running program's own
    // name: the window, the command line and their tests all find one journal.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Tidora/journal.sqlite");
}
