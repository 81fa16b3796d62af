#include "PortLookup.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int HolderCount = 2000;

// 2,000 processes of this user that hold one file open, as a port node held
// by many programs is: children of this process that wait for a signal and
// die with it.
class HolderGroup
{
public:
    HolderGroup()
    {
        char pattern[] = "/tmp/bench_holder_scan.XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            return;
        m_path = pattern;
        for (int i = 0; i < HolderCount; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                pause();
                _exit(0);
            }
            if (child < 0)
                break;
            m_children.push_back(child);
        }
        ::close(fd);
    }
    ~HolderGroup()
    {
        for (pid_t child : m_children)
            kill(child, SIGKILL);
        for (pid_t child : m_children)
            waitpid(child, nullptr, 0);
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    HolderGroup(const HolderGroup &) = delete;
    HolderGroup &operator=(const HolderGroup &) = delete;

    bool ready() const { return m_children.size() == std::size_t(HolderCount); }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    std::vector<pid_t> m_children;
};

// The search for the holders of a held port and the list the user is told,
// over the real /proc with the 2,000 holders and whatever else runs: with the
// program's budget (budget:1), and with none (budget:0), as before the budget
// existed. Counters: the holders found, whether the search saw every process,
// and the length of the list.
void BM_HolderScan(benchmark::State &state)
{
    const HolderGroup group;
    if (!group.ready()) {
        state.SkipWithError("could not start the holding processes");
        return;
    }
    PortLookup::ScanBudget budget;
    if (state.range(0) == 0)
        budget.time = std::chrono::hours(1);
    PortLookup::Holders found;
    std::string list;
    for (auto _ : state) {
        found = PortLookup::holders("/proc", group.path(), PortLookup::ownPid("/proc"), budget);
        list = PortLookup::holderList(found);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["holders"] = double(found.count);
    state.counters["complete"] = found.complete ? 1 : 0;
    state.counters["list_chars"] = double(list.size());
}

} // namespace

// Each iteration takes a large part of a second: one iteration, three repetitions.
BENCHMARK(BM_HolderScan)
    ->ArgName("budget")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
