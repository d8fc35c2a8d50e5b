#include "synth/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace quelvo {

namespace {

constexpr double TWO_PI = 6.283185307179586;

// The transcendental functions of the signal are not called per sample: sines
// run as rotating phasors and decays as repeated factors, both set afresh from
// the direct formulas at the start of every beat, every off-beat and every
// ANCHOR samples. For the lengths rendered here (the self-test's longest is
// 68 s) every sample stays within 1e-9 of the direct formulas, well under the
// float rounding of the output (up to 6e-8), so a float differs from the
// directly computed one by at most one step, and rarely; tests hold it to
// that. The gap grows slowly with time, mostly from the direct formulas' own
// rounding of 2π·f·t, and reaches the float step only after hours.
constexpr std::int64_t ANCHOR = 256;

// xoshiro256**: a small, fast generator; seeded from the system's random
// source, so no two calls give the same noise.
class NoiseSource {
public:
    NoiseSource() {
        std::random_device rd;
        for (auto& word : s_) {
            word = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
        }
        if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) {
            s_[0] = 1;  // the one state the generator cannot leave
        }
    }

    // Uniform on the closed interval [-1, 1], 53 bits of resolution.
    double next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        constexpr double U53_MAX = 9007199254740991.0;  // 2^53 - 1
        return static_cast<double>(result >> 11) / U53_MAX * 2.0 - 1.0;
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

// e^(i·phase), advanced by multiplication.
struct Phasor {
    double re = 1.0;
    double im = 0.0;

    void set(double phase) {
        re = std::cos(phase);
        im = std::sin(phase);
    }
    void rotate(double stepRe, double stepIm) {
        const double r = re * stepRe - im * stepIm;
        im = re * stepIm + im * stepRe;
        re = r;
    }
};

// cos and sin of a small angle by their Taylor series (error < 1e-15 for
// |x| < 0.05); larger angles take the library functions.
void smallRotation(double x, double& c, double& s) {
    if (std::fabs(x) >= 0.05) {
        c = std::cos(x);
        s = std::sin(x);
        return;
    }
    // Powers first, then the terms side by side: a short chain of
    // dependent operations (this runs for every sample), and reciprocals
    // instead of divisions.
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double x6 = x4 * x2;
    c = (1.0 - x2 * 0.5) + (x4 * (1.0 / 24.0) - x6 * (1.0 / 720.0));
    s = x * ((1.0 - x2 * (1.0 / 6.0)) + (x4 * (1.0 / 120.0) - x6 * (1.0 / 5040.0)));
}

struct Tone {
    double w;       // 2π·f; the octave partial is the phasor squared
    double stepRe;  // e^(i·w/sr)
    double stepIm;
};

double kickPhase(double tau, double decay30) { return (80.0 * decay30 + 50.0) * TWO_PI * tau; }

}  // namespace

