/*
 * Looks for the VmHWM line in /proc/self/status and turns its kilobytes into bytes, or gives -1
 * when there is no such line.
 */
#include "resident_size.h"

#include <fstream>
#include <sstream>
#include <string>

long long ResidentSize::peakBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long long kilobytes = -1;
            fields >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return -1;
}
