#include "FakeSystem.h"
#include "DataPortController.h"
#include "PpdevPort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

namespace {

using Clock = std::chrono::steady_clock;

// A proc folder that lists parport0 at 0x378 and an empty device folder.
struct PortTree
{
    PortTree()
    {
        char pattern[] = "/tmp/bench_port_stall.XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root / "proc" / "parport0");
        std::filesystem::create_directories(root / "dev");
        std::ofstream(root / "proc" / "parport0" / "base-addr") << "888\t1912\n";
    }
    ~PortTree() { std::filesystem::remove_all(root); }

    std::filesystem::path root;
};

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Five enabled changes while another program holds the port, then one after
// it has let go, on a port object with the program's claim bounds. The held
// claim is a call that blocks until a signal ends it, as PPCLAIM does (a read
// from a pipe that nobody writes); the port's own claim loop and thread alarm
// bound it. The iteration time is the longest stall of one change after the
// first; the counters give the first change, the five together and the change
// after the release.
void BM_HeldPortChangeStall(benchmark::State &state)
{
    constexpr int HeldChanges = 5;
    PortTree tree;
    FakeSystem fake;

    for (auto _ : state) {
        fake.held = true;
        std::ostringstream diagnostics;
        PpdevPort::Options options;
        options.procDir = (tree.root / "proc").string();
        options.devDir = (tree.root / "dev").string();
        options.diagnostics = &diagnostics;
        options.system = fake.system();
        PpdevPort port(FirstParallelPortAddress, options);

        double first = 0;
        double longestLater = 0;
        double total = 0;
        for (int change = 0; change < HeldChanges; ++change) {
            const Clock::time_point start = Clock::now();
            port.Out32(0x378, static_cast<std::uint8_t>(change));
            const double stall = millisecondsSince(start);
            total += stall;
            if (change == 0)
                first = stall;
            else
                longestLater = std::max(longestLater, stall);
        }

        fake.held = false;
        const Clock::time_point start = Clock::now();
        port.Out32(0x378, 0xff);
        const double released = millisecondsSince(start);

        state.SetIterationTime(longestLater / 1000.0);
        state.counters["first_ms"] = first;
        state.counters["later_max_ms"] = longestLater;
        state.counters["five_changes_ms"] = total;
        state.counters["released_ms"] = released;
    }
    if (fake.written.size() != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("only the change after the release should reach the port");
}

} // namespace

// Each iteration takes seconds: one iteration, three repetitions.
BENCHMARK(BM_HeldPortChangeStall)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