namespace {

// Every noise draw is the same value: lets tests check the off-beat envelope.
struct FixedNoise {
    double value;
    double next() const { return value; }
};

template <typename Noise>
std::vector<float> render(double bpm, const std::vector<std::vector<int>>& chords, double secs, double sr, double cents,
                          double noiseLevel, Noise& noise) {
    const double total = secs * sr;
    // Also refuses NaN and lengths that do not fit in memory anyway.
    if (!(total >= 1.0) || total > 1e12 || chords.empty() || !(bpm > 0.0)) return {};
    const auto n = static_cast<std::int64_t>(total);

    const double beat = 60.0 / bpm;
    const double half = 0.5 * beat;
    const double shift = cents / 100.0;

    // Tone frequencies depend only on the chord, so they are worked out once.
    std::vector<std::vector<Tone>> tones(chords.size());
    for (std::size_t c = 0; c < chords.size(); ++c) {
        for (int m : chords[c]) {
            const double f = 440.0 * std::pow(2.0, (static_cast<double>(m - 69) + shift) / 12.0);
            const double w = TWO_PI * f;
            tones[c].push_back({w, std::cos(w / sr), std::sin(w / sr)});
        }
    }
    std::vector<Phasor> phasors;
    phasors.reserve(4);

    // Per-sample factors of the decays.
    const double step15 = std::exp(-1.5 / sr);
    const double step12 = std::exp(-12.0 / sr);
    const double step30 = std::exp(-30.0 / sr);
    const double step60 = std::exp(-60.0 / sr);

    const auto nChords = static_cast<std::int64_t>(chords.size());
    std::vector<float> out(static_cast<std::size_t>(n));

    // Beat and off-beat numbers exactly as the formulas give them. They only
    // grow with i, so rather than dividing twice per sample the loop works
    // out where the next one starts.
    auto beatOf = [&](std::int64_t i) { return std::floor(static_cast<double>(i) / sr / beat); };
    auto offBeatOf = [&](std::int64_t i) { return std::floor((static_cast<double>(i) / sr - half) / beat); };
    // The first sample after `from` whose number exceeds `current`, starting
    // from the estimate `startTime` (when number current + 1 begins).
    auto nextStart = [&](auto numberOf, double current, double startTime, std::int64_t from) {
        const double estimate = std::ceil(startTime * sr);
        if (std::isnan(estimate)) return n;
        // The estimate may be one past the true start, also past the end:
        // the search below checks the sample before it either way.
        auto c = std::max(static_cast<std::int64_t>(std::min(estimate, static_cast<double>(n))), from + 1);
        while (c - 1 > from && numberOf(c - 1) > current) --c;
        while (c < n && numberOf(c) <= current) ++c;
        return c;
    };
    double b = 0.0, offBeat = 0.0;
    std::int64_t beatEnd = 0, offBeatEnd = 0;

    std::int64_t nextAnchor = 0;
    const std::vector<Tone>* chord = nullptr;
    double decay15 = 0.0, decay12 = 0.0, decay30 = 0.0, decay60 = 0.0;
    double lastKickPhase = 0.0;
    Phasor kick;

    for (std::int64_t i = 0; i < n; ++i) {
        const bool newBeat = i == beatEnd;
        const bool newOffBeat = i == offBeatEnd;
        if (newBeat) {
            b = beatOf(i);
            beatEnd = nextStart(beatOf, b, (b + 1.0) * beat, i);
        }
        if (newOffBeat) {
            offBeat = offBeatOf(i);
            offBeatEnd = nextStart(offBeatOf, offBeat, (offBeat + 1.0) * beat + half, i);
        }
        const double t = static_cast<double>(i) / sr;
        const double tau = t - b * beat;
        const double sinceHalf = t - half;
        const double phi = sinceHalf - offBeat * beat;

        if (newBeat || newOffBeat || i == nextAnchor) {
            nextAnchor = i + ANCHOR;
            chord = &tones[static_cast<std::size_t>((static_cast<std::int64_t>(b) / 4) % nChords)];
            phasors.resize(chord->size());
            for (std::size_t k = 0; k < chord->size(); ++k) {
                phasors[k].set((*chord)[k].w * t);
            }
            decay15 = std::exp(-1.5 * tau);
            decay12 = std::exp(-12.0 * tau);
            decay30 = std::exp(-30.0 * tau);
            decay60 = std::exp(-60.0 * phi);
            lastKickPhase = kickPhase(tau, decay30);
            kick.set(lastKickPhase);
        } else {
            for (std::size_t k = 0; k < chord->size(); ++k) {
                phasors[k].rotate((*chord)[k].stepRe, (*chord)[k].stepIm);
            }
            decay15 *= step15;
            decay12 *= step12;
            decay30 *= step30;
            decay60 *= step60;
            // The kick's phase is not linear in time: turn by the increment.
            const double phase = kickPhase(tau, decay30);
            double c = 1.0, s = 0.0;
            smallRotation(phase - lastKickPhase, c, s);
            kick.rotate(c, s);
            lastKickPhase = phase;
        }

        double toneSum = 0.0;
        for (const Phasor& p : phasors) {
            const double fundamental = p.im;
            const double octave = 2.0 * p.re * p.im;  // sin 2θ
            toneSum += (fundamental + 0.4 * octave) * 0.08 * decay15;
        }
        const double noiseValue = noise.next() * noiseLevel;
        const double sample = (decay60 * noiseValue + (kick.im * 0.6 * decay12 + toneSum)) * 0.7;
        out[static_cast<std::size_t>(i)] = static_cast<float>(sample);
    }
    return out;
}

}  // namespace

std::vector<float> synthWithNoiseLevel(double bpm, const std::vector<std::vector<int>>& chords, double secs, double sr,
                                       double cents, double noiseLevel) {
    NoiseSource noise;
    return render(bpm, chords, secs, sr, cents, noiseLevel, noise);
}

std::vector<float> synthWithFixedNoise(double bpm, const std::vector<std::vector<int>>& chords, double secs, double sr,
                                       double cents, double noiseValue) {
    FixedNoise noise{noiseValue};
    return render(bpm, chords, secs, sr, cents, 1.0, noise);
}

std::vector<float> synth(double bpm, const std::vector<std::vector<int>>& chords, double secs, double sr,
                         double cents) {
    return synthWithNoiseLevel(bpm, chords, secs, sr, cents, 0.05);
}

}  // namespace quelvo
