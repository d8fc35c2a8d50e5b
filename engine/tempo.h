// Tempo step: one raw tempo reading from the onset envelope.
//
// Removes the local mean (±0.15 s) from the envelope, autocorrelates the
// positive residue, scores 60..200 BPM in 0.5 steps with a comb over the beat
// multiples (weighted towards 120 BPM), checks 3/2 of the winner, refines to
// 0.05 BPM and finally fits the beat period to up to 16 autocorrelation peaks.
// Cost: about 3n²/8 multiply-adds for n envelope frames (n <= 1125 at 48 kHz),
// done several lags at a time by the vector kernels with each lag's sum still
// in its own sequential order, so every SimdLevel gives the same bits.
// Working buffers are sized once at construction, so a run allocates nothing.
#pragma once

#include "engine/simd.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quelvo {

struct TempoReadingRaw {
    double tempo;  // BPM
    double conf;   // <= 1
};

class TempoEstimator {
public:
    // The comb reads the autocorrelation at beat multiples up to this lag.
    static constexpr double COMB_SECONDS = 4.0;
    // The analyzer runs the step once this much envelope exists.
    static constexpr double FIRST_SECONDS = 5.0;

    // capacity: the most envelope frames a run will see; fps: hops per second.
    TempoEstimator(std::size_t capacity, double fps, SimdLevel level = bestSimdLevel());

    // ring/envPos/envCount describe the onset envelope ring buffer. Returns no
    // reading when the envelope has no variation.
    std::optional<TempoReadingRaw> estimateTempo(const std::vector<float>& ring, std::int64_t envPos,
                                                 std::int64_t envCount);

    // The novelty of the newest envelope frames (as estimateTempo reads
    // them) and its autocorrelation at lags 0..min(n/2, maxLag) only, without
    // the tempo search: for evidence read at a few lags. False when the
    // envelope has no variation. Each lag's value is the one estimateTempo
    // computes.
    bool autocorrelationUpTo(const std::vector<float>& ring, std::int64_t envPos, std::int64_t envCount,
                             std::int64_t maxLag);

    // The same search on an autocorrelation given instead of an envelope
    // (lags 0..n/2 of some n frames; at most capacity/2 + 1 lags): for one
    // built from many runs. No reading when it is too short, not finite or
    // without variation. novelty() is empty after it.
    std::optional<TempoReadingRaw> estimateFromAutocorrelation(std::span<const double> ac);

    // The autocorrelation of the latest run, lags 0..n/2 (for tests; up to
    // maxLag after autocorrelationUpTo()).
    std::span<const double> autocorrelation() const { return {ac.data(), static_cast<std::size_t>(half + 1)}; }
    // The novelty (envelope above its local mean) of the latest run, oldest
    // first.
    std::span<const double> novelty() const { return {o.data(), static_cast<std::size_t>(frames)}; }

private:
    // The envelope's newest frames in time order into e, their novelty into
    // o; returns how many (0: none).
    std::int64_t prepare(const std::vector<float>& ring, std::int64_t envPos, std::int64_t envCount);
    void autocorrelate(std::int64_t n);
    // The tempo search and period fit on ac, lags 0..half (ac[0] > 0).
    TempoReadingRaw search();
    double at(double x) const;
    double comb(double bpm) const;

    double fps;
    std::vector<double> e;
    std::vector<double> o;
    std::vector<double> c;
    std::vector<double> ac;
    std::vector<double> reversed;
    SimdLevel level;
    std::int64_t half = 0;
    std::int64_t frames = 0;
    double limit = 0.0;
};

}  // namespace quelvo
