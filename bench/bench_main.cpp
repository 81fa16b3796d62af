#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Ratio
{
    const char *what;
    const char *measured;
    const char *floor;
};

// Each of the program's paths against the same work done by bare Qt widgets.
const Ratio ratios[] = {
    {"create, show and first paint", "BM_FormCreateShowPaint", "BM_BareWindowCreateShowPaint"},
    {"pin toggle, key event to port write", "BM_FormPinToggle", "BM_BareCheckBoxToggle"},
    // Where the time goes: the same against stock widgets showing the same
    // texts in the same fonts, so the rest is the program's own share.
    {"create, show and first paint vs stock", "BM_FormCreateShowPaint", "BM_StockFormCreateShowPaint"},
    {"pin toggle vs stock box and label", "BM_FormPinToggle", "BM_StockFormPinToggle"},
    {"stock content vs bare: create and paint", "BM_StockFormCreateShowPaint", "BM_BareWindowCreateShowPaint"},
    {"stock content vs bare: toggle", "BM_StockFormPinToggle", "BM_BareCheckBoxToggle"},
};

// Whether a run ended in an error or was skipped. Google Benchmark 1.8
// replaced Run::error_occurred (Debian 12 has 1.7) with Run::skipped (Debian
// 13 has 1.9); the overload that compiles for the installed version is taken.
template <typename R>
auto runDidNotFinish(const R &run, int) -> decltype(bool(run.skipped))
{
    return bool(run.skipped);
}

template <typename R>
bool runDidNotFinish(const R &run, long)
{
    return run.error_occurred;
}

// Prints as usual and keeps the CPU time of each benchmark (the median when
// repeated) to print the ratios at the end. Everything runs on this one
// thread, so CPU time is the work done; unlike wall time it does not grow when
// other programs compete for the processor.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (runDidNotFinish(run, 0))
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || run.run_type == Run::RT_Iteration)
                m_cpuTime[run.run_name.function_name] = run.GetAdjustedCPUTime()
                        * multiplier(run.time_unit);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Ratio &ratio : ratios) {
            const auto measured = m_cpuTime.find(ratio.measured);
            const auto floor = m_cpuTime.find(ratio.floor);
            if (measured == m_cpuTime.end() || floor == m_cpuTime.end() || floor->second <= 0)
                continue;
            const double value = measured->second / floor->second;
            std::printf("CPU time ratio %-40s %s / %s = %.2fx\n", ratio.what, ratio.measured,
                        ratio.floor, value);
        }
        std::fflush(stdout);
    }

private:
    static double multiplier(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond: return 1e-9;
        case benchmark::kMicrosecond: return 1e-6;
        case benchmark::kMillisecond: return 1e-3;
        case benchmark::kSecond: return 1.0;
        }
        return 1.0;
    }

    std::map<std::string, double> m_cpuTime;
};

bool hasOption(int argc, char **argv, const char *prefix)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The same conditions as the program: no Qt scaling of its own. Without a
    // display named, the window paths run on the offscreen platform.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Repeated and interleaved by default: on a busy machine a single pass of
    // one benchmark after the other can land in a quiet or a noisy moment.
    std::vector<char *> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=7";
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!hasOption(argc, argv, "--benchmark_repetitions")) {
        args.push_back(repetitions);
        if (!hasOption(argc, argv, "--benchmark_report_aggregates_only"))
            args.push_back(aggregatesOnly);
        if (!hasOption(argc, argv, "--benchmark_enable_random_interleaving"))
            args.push_back(interleave);
    }
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;

    QApplication app(count, args.data());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
