// Real-time factor of the analysis engine: one minute of 48 kHz music-like
// signal fed in 512-sample blocks through one Analyzer. The counter
// "x_realtime" is seconds of audio analysed per second of CPU.
#include "engine/analyzer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <span>
#include <vector>

namespace {

constexpr double kSr = 48000.0;
constexpr double kSeconds = 60.0;
constexpr double kTwoPi = 6.283185307179586;

// Four chords of four notes restarted on every beat, a kick on the beat and
// noise on the off-beat, at 124 BPM.
std::vector<float> musicLike() {
    const int chords[4][4] = {{42, 61, 66, 69}, {47, 59, 62, 66}, {49, 61, 65, 68}, {42, 61, 66, 69}};
    const double beat = 60.0 / 124.0;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<float> out(static_cast<std::size_t>(kSeconds * kSr));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSr;
        const double b = std::floor(t / beat);
        const double tau = t - b * beat;
        const auto& chord = chords[static_cast<std::size_t>(b / 4) % 4];
        double tones = 0.0;
        for (int m : chord) {
            const double f = 440.0 * std::pow(2.0, (m - 69) / 12.0);
            tones += std::sin(kTwoPi * f * t) * 0.08 * std::exp(-1.5 * tau);
        }
        const double kick = std::sin((80.0 * std::exp(-30.0 * tau) + 50.0) * kTwoPi * tau) * 0.6 * std::exp(-12.0 * tau);
        const double phi = std::fmod(t + beat / 2, beat);
        out[i] = static_cast<float>((tones + kick + noise(rng) * 0.05 * std::exp(-60.0 * phi)) * 0.7);
    }
    return out;
}

void BM_AnalyzerOneMinute(benchmark::State& state) {
    const std::vector<float> signal = musicLike();
    for (auto _ : state) {
        quelvo::Analyzer analyzer(kSr);
        for (std::size_t pos = 0; pos < signal.size(); pos += 512) {
            analyzer.feed(std::span(signal).subspan(pos, std::min<std::size_t>(512, signal.size() - pos)));
        }
        benchmark::DoNotOptimize(analyzer.bpm());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyzerOneMinute)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
