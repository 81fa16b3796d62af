#include "StartBound.h"

#include "Deadline.h"
#include "OneLine.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace {

// A stage's line and time are written before the stage is published and
// never after: the watch reads them without a lock.
constexpr std::size_t MaxStages = 8;
std::array<std::string, MaxStages> lines;
std::array<std::chrono::milliseconds, MaxStages> times;
std::atomic<std::size_t> stage{0};
std::atomic<bool> finished{false};

// The watch counts a stage's time as Deadline::Budget does: a process that
// was stopped or starved is not told that a peer does not answer.
void watch()
{
    std::size_t watched = 0;
    Deadline::Budget budget(times[0]);
    for (;;) {
        std::this_thread::sleep_for(Deadline::Slice);
        if (finished.load())
            return;
        const std::size_t current = stage.load();
        if (current != watched) {
            watched = current;
            budget = Deadline::Budget(times[current]);
        } else if (budget.passed()) {
            StartUp::writeToStandardError(lines[watched]);
            ::_exit(EXIT_FAILURE);
        }
    }
}

} // namespace

namespace StartUp {

void boundWholeStart()
{
    lines[0] = programLine("cannot open a window: the start-up checks did not end in time");
    times[0] = checksTime;
    std::thread(watch).detach();
}

void enterStage(const std::string &line, std::chrono::milliseconds time)
{
    const std::size_t next = stage.load() + 1;
    if (next >= MaxStages)
        return;
    lines[next] = programLine(line);
    times[next] = time;
    stage.store(next);
}

void startFinished()
{
    finished.store(true);
}

} // namespace StartUp
