#include "synth/progressions.h"
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quelvo {
namespace {

using Chords = std::vector<std::vector<int>>;

// The deterministic tone-and-kick part alone.
std::vector<float> tonesAndKick(double bpm, const Chords& chords, double secs, double sr, double cents) {
    return synthWithNoiseLevel(bpm, chords, secs, sr, cents, 0.0);
}

// Envelope of the off-beat noise at sample i: exp(-60 · time since the latest
// off-beat), counting from half a beat before the start.
double noiseEnvelope(std::size_t i, double bpm, double sr) {
    const double beat = 60.0 / bpm;
    const double x = static_cast<double>(i) / sr - 0.5 * beat;
    return std::exp(-60.0 * (x - std::floor(x / beat) * beat));
}

double maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to) {
    double m = 0.0;
    for (std::size_t i = from; i < to; ++i) m = std::max(m, std::fabs(double(a[i]) - b[i]));
    return m;
}

TEST(Synth, LengthIsSecondsTimesRateTruncated) {
    struct Row {
        double secs;
        double sr;
        std::size_t n;
    };
    const Row rows[] = {
        {20.0, 48000.0, 960000},
        {20.0, 44100.0, 882000},
        {40.0, 48000.0, 1920000},
        {0.0, 48000.0, 0},
        {0.99 / 48000.0, 48000.0, 0},  // below one sample
        {0.5, 1.9, 0},
        {0.5, 3.0, 1},  // 1.5 truncated
        {2.9999, 1.0, 2},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(synth(120.0, D_MAJOR, r.secs, r.sr, 0.0).size(), r.n) << r.secs << " s at " << r.sr << " Hz";
    }
}

TEST(Synth, FirstSampleHoldsOnlyTheScaledNoise) {
    for (double bpm : {60.0, 120.0, 300.0, 900.0}) {
        SCOPED_TRACE(bpm);
        const double half = 30.0 / bpm;
        EXPECT_EQ(tonesAndKick(bpm, C_MAJOR, 0.01, 48000.0, 25.0).at(0), 0.0f);
        const double bound = 0.05 * std::exp(-60.0 * half) * 0.7;
        for (int call = 0; call < 20; ++call) {
            float s0 = synth(bpm, C_MAJOR, 0.01, 48000.0, 25.0).at(0);
            EXPECT_LE(std::fabs(s0), bound * (1.0 + 1e-6));
        }
    }
}

TEST(Synth, ChordChangesEveryBarAndTheProgressionRepeats) {
    const double sr = 8000.0;
    const Chords progression = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {}};
    const auto mixed = tonesAndKick(120.0, progression, 10.0, sr, 0.0);

    std::vector<std::vector<float>> single;
    for (const auto& chord : progression) single.push_back(tonesAndKick(120.0, {chord}, 10.0, sr, 0.0));

    // At 120 BPM a bar of four beats lasts 2 s, so the progression repeats
    // every 8 s and the fifth bar (8-10 s) is the first chord again.
    const auto barLen = static_cast<std::size_t>(2.0 * sr);
    for (std::size_t bar = 0; bar < 5; ++bar) {
        SCOPED_TRACE(bar);
        const std::size_t from = bar * barLen, to = from + barLen;
        EXPECT_LE(maxAbsDiff(mixed, single[bar % 4], from, to), 1e-6);
        // ...and it is not any other chord.
        for (std::size_t other = 0; other < 4; ++other) {
            if (other != bar % 4) {
                EXPECT_GT(maxAbsDiff(mixed, single[other], from, to), 0.01);
            }
        }
    }
}

TEST(Synth, HundredCentsEqualsEveryNoteOneStepUp) {
    for (const auto* progression : {&D_MAJOR, &FS_MINOR}) {
        Chords raised = *progression;
        for (auto& chord : raised) {
            for (int& note : chord) note += 1;
        }
        const auto shifted = tonesAndKick(124.0, *progression, 9.0, 16000.0, 100.0);
        const auto stepUp = tonesAndKick(124.0, raised, 9.0, 16000.0, 0.0);
        const auto untouched = tonesAndKick(124.0, *progression, 9.0, 16000.0, 0.0);
        ASSERT_EQ(shifted.size(), stepUp.size());
        EXPECT_LE(maxAbsDiff(shifted, stepUp, 0, shifted.size()), 1e-6);
        EXPECT_GT(maxAbsDiff(shifted, untouched, 0, shifted.size()), 0.01);
    }
}

