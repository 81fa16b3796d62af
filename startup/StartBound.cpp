#include "StartBound.h"

#include "OneLine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The lines are written before their stage is published and never after:
// the watch reads them without a lock.
constexpr std::size_t MaxStages = 8;
std::array<std::string, MaxStages> lines;
std::atomic<std::size_t> stage{0};
std::atomic<Clock::rep> deadline{0};
std::atomic<bool> finished{false};

[[noreturn]] void endStart(const std::string &line)
{
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    ::_exit(EXIT_FAILURE);
}

// A stage may bring its deadline closer: the watch looks again this often.
constexpr std::chrono::milliseconds lookAgain{50};

void watch()
{
    for (;;) {
        const Clock::time_point until{Clock::duration(deadline.load())};
        std::this_thread::sleep_until(std::min(until, Clock::now() + lookAgain));
        if (finished.load())
            return;
        if (Clock::now() >= Clock::time_point{Clock::duration(deadline.load())})
            endStart(lines[stage.load()]);
    }
}

} // namespace

namespace StartUp {

void boundWholeStart()
{
    lines[0] = "Project2: cannot open a window: the start-up checks did not end in time\n";
    deadline.store((Clock::now() + checksTime).time_since_epoch().count());
    std::thread(watch).detach();
}

void enterStage(const std::string &line, std::chrono::milliseconds time)
{
    const std::size_t next = stage.load() + 1;
    if (next >= MaxStages)
        return;
    lines[next] = "Project2: " + printable(line) + "\n";
    // The later deadline first: a watch that wakes between the two finds
    // the old stage's time not passed.
    deadline.store((Clock::now() + time).time_since_epoch().count());
    stage.store(next);
}

void startFinished()
{
    finished.store(true);
}

} // namespace StartUp
