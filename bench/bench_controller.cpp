#include "CountingPort.h"
#include "DataPortController.h"
#include "TextView.h"

#include <benchmark/benchmark.h>

namespace {

// One pin step of the controller alone: set a level, compose the byte, show it
// and (when enabled) write it. Walks all eight bits on and off so every byte
// width from "0" to "255" is formatted.
void BM_ControllerPinStep(benchmark::State &state)
{
    TextView view;
    view.enabled = state.range(0) != 0;
    CountingPort port;
    DataPortController controller(view, port);
    controller.initialise();

    int bit = 0;
    bool level = true;
    for (auto _ : state) {
        controller.pinStep(bit, level);
        if (++bit == DataPortController::DataBits) {
            bit = 0;
            level = !level;
        }
    }
    benchmark::DoNotOptimize(port.last);
    if (view.enabled && port.writes != static_cast<long>(state.iterations()))
        state.SkipWithError("a pin step did not reach the port");
    if (!view.enabled && port.writes != 0)
        state.SkipWithError("the port was written while disabled");
}

} // namespace

BENCHMARK(BM_ControllerPinStep)->ArgName("enabled")->Arg(0)->Arg(1);
