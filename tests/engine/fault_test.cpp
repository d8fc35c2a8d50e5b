// Samples no real signal holds — huge finite values, NaN, infinities — inside
// synthetic music: every result stays finite while they pass, and the music
// is read right again once it flows on.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "engine/analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace quelvo {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every bit pattern; under the sanitizers, which make the loop some ten
// times slower, every 9th (odd, so that both signs and all exponents and
// low mantissa bits still come round).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kBitsStep = 9;
#else
constexpr std::uint64_t kBitsStep = 1;
#endif

// Every sample the analyzer can be handed: within the bound it is taken bit
// for bit as it is (so audio within the bound gives the results it always
// did), beyond it clipped with its sign, and non-finite ones become 0.
TEST(AnalyzerFaults, EveryFloatWithinTheBoundIsTakenAsItIs) {
    std::uint64_t kept = 0;
    std::uint64_t clipped = 0;
    std::uint64_t zeroed = 0;
    std::uint64_t wrong = 0;
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += kBitsStep) {
        const float x = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        const float got = cleanSample(x);
        if (std::isnan(x) || std::isinf(x)) {
            ++zeroed;
            wrong += std::bit_cast<std::uint32_t>(got) != 0u;
        } else if (std::fabs(x) <= MAX_SAMPLE) {
            ++kept;
            wrong += std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(x);
        } else {
            ++clipped;
            wrong += got != std::copysign(MAX_SAMPLE, x);
        }
    }
    EXPECT_EQ(wrong, 0u);
    if (kBitsStep == 1) {
        // 2^24 = 2^(151-127): exponents 0..150 and 2^24 itself, both signs, are kept.
        EXPECT_EQ(kept, 2u * (151u * 0x800000u + 1u));
        EXPECT_EQ(zeroed, 2u * 0x800000u);
        EXPECT_EQ(kept + clipped + zeroed, 0x100000000u);
    }
}

struct Burst {
    const char* name;
    std::vector<float> values;  // repeated cyclically over the burst
    std::size_t length;         // samples
    double keyBackWithin;       // seconds after the burst's end
};

// Seeded values spread over [-scale, scale]: a burst with a spectrum full of
// peaks, which the chroma frames take for notes.
std::vector<float> hugeNoise(float scale, std::size_t n) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> out(n);
    for (float& x : out) {
        x = u(rng) * scale;
    }
    return out;
}

// F# minor at 124 BPM, 2 cents sharp, with seeded noise: 5 s before the
// burst (a young key profile that a burst can still turn), 30 s after it.
constexpr double kSr = 48000.0;
constexpr std::size_t kBurstAt = static_cast<std::size_t>(5.0 * kSr);

