#pragma once

// What the program tells the shell when it ends with a command.
enum ExitStatus : int
{
    exitSuccess = 0,    // everything planned was done
    exitSomeFailed = 1, // some files failed; the others were done
    exitError = 2,      // the command could not start, or stopped with an error
    exitUsage = 64,     // the command line was wrong (EX_USAGE)
};
