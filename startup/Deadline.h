#pragma once

#include <cerrno>
#include <chrono>

#include <poll.h>

// Start-up's connections (the compositor, the session bus) share one rule:
// no answer before the deadline is the same as no answer at all.
namespace Deadline {

using Clock = std::chrono::steady_clock;

// Waits for the events on fd until the deadline; false when it passes first
// or poll fails.
inline bool await(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace Deadline
