// One transform as the analyzer runs it: 2048 points read up to the top
// onset band (bin 469 at 48 kHz), 8192 points read up to 2100 Hz (bin 359),
// for every vector level this processor has, and the plain loop.
#include "engine/fft.h"
#include "engine/simd.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_Transform(benchmark::State& state) {
    const auto n = state.range(0);
    const auto bins = state.range(1);
    const auto level = static_cast<quelvo::SimdLevel>(state.range(2));
    if (!quelvo::simdLevelSupported(level)) {
        state.SkipWithError("level not supported here");
        return;
    }
    std::vector<float> samples(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * 0.5);
    }
    quelvo::FFT fft(n, bins, level);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fft.run(samples).data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(quelvo::simdLevelName(level));
}
BENCHMARK(BM_Transform)
    ->ArgsProduct({{2048}, {469}, {0, 1, 2}})
    ->ArgsProduct({{8192}, {359}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
