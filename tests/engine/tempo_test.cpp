#include "engine/tempo.h"

#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace quelvo {
namespace {

constexpr double kFps = 93.75;  // 48 kHz
constexpr std::size_t kEnvLength = 1125;

// A full 12 s envelope: unit impulses at multiples of the beat period plus a
// little noise.
std::vector<float> impulses(double bpm, std::size_t frames = kEnvLength) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> env(frames);
    for (float& v : env) {
        v = noise(rng);
    }
    const double period = kFps * 60.0 / bpm;
    for (double t = 0.0; t < static_cast<double>(frames) - 0.5; t += period) {
        env[static_cast<std::size_t>(std::lround(t))] += 1.0f;
    }
    return env;
}

TEST(TempoStep, FindsTheTempoOfImpulseTrains) {
    struct Case {
        double bpm;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {120.0, 120.0, 0.1},
        {128.0, 128.0, 0.1},
        {90.0, 90.0, 0.1},
        {70.0, 70.0, 0.1},
        // Beyond the preference: the half tempo wins and the 3/2 check keeps it.
        {174.0, 87.0, 0.1},
    };
    for (const auto& c : cases) {
        TempoEstimator estimator(kEnvLength, kFps);
        const auto env = impulses(c.bpm);
        const auto reading = estimator.estimateTempo(env, 0, static_cast<std::int64_t>(env.size()));
        ASSERT_TRUE(reading.has_value()) << c.bpm;
        EXPECT_NEAR(reading->tempo, c.expected, c.tolerance) << c.bpm;
        EXPECT_GT(reading->conf, 0.0) << c.bpm;
        EXPECT_LE(reading->conf, 1.0) << c.bpm;
    }
}

TEST(TempoStep, ReadsTheRingInTimeOrder) {
    // The same envelope rotated inside the ring, with envPos at its start,
    // gives the same reading.
    const auto env = impulses(128.0);
    std::vector<float> ring(env.size());
    const std::size_t shift = 400;
    for (std::size_t i = 0; i < env.size(); ++i) {
        ring[(i + shift) % ring.size()] = env[i];
    }
    TempoEstimator a(kEnvLength, kFps);
    TempoEstimator b(kEnvLength, kFps);
    const auto straight = a.estimateTempo(env, 0, static_cast<std::int64_t>(env.size()));
    const auto rotated = b.estimateTempo(ring, static_cast<std::int64_t>(shift), static_cast<std::int64_t>(env.size()));
    ASSERT_TRUE(straight && rotated);
    EXPECT_EQ(straight->tempo, rotated->tempo);
    EXPECT_EQ(straight->conf, rotated->conf);
}

TEST(TempoStep, SearchesAGivenAutocorrelationAsItsOwn) {
    for (const double bpm : {70.0, 128.0, 174.0}) {
        const auto env = impulses(bpm);
        TempoEstimator own(kEnvLength, kFps);
        const auto reading = own.estimateTempo(env, 0, static_cast<std::int64_t>(env.size()));
        ASSERT_TRUE(reading.has_value()) << bpm;
        const std::vector<double> ac(own.autocorrelation().begin(), own.autocorrelation().end());
        TempoEstimator given(kEnvLength, kFps);
        const auto again = given.estimateFromAutocorrelation(ac);
        ASSERT_TRUE(again.has_value()) << bpm;
        EXPECT_EQ(again->tempo, reading->tempo) << bpm;
        EXPECT_EQ(again->conf, reading->conf) << bpm;
    }

    // Nothing to search: too short, too long for the estimator, flat or not finite.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> bad[] = {{},
                                       {1.0, 0.5},
                                       std::vector<double>(kEnvLength / 2 + 2, 0.5),
                                       std::vector<double>(100, 0.0),
                                       {1.0, 0.5, nan, 0.2}};
    for (const auto& ac : bad) {
        TempoEstimator estimator(kEnvLength, kFps);
        EXPECT_FALSE(estimator.estimateFromAutocorrelation(ac).has_value()) << ac.size();
    }
}

