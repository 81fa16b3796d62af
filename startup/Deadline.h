#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>

// Start-up's waits (the displays, the buses, the whole start) share one
// rule: no answer within the time is the same as no answer at all, and the
// time is counted only while the process runs.
namespace Deadline {

using Clock = std::chrono::steady_clock;

// A wait looks at its time at least this often. A stretch between two looks
// longer than MostPerLook is time the process did not run (stopped by
// SIGSTOP or Ctrl+Z, or starved of the processor): it counts as MostPerLook,
// and no peer is blamed for it.
constexpr std::chrono::milliseconds Slice{50};
constexpr std::chrono::milliseconds MostPerLook{2 * Slice};

class Budget
{
public:
    explicit Budget(std::chrono::milliseconds time) : m_time(time), m_last(Clock::now()) {}

    // Whether the time is spent, counted up to now.
    bool passed()
    {
        const Clock::time_point now = Clock::now();
        m_spent += std::min<Clock::duration>(now - m_last, MostPerLook);
        m_last = now;
        return m_spent >= m_time;
    }

    // How long the next wait may take: what is left, at most a slice.
    std::chrono::milliseconds nextWait() const
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_time - m_spent);
        return std::clamp(left, std::chrono::milliseconds(0), Slice);
    }

private:
    Clock::duration m_time;
    Clock::duration m_spent{};
    Clock::time_point m_last;
};

// Waits for the events on fd until the budget is spent; false when it is
// spent first or poll fails.
inline bool await(int fd, short events, Budget &budget)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(budget.nextWait().count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        if (budget.passed())
            return false;
    }
}

} // namespace Deadline
