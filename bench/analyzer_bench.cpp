// Real-time factor of the analysis engine: one minute of 48 kHz music-like
// signal fed in 512-sample blocks through one Analyzer. The counter
// "x_realtime" is seconds of audio analysed per second of CPU. The argument
// is the vector level: 0 the plain loops, 1 16-byte vectors, 2 AVX2 (the
// level the application picks on a processor that has it). The second row
// chooses the precise key estimator, the third the precise key and tempo, the
// fourth adds the beat tracker; BeatTrackerOneMinute is the tracker alone.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "engine/analyzer.h"
#include "engine/beat_tracker.h"
#include "engine/simd.h"

#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <vector>

namespace {

constexpr double kSr = 48000.0;
constexpr double kSeconds = 60.0;
// The self-test's F-sharp minor progression at 124 BPM: chords restarted on
// every beat, a kick on the beat, noise on the off-beat.
std::vector<float> musicLike() { return quelvo::synth(124.0, quelvo::FS_MINOR, kSeconds, kSr, 0.0); }

// One minute of music through a fresh analyzer with the given key estimator,
// at the vector level of the benchmark's argument.
void analyzeOneMinute(benchmark::State& state, quelvo::KeyMethod keyMethod,
                      quelvo::TempoMethod tempoMethod = quelvo::TempoMethod::Standard, bool detecting = false,
                      bool beats = false) {
    const auto level = static_cast<quelvo::SimdLevel>(state.range(0));
    if (!quelvo::simdLevelSupported(level)) {
        state.SkipWithError("level not supported here");
        return;
    }
    state.SetLabel(quelvo::simdLevelName(level));
    const std::vector<float> signal = musicLike();
    for (auto _ : state) {
        quelvo::Analyzer analyzer(kSr, level);
        analyzer.setKeyMethod(keyMethod);
        analyzer.setTempoMethod(tempoMethod);
        analyzer.setChangeDetection(detecting);
        if (beats) {
            analyzer.trackBeats();
        }
        for (std::size_t pos = 0; pos < signal.size(); pos += 512) {
            analyzer.feed(std::span(signal).subspan(pos, std::min<std::size_t>(512, signal.size() - pos)));
        }
        benchmark::DoNotOptimize(analyzer.fileKey());
        benchmark::DoNotOptimize(analyzer.bpm());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AnalyzerOneMinute(benchmark::State& state) { analyzeOneMinute(state, quelvo::KeyMethod::Standard); }
BENCHMARK(BM_AnalyzerOneMinute)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same with the precise key estimator chosen (engine/precise_key.h).
void BM_AnalyzerOneMinutePreciseKey(benchmark::State& state) { analyzeOneMinute(state, quelvo::KeyMethod::Precise); }
BENCHMARK(BM_AnalyzerOneMinutePreciseKey)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Everything precise: the key and the tempo (engine/precise_tempo.h).
void BM_AnalyzerOneMinuteAllPrecise(benchmark::State& state) {
    analyzeOneMinute(state, quelvo::KeyMethod::Precise, quelvo::TempoMethod::Precise);
}
BENCHMARK(BM_AnalyzerOneMinuteAllPrecise)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// As the window runs it: both key estimators and the change detector
// (engine/change_detector.h).
void BM_AnalyzerOneMinuteDetectingChanges(benchmark::State& state) {
    analyzeOneMinute(state, quelvo::KeyMethod::Precise, quelvo::TempoMethod::Standard, true);
}
BENCHMARK(BM_AnalyzerOneMinuteDetectingChanges)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// All precise and the beats tracked (engine/beat_tracker.h).
void BM_AnalyzerOneMinuteAllPreciseBeats(benchmark::State& state) {
    analyzeOneMinute(state, quelvo::KeyMethod::Precise, quelvo::TempoMethod::Precise, false, true);
}
BENCHMARK(BM_AnalyzerOneMinuteAllPreciseBeats)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The beat tracker alone: one minute of hops at 48 kHz (an onset every
// 45 hops over random flux) at 124 BPM, through a fresh tracker.
void BM_BeatTrackerOneMinute(benchmark::State& state) {
    const double fps = kSr / 512.0;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> flux(0.0f, 1.0f);
    std::vector<float> onsets(static_cast<std::size_t>(fps * kSeconds));
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        onsets[i] = flux(rng) + (i % 45 == 0 ? 5.0f : 0.0f);
    }
    for (auto _ : state) {
        quelvo::BeatTracker tracker(fps, 0.0);
        for (std::size_t i = 0; i < onsets.size(); ++i) {
            tracker.hop(onsets[i], false);
            if (i % 47 == 0) {
                tracker.setTempo(124.0);  // as often as the estimation passes
            }
        }
        benchmark::DoNotOptimize(tracker.beats().data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BeatTrackerOneMinute)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
