#pragma once

#include <cerrno>

// Calls `call` again for as long as a signal interrupts it.
template <typename Call> auto retrying(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}
