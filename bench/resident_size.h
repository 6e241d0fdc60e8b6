#pragma once

// The largest resident size this process has had so far, in bytes (VmHWM).
class ResidentSize
{
public:
    static long long peakBytes();
};
