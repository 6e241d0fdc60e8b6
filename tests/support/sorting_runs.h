#pragma once

#include <QString>

class SortingProvider;

// Drives a SortingProvider the way the screen does and waits for each step, for tests that need a
// whole scan or sort run before they look at the folder.
class SortingRuns
{
public:
    // Chooses the folder and waits for the scan it starts; false when it did not end in time.
    static bool chooseFolder(SortingProvider &provider, const QString &folder);
    // A real run of the current plan, waited for a minute at most; a run that throws or does not end
    // by then fails the test.
    static void sortForReal(SortingProvider &provider);
    // Both of the above.
    static bool scanAndSort(SortingProvider &provider, const QString &folder);
};
