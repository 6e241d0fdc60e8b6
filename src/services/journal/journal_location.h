#pragma once

#include <QString>

// Where the journal is kept: the user's data folder for Tidora (~/.local/share/Tidora on Linux,
// ~/Library/Application Support/Tidora on macOS).
class JournalLocation
{
public:
    static QString defaultPath();
};
