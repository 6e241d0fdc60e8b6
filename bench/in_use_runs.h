#pragma once

#include <QString>

// A sort of a whole folder by the core's sort job alone, once with the check for files in use that
// every real run makes and once without any, so that the check's own cost shows.
class InUseRuns
{
public:
    // Plans the folder untimed, then times the moves; ends the benchmark unless every file moved.
    static double sortMilliseconds(const QString &folder, bool checked);
};