std::vector<float> musicAround(const Burst& burst) {
    std::vector<float> s = synthWithNoiseLevel(124.0, FS_MINOR, 35.0, kSr, 2.0, 0.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    for (float& x : s) {
        x += noise(rng);
    }
    for (std::size_t i = 0; i < burst.length; ++i) {
        s[kBurstAt + i] = burst.values[i % burst.values.size()];
    }
    return s;
}

void expectFinite(const Analyzer& a, const std::string& where) {
    ASSERT_TRUE(std::isfinite(a.rms())) << where;
    for (double c : a.chroma()) {
        ASSERT_TRUE(std::isfinite(c)) << where;
    }
    if (a.key()) {
        ASSERT_TRUE(std::isfinite(a.key()->conf)) << where;
    }
    if (a.bpm()) {
        ASSERT_TRUE(std::isfinite(a.bpm()->value) && std::isfinite(a.bpm()->conf)) << where;
    }
    if (a.tuningCents()) {
        ASSERT_TRUE(std::isfinite(*a.tuningCents())) << where;
    }
    ASSERT_TRUE(std::isfinite(a.tuningConf())) << where;
}

bool fsMinor(const Analyzer& a) { return a.key() && a.key()->tonic == 6 && a.key()->minor; }

TEST(AnalyzerFaults, BurstsInsideMusicKeepEveryResultFiniteAndTheKeyComesBack) {
    const float big = FLT_MAX;
    // Measured (seeds as here): the key never leaves F# minor for any burst
    // but the 3 s of noise, after which it is back 4.3 s after the burst
    // ends; its chroma frames weigh as much as some 3 s of music. The bounds
    // leave room for other block sizes and noise draws.
    const Burst bursts[] = {
        {"100 x 1e18", {1e18f}, 100, 0.5},
        {"100 x -1e30", {-1e30f}, 100, 0.5},
        {"100 x FLT_MAX", {big}, 100, 0.5},
        {"1 s of +-FLT_MAX", {big, -big}, 48000, 0.5},
        {"1 s of noise within +-1e18", hugeNoise(1e18f, 48000), 48000, 1.0},
        {"3 s of noise within +-FLT_MAX", hugeNoise(big, 48000), 144000, 6.0},
        {"1e18 one sample", {1e18f}, 1, 0.5},
        {"3000 x NaN", {kNaN}, 3000, 0.5},
        {"3000 x +inf", {kInf}, 3000, 0.5},
        {"0.1 s of NaN, inf, -inf, 1e30, -FLT_MAX, 0.5", {kNaN, kInf, -kInf, 1e30f, -big, 0.5f}, 4800, 0.5},
    };
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::size_t> blockSize(1, 4096);
    for (const Burst& burst : bursts) {
        SCOPED_TRACE(burst.name);
        const std::vector<float> s = musicAround(burst);
        const std::size_t burstEnd = kBurstAt + burst.length;
        Analyzer a(kSr);
        std::size_t pos = 0;
        std::size_t lastWrongKey = 0;  // last sample after the burst with another key
        while (pos < s.size()) {
            const std::size_t take = std::min(blockSize(rng), s.size() - pos);
            a.feed(std::span(s).subspan(pos, take));
            pos += take;
            expectFinite(a, "at sample " + std::to_string(pos));
            if (HasFatalFailure()) {
                return;
            }
            if (pos >= kBurstAt && pos < kBurstAt + take) {
                EXPECT_TRUE(fsMinor(a)) << "before the burst";
            }
            if (pos > burstEnd && !fsMinor(a)) {
                lastWrongKey = pos;
            }
        }
        const double keyBack = lastWrongKey == 0 ? 0.0 : static_cast<double>(lastWrongKey - burstEnd) / kSr;
        EXPECT_LE(keyBack, burst.keyBackWithin);
        ASSERT_TRUE(a.bpm().has_value());
        EXPECT_NEAR(a.bpm()->value, 124.0, 0.5);
        ASSERT_TRUE(a.tuningCents().has_value());
        EXPECT_NEAR(*a.tuningCents(), 2.0, 3.0);
    }
}

// Bursts of huge and non-finite samples, for the precise tempo and the
// change detector.
std::vector<Burst> hugeBursts() {
    const float big = FLT_MAX;
    return {
        {"100 x FLT_MAX", {big}, 100, 0.0},
        {"1 s of noise within +-1e18", hugeNoise(1e18f, 48000), 48000, 0.0},
        {"3000 x NaN", {kNaN}, 3000, 0.0},
        {"0.1 s of NaN, inf, -inf, 1e30, -FLT_MAX, 0.5", {kNaN, kInf, -kInf, 1e30f, -big, 0.5f}, 4800, 0.0},
    };
}

// The precise tempo reads the same envelope: bursts leave it finite and it
// ends on the music's tempo.
TEST(AnalyzerFaults, BurstsLeaveThePreciseTempoFinite) {
    const std::vector<Burst> bursts = hugeBursts();
    for (const Burst& burst : bursts) {
        SCOPED_TRACE(burst.name);
        const std::vector<float> s = musicAround(burst);
        Analyzer a(kSr);
        a.setTempoMethod(TempoMethod::Precise);
        for (std::size_t pos = 0; pos < s.size(); pos += 1000) {
            a.feed(std::span(s).subspan(pos, std::min<std::size_t>(1000, s.size() - pos)));
            expectFinite(a, "at sample " + std::to_string(pos));
            if (HasFatalFailure()) {
                return;
            }
        }
        ASSERT_TRUE(a.bpm().has_value());
        EXPECT_NEAR(a.bpm()->value, 124.0, 0.04 * 124.0);
    }
}

// The change detector reads the same frames and envelope: bursts while it
// listens (15 s more music before them, 31 beats, so the beat runs on)
// leave its evidence finite, and the analysis ends on the music's key and
// tempo.
TEST(AnalyzerFaults, BurstsLeaveTheChangeDetectorFinite) {
    const std::vector<Burst> bursts = hugeBursts();
    for (const Burst& burst : bursts) {
        SCOPED_TRACE(burst.name);
        std::vector<float> s = synthWithNoiseLevel(124.0, FS_MINOR, 15.0, kSr, 2.0, 0.0);
        const std::vector<float> rest = musicAround(burst);
        s.insert(s.end(), rest.begin(), rest.end());
        Analyzer a(kSr);
        a.setChangeDetection(true);
        const ChangeDetector& d = *a.changeDetector();
        for (std::size_t pos = 0; pos < s.size(); pos += 1000) {
            a.feed(std::span(s).subspan(pos, std::min<std::size_t>(1000, s.size() - pos)));
            expectFinite(a, "at sample " + std::to_string(pos));
            ASSERT_TRUE(std::isfinite(d.keyGap())) << "at sample " << pos;
            ASSERT_TRUE(std::isfinite(d.profileAgreement().value_or(0.0))) << "at sample " << pos;
            ASSERT_TRUE(std::isfinite(d.beatAgreement().value_or(0.0))) << "at sample " << pos;
            ASSERT_TRUE(std::isfinite(d.beatKept().value_or(0.0))) << "at sample " << pos;
            if (HasFatalFailure()) {
                return;
            }
        }
        EXPECT_TRUE(fsMinor(a));
        ASSERT_TRUE(a.bpm().has_value());
        EXPECT_NEAR(a.bpm()->value, 124.0, 0.04 * 124.0);
    }
}

// Clipping is the whole rule: a burst beyond the bound leaves the analyzer in
// exactly the state the same burst at the bound does.
TEST(AnalyzerFaults, SamplesBeyondTheBoundActAsTheBound) {
    Burst huge{"huge", {1e18f, -FLT_MAX, 3e30f, -2e24f}, 2000, 0.0};
    Burst atBound{"at bound", {MAX_SAMPLE, -MAX_SAMPLE, MAX_SAMPLE, -MAX_SAMPLE}, 2000, 0.0};
    const std::vector<float> s1 = musicAround(huge);
    const std::vector<float> s2 = musicAround(atBound);
    Analyzer a(kSr);
    Analyzer b(kSr);
    for (std::size_t pos = 0; pos < s1.size(); pos += 1000) {
        const std::size_t take = std::min<std::size_t>(1000, s1.size() - pos);
        a.feed(std::span(s1).subspan(pos, take));
        b.feed(std::span(s2).subspan(pos, take));
        const ResultSnapshot x = a.snapshot();
        const ResultSnapshot y = b.snapshot();
        ASSERT_EQ(x.key, y.key) << pos;
        ASSERT_EQ(x.bpm.has_value(), y.bpm.has_value()) << pos;
        if (x.bpm) {
            ASSERT_EQ(x.bpm->value, y.bpm->value) << pos;
            ASSERT_EQ(x.bpm->conf, y.bpm->conf) << pos;
        }
        ASSERT_EQ(x.rms, y.rms) << pos;
        ASSERT_EQ(x.chroma, y.chroma) << pos;
        ASSERT_EQ(x.tuningCents, y.tuningCents) << pos;
        ASSERT_EQ(x.tuningConf, y.tuningConf) << pos;
    }
    EXPECT_TRUE(fsMinor(a));
}

}  // namespace
}  // namespace quelvo
