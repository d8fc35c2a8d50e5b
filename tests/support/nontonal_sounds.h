// Deterministic sounds without a key, for the tests of the precise key's
// tonality gate: noise colours, clicks and a speech-like voice. Standard
// library only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quelvo::test {

inline constexpr double kTwoPi = 6.283185307179586;

// Deterministic uniform numbers in [-1, 1].
struct Noise {
    std::uint64_t state;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 52) - 1.0;
    }
};

// Noise colours: white; pink (Voss-McCartney rows); brown (leaky integral).
enum class Colour { White, Pink, Brown };

inline std::vector<float> noise(Colour c, double seconds, double sr, double amplitude, std::uint64_t seed) {
    Noise n{seed};
    std::vector<float> out(static_cast<std::size_t>(seconds * sr));
    double rows[16] = {};
    double brown = 0.0;
    double peak = 0.0;
    std::vector<double> raw(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = n.next();
        if (c == Colour::Pink) {
            // Row r changes every 2^r samples: each octave gets equal power.
            for (int r = 0; r < 16; ++r) {
                if (i % (std::size_t{1} << r) == 0) rows[r] = n.next();
            }
            v = 0.0;
            for (double x : rows) v += x;
        } else if (c == Colour::Brown) {
            brown = 0.999 * brown + 0.05 * v;
            v = brown;
        }
        raw[i] = v;
        peak = std::max(peak, std::fabs(v));
    }
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(amplitude * raw[i] / peak);
    return out;
}

// Sharp clicks: on a steady beat, or at random times.
inline std::vector<float> clicks(double seconds, double sr, double perSecond, bool random, std::uint64_t seed) {
    Noise n{seed};
    std::vector<float> out(static_cast<std::size_t>(seconds * sr));
    double t = 0.0;
    while (t < seconds) {
        const auto at = static_cast<std::size_t>(t * sr);
        for (std::size_t i = 0; i < 48 && at + i < out.size(); ++i) {
            out[at + i] += static_cast<float>(0.8 * std::exp(-static_cast<double>(i) / 8.0) * (i % 2 ? -1.0 : 1.0));
        }
        t += random ? (0.5 + n.next() * 0.45) * 2.0 / perSecond : 1.0 / perSecond;
    }
    return out;
}

// A voice that talks: a glottal buzz whose pitch glides with the intonation
// (100-220 Hz) through two moving formants, in syllables of four or five a
// second, with hiss for the consonants and pauses between phrases.
inline std::vector<float> speechLike(double seconds, double sr, std::uint64_t seed) {
    Noise n{seed};
    std::vector<float> out(static_cast<std::size_t>(seconds * sr));
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        const double phrase = std::fmod(t, 3.1);
        if (phrase > 2.6) continue;  // a breath
        const double f0 = 150.0 * std::pow(2.0, 0.35 * std::sin(kTwoPi * 0.7 * t) +
                                                    0.25 * std::sin(kTwoPi * 2.3 * t + 1.0) - 0.3 * phrase / 2.6);
        phase += f0 / sr;
        const double syllable = std::fmod(t * 4.3, 1.0);
        const double env = std::sin(3.141592653589793 * syllable);
        const double f1 = 500.0 + 250.0 * std::sin(kTwoPi * 1.9 * t);
        const double f2 = 1500.0 + 500.0 * std::sin(kTwoPi * 1.3 * t + 2.0);
        double s = 0.0;
        for (int h = 1; h * f0 < 4000.0; ++h) {
            const double f = h * f0;
            const double a =
                1.0 / (1.0 + std::pow((f - f1) / 120.0, 2)) + 0.5 / (1.0 + std::pow((f - f2) / 200.0, 2)) + 0.02;
            s += a * std::sin(kTwoPi * h * phase);
        }
        const double hiss = syllable < 0.2 ? 0.3 * n.next() : 0.0;  // consonant
        out[i] = static_cast<float>(0.05 * env * s + 0.1 * hiss);
    }
    return out;
}

}  // namespace quelvo::test
