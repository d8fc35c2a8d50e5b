#include "cli/synth.h"

#include <cmath>
#include <cstdint>
#include <random>

namespace quelvo {

namespace {

constexpr double TWO_PI = 6.283185307179586;

struct Partials {
    std::vector<double> w1;  // 2π·f for each note of a chord, in list order
    std::vector<double> w2;  // 2π·2f
};

}  // namespace

std::vector<float> synthWithNoiseLevel(double bpm, const std::vector<std::vector<int>>& chords,
                                       double secs, double sr, double cents,
                                       double noiseLevel) {
    const double total = secs * sr;
    // Also refuses NaN and lengths that do not fit in memory anyway.
    if (!(total >= 1.0) || total > 1e12 || chords.empty() || !(bpm > 0.0)) return {};
    const auto n = static_cast<std::int64_t>(total);

    const double beat = 60.0 / bpm;
    const double half = 0.5 * beat;
    const double shift = cents / 100.0;

    // Tone frequencies depend only on the chord, so they are worked out once.
    std::vector<Partials> partials(chords.size());
    for (std::size_t c = 0; c < chords.size(); ++c) {
        for (int m : chords[c]) {
            double f = 440.0 * std::pow(2.0, (static_cast<double>(m - 69) + shift) / 12.0);
            partials[c].w1.push_back(TWO_PI * f);
            partials[c].w2.push_back(TWO_PI * (2.0 * f));
        }
    }

    // One unseeded generator per call; 53 random bits per sample map onto the
    // closed interval [-1, 1].
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    std::mt19937_64 gen(seq);
    constexpr double U53_MAX = 9007199254740991.0;  // 2^53 - 1

    const auto nChords = static_cast<std::int64_t>(chords.size());
    std::vector<float> out(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        const double b = std::floor(t / beat);
        const double tau = t - b * beat;

        const auto beatIndex = static_cast<std::int64_t>(b);
        const Partials& chord = partials[static_cast<std::size_t>((beatIndex / 4) % nChords)];
        double tones = 0.0;
        if (!chord.w1.empty()) {
            const double e = std::exp(-1.5 * tau);
            for (std::size_t k = 0; k < chord.w1.size(); ++k) {
                tones += (std::sin(chord.w1[k] * t) + 0.4 * std::sin(chord.w2[k] * t)) * 0.08 * e;
            }
        }

        const double kick = std::sin((80.0 * std::exp(-30.0 * tau) + 50.0) * TWO_PI * tau);

        // Time since the latest off-beat; before the first one it counts from
        // the off-beat half a beat before the start.
        const double sinceHalf = t - half;
        const double phi = sinceHalf - std::floor(sinceHalf / beat) * beat;
        const double u = static_cast<double>(gen() >> 11) / U53_MAX * 2.0 - 1.0;
        const double noise = u * noiseLevel;

        const double sample =
            (std::exp(-60.0 * phi) * noise + (kick * 0.6 * std::exp(-12.0 * tau) + tones)) * 0.7;
        out[static_cast<std::size_t>(i)] = static_cast<float>(sample);
    }
    return out;
}

std::vector<float> synth(double bpm, const std::vector<std::vector<int>>& chords,
                         double secs, double sr, double cents) {
    return synthWithNoiseLevel(bpm, chords, secs, sr, cents, 0.05);
}

}  // namespace quelvo
