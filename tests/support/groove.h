// A deterministic drum-and-chord groove whose onsets, all bands together,
// read at half or double its tempo: the standard and the precise tempo
// estimators disagree on it by an octave, so a test can tell which one a
// tempo came from. Standard library only.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace quelvo::test {

// `seconds` at `sr` Hz: an A major chord restarted on every beat, a kick on
// every beat (stronger on each bar's first) and, with `subdivision` > 1,
// softer hi-hat ticks that many to the beat, the `swing` share of the beat
// late for the second of two. At 200 BPM with two ticks a beat the
// standard tempo reads 100, the precise one 200.
inline std::vector<float> groove(double bpm, double seconds, double sr, int subdivision = 2, double swing = 0.5,
                                 unsigned seed = 7) {
    constexpr double twoPi = 6.283185307179586;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double beat = 60.0 / bpm;
    const double notes[] = {220.0, 277.1826309768721, 329.6275569128699};
    std::vector<float> out(static_cast<std::size_t>(seconds * sr));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        const double beats = t / beat;
        const double n = std::floor(beats);
        const double tau = (beats - n) * beat;
        const bool downbeat = static_cast<std::int64_t>(n) % 4 == 0;
        double s = 0.0;
        for (double f : notes) {
            s += 0.06 * std::sin(twoPi * f * t) * std::exp(-3.0 * tau);
        }
        s += (downbeat ? 0.7 : 0.45) * std::sin(twoPi * 55.0 * tau) * std::exp(-30.0 * tau);
        double tick = -1.0;  // time since the latest hi-hat tick
        for (int k = 1; k < subdivision; ++k) {
            const double at = (subdivision == 2 ? swing : static_cast<double>(k) / subdivision) * beat;
            if (tau >= at) {
                tick = tau - at;
            }
        }
        if (tick >= 0.0) {
            s += 0.12 * noise(rng) * std::exp(-60.0 * tick);
        }
        out[i] = static_cast<float>(s);
    }
    return out;
}

}  // namespace quelvo::test