TEST(Synth, CallsDifferOnlyInTheOffBeatNoise) {
    const double bpm = 124.0, sr = 48000.0;
    const auto a = synth(bpm, A_MINOR, 20.0, sr, -31.766653633429282);
    const auto b = synth(bpm, A_MINOR, 20.0, sr, -31.766653633429282);
    const auto det = tonesAndKick(bpm, A_MINOR, 20.0, sr, -31.766653633429282);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), det.size());

    const double slack = 1e-6;  // the float rounding of each sample
    double maxDiff = 0.0, sum = 0.0, sumSquares = 0.0, lo = 1.0, hi = -1.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double env = noiseEnvelope(i, bpm, sr);
        const double noise = double(a[i]) - det[i];
        ASSERT_LE(std::fabs(double(a[i]) - b[i]), 2 * 0.05 * 0.7 * env + slack) << i;
        ASSERT_LE(std::fabs(noise), 0.05 * 0.7 * env + slack) << i;
        maxDiff = std::max(maxDiff, std::fabs(double(a[i]) - b[i]));
        // Near the off-beats the noise is loud enough to be read back.
        if (env > 0.5) {
            const double u = noise / (0.05 * 0.7 * env);
            sum += u;
            sumSquares += u * u;
            lo = std::min(lo, u);
            hi = std::max(hi, u);
            ++count;
        }
    }
    EXPECT_GT(maxDiff, 0.01);  // the two calls really drew different noise
    // Uniform over [-1, 1]: the range is covered and centred.
    ASSERT_GT(count, 10000u);
    EXPECT_LT(lo, -0.99);
    EXPECT_GT(hi, 0.99);
    EXPECT_NEAR(sum / static_cast<double>(count), 0.0, 0.03);
    EXPECT_NEAR(sumSquares / static_cast<double>(count), 1.0 / 3.0, 0.02);  // uniform, not peaked
}

// The signal written out sample by sample, one library call per sine and
// decay: what the fast renderer must reproduce up to rounding.
std::vector<float> directFormulas(double bpm, const Chords& chords, double secs, double sr, double cents,
                                  double noiseValue) {
    const double twoPi = 6.283185307179586;
    const auto n = static_cast<std::int64_t>(secs * sr);
    const double beat = 60.0 / bpm, half = 0.5 * beat, shift = cents / 100.0;
    std::vector<float> out(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        const double b = std::floor(t / beat);
        const double tau = t - b * beat;
        const auto& chord = chords[static_cast<std::size_t>((static_cast<std::int64_t>(b) / 4) %
                                                            static_cast<std::int64_t>(chords.size()))];
        double tones = 0.0;
        for (int m : chord) {
            const double f = 440.0 * std::pow(2.0, (m - 69 + shift) / 12.0);
            tones += (std::sin(twoPi * f * t) + 0.4 * std::sin(twoPi * (2.0 * f) * t)) * 0.08 * std::exp(-1.5 * tau);
        }
        const double kick = std::sin((80.0 * std::exp(-30.0 * tau) + 50.0) * twoPi * tau);
        const double sinceHalf = t - half;
        const double phi = sinceHalf - std::floor(sinceHalf / beat) * beat;
        out[static_cast<std::size_t>(i)] = static_cast<float>(
            (std::exp(-60.0 * phi) * noiseValue + (kick * 0.6 * std::exp(-12.0 * tau) + tones)) * 0.7);
    }
    return out;
}

TEST(Synth, AgreesWithTheDirectFormulasUpToRounding) {
    struct Row {
        double bpm;
        Chords chords;
        double secs;
        double sr;
        double cents;
    };
    const Row rows[] = {
        {124.0, FS_MINOR, 68.0, 48000.0, 0.0},  // the longest render, largest phases
        {87.5, C_MAJOR, 20.0, 44100.0, 15.66738339053554},
        {70.0, D_MAJOR, 10.0, 8000.0, -42.0},
        {180.0, {{40, 52}, {}, {45}}, 10.0, 1000.0, 99.0},  // coarse steps, an empty chord
        // A beat, then an off-beat, starting on the very last sample.
        {75.0, A_MINOR, 422401.5 / 48000.0, 48000.0, 0.0},
        {75.0, A_MINOR, 211201.5 / 48000.0, 48000.0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bpm << " BPM, " << r.sr << " Hz");
        // A fixed noise draw keeps the off-beat envelope in the comparison.
        const auto fast = synthWithFixedNoise(r.bpm, r.chords, r.secs, r.sr, r.cents, 0.05);
        const auto direct = directFormulas(r.bpm, r.chords, r.secs, r.sr, r.cents, 0.05);
        ASSERT_EQ(fast.size(), direct.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < fast.size(); ++i) {
            // 1e-9 before rounding to float, then at most one float step.
            const double bound = 1e-9 + std::fabs(static_cast<double>(direct[i])) * 0x1p-23;
            ASSERT_LE(std::fabs(static_cast<double>(fast[i]) - direct[i]), bound)
                << "sample " << i << ": " << fast[i] << " vs " << direct[i];
            differing += fast[i] != direct[i];
        }
        // Off by one step only where the exact value sits next to a rounding
        // boundary: rare.
        EXPECT_LT(differing, fast.size() / 100);
    }
}

TEST(Synth, FourNoteChordsStayBelowPointSevenThree) {
    for (const auto* progression : {&D_MAJOR, &C_MAJOR}) {
        const auto s = synth(87.5, *progression, 12.0, 48000.0, 40.0);
        float peak = 0.0f;
        for (float x : s) peak = std::max(peak, std::fabs(x));
        EXPECT_LT(peak, 0.73f);
        EXPECT_GT(peak, 0.3f);  // the kick is there
    }
}

}  // namespace
}  // namespace quelvo
