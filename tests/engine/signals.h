// Small deterministic signals for the engine tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace quelvo::testsig {

inline constexpr double kTwoPi = 6.283185307179586;

inline std::vector<float> sine(double hz, double amplitude, double seconds, double sr) {
    std::vector<float> out(static_cast<std::size_t>(seconds * sr));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(kTwoPi * hz * static_cast<double>(i) / sr));
    }
    return out;
}

inline std::vector<float> silence(std::size_t n) { return std::vector<float>(n, 0.0f); }

// An A minor triad held under a decaying click on every beat: enough for a
// key, a tuning and a tempo.
inline std::vector<float> music(double seconds, double sr, double bpm = 120.0) {
    const double notes[] = {220.0, 261.6255653005986, 329.6275569128699};
    const double beat = 60.0 / bpm;
    std::vector<float> out(static_cast<std::size_t>(seconds * sr));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        const double tau = std::fmod(t, beat);
        double s = 0.0;
        for (double f : notes) {
            s += 0.1 * std::sin(kTwoPi * f * t) * std::exp(-2.0 * tau);
        }
        s += 0.5 * std::sin(kTwoPi * 60.0 * tau) * std::exp(-25.0 * tau);
        out[i] = static_cast<float>(s);
    }
    return out;
}

inline void append(std::vector<float>& to, const std::vector<float>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace quelvo::testsig