TEST(TempoStep, WorksOnAPartlyFilledEnvelope) {
    // 5 s of envelope: 469 frames written from the start of the ring.
    std::vector<float> ring(kEnvLength, 0.0f);
    const auto env = impulses(120.0, 469);
    std::copy(env.begin(), env.end(), ring.begin());
    TempoEstimator estimator(kEnvLength, kFps);
    const auto reading = estimator.estimateTempo(ring, 469, 469);
    ASSERT_TRUE(reading.has_value());
    EXPECT_NEAR(reading->tempo, 120.0, 0.5);
}

TEST(TempoStep, AConstantEnvelopeGivesNoReading) {
    TempoEstimator estimator(kEnvLength, kFps);
    const std::vector<float> flat(kEnvLength, 0.3f);
    EXPECT_FALSE(estimator.estimateTempo(flat, 0, kEnvLength).has_value());
    const std::vector<float> zeros(kEnvLength, 0.0f);
    EXPECT_FALSE(estimator.estimateTempo(zeros, 0, kEnvLength).has_value());
}

// The vector kernels sum several lags at once; each lag must still come out
// exactly as the direct sum gives it. The residue o of the envelope is
// recomputed here from the ring by the same formulas, which the estimator
// documents, so that the reference sees the same input.
std::vector<double> residue(const std::vector<float>& env, double fps) {
    const auto n = static_cast<std::int64_t>(env.size());
    const auto w = static_cast<std::int64_t>(std::round(fps * 0.15));
    std::vector<double> c(env.size() + 1, 0.0), o(env.size());
    for (std::size_t i = 0; i < env.size(); ++i) {
        c[i + 1] = c[i] + static_cast<double>(env[i]);
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t lo = std::max<std::int64_t>(0, i - w);
        const std::int64_t hi = std::min<std::int64_t>(i + w + 1, n);
        const double mean =
            (c[static_cast<std::size_t>(hi)] - c[static_cast<std::size_t>(lo)]) / static_cast<double>(hi - lo);
        o[static_cast<std::size_t>(i)] = std::max(0.0, static_cast<double>(env[static_cast<std::size_t>(i)]) - mean);
    }
    return o;
}

TEST(TempoStep, EveryLevelGivesTheDirectAutocorrelationBitForBit) {
    std::mt19937 rng(7);
    std::exponential_distribution<float> spiky(3.0f);
    std::vector<std::vector<float>> envelopes = {impulses(128.0), impulses(97.0, 469), impulses(140.0, 700)};
    std::vector<float> random(kEnvLength);
    for (float& v : random) {
        v = spiky(rng);
    }
    envelopes.push_back(random);
    std::vector<float> infinite = impulses(120.0, 900);  // -inf: infinities in the residue
    infinite[500] = -std::numeric_limits<float>::infinity();
    envelopes.push_back(infinite);
    envelopes.push_back(impulses(110.0, 300));  // the shortest, last: stale lags must not leak
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Vec128, SimdLevel::Vec256}) {
        if (!simdLevelSupported(level)) {
            continue;
        }
        // One estimator for all envelopes, as the analyzer keeps one.
        TempoEstimator estimator(kEnvLength, kFps, level);
        for (std::size_t which = 0; which < envelopes.size(); ++which) {
            const auto& env = envelopes[which];
            const auto expected = reference::autocorrelation(residue(env, kFps));
            const auto reading = estimator.estimateTempo(env, 0, static_cast<std::int64_t>(env.size()));
            if (which == 4) {
                EXPECT_FALSE(reading.has_value()) << "an infinite envelope gives no reading";
            }
            const auto got = estimator.autocorrelation();
            ASSERT_EQ(got.size(), expected.size()) << which << " " << simdLevelName(level);
            for (std::size_t lag = 0; lag < got.size(); ++lag) {
                const bool same =
                    std::bit_cast<std::uint64_t>(got[lag]) == std::bit_cast<std::uint64_t>(expected[lag]) ||
                    (std::isnan(got[lag]) && std::isnan(expected[lag]));
                ASSERT_TRUE(same) << "envelope " << which << " " << simdLevelName(level) << " lag " << lag << ": "
                                  << got[lag] << " vs " << expected[lag];
            }
        }
    }
}

}  // namespace
}  // namespace quelvo
