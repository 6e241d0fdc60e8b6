#pragma once

#include <QtGlobal>

// What started a sort run. The values are stored in the journal: new ones go at the end.
enum class RunOrigin : quint8
{
    windowButton,    // the "Sort" button of the window
    windowAutomatic, // the automatic sorting of a running window
    commandLine,     // a command typed by the user
    unattended,      // a scheduled run without a window
};
