// The factor on the library's internal waits (queue timeouts, script sleeps, the search
// wait, hot-plug delays), set through the registry.
#pragma once

#include <chrono>

namespace daisim {

double timeScale();
void setTimeScale(double scale);

template <class Rep, class Period>
std::chrono::nanoseconds scaled(std::chrono::duration<Rep, Period> wait)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count()) * timeScale()));
}

} // namespace daisim
