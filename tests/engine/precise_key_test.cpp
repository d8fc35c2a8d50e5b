// The precise key estimator, alone and inside the analyzer, on the
// synthetic music of the self-test.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "engine/analyzer.h"
#include "engine/fft.h"
#include "engine/precise_key.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace quelvo {
namespace {

// Feeds hand-made twelve-note profiles, single spectra and synthetic chord progressions to the
// precise key estimator and checks the tonic, mode and confidence that come out. The analyzer
// tests render a progression, pass it on block by block, then read the live key and the key of the
// whole stream. Two other tests call the estimator directly, with no analyzer around it. An
// analyzer gathers state from one feed to the next, so the order of the sounds is part of what is
// tested. Tonics count semitones up from C: D is 2, A is 9.
constexpr double kSr = 48000.0;

// Works on a copy, so the shared progressions such as C_MAJOR stay as they are for the next test.
// A negative count moves the chords down.
Progression transposed(const Progression& p, int semitones) {
    Progression out = p;
    for (auto& chord : out) {
        for (int& n : chord) {
            n += semitones;
        }
    }
    return out;
}

// Deterministic: the off-beat noise is left out.
std::vector<float> music(const Progression& p, double seconds, double bpm = 112.0, double cents = 0.0) {
    return synthWithNoiseLevel(bpm, p, seconds, kSr, cents, 0.0);
}

// The last block is cut to what is left: 1000 samples in blocks of 512 go in as 512 and 488.
// `block` must not be zero, or `pos` would never advance.
void feedBlocks(Analyzer& a, std::span<const float> s, std::size_t block) {
    for (std::size_t pos = 0; pos < s.size(); pos += block) {
        a.feed(s.subspan(pos, std::min(block, s.size() - pos)));
    }
}

// The method is chosen before the first sample is fed, so the tests read precise results for the
// whole stream.
Analyzer precise() {
    Analyzer a(kSr);
    a.setKeyMethod(KeyMethod::Precise);
    return a;
}

// Compares bit patterns, which is stricter than ==: 0.0 and -0.0 differ here, while two NaNs with
// the same bits are equal.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(PreciseKey, RankFindsEveryKeyOfAScaleProfile) {
    // A profile with the notes of one key's scale, tonic and fifth strongest,
    // must rank that key first, for all 24 keys.
    const std::array<double, 12> majorScale = {5, 0, 2, 0, 3, 2, 0, 4, 0, 2, 0, 1.5};
    // Holds both sevenths, the raised one stronger (1.5 against 0.5), as a minor key with a major
    // V chord uses them.
    const std::array<double, 12> minorScale = {5, 0, 2, 3, 0, 2, 0, 4, 2, 0, 0.5, 1.5};
    for (int t = 0; t < 12; ++t) {
        for (const bool minor : {false, true}) {
            std::array<double, 12> p{};
            for (int i = 0; i < 12; ++i) {
                // Rotates the profile so that the tonic lands on t. With t = 9 the fifth, i = 7,
                // goes to (7 + 9) % 12 = 4, which is E in a key on A.
                p[static_cast<std::size_t>((i + t) % 12)] =
                    (minor ? minorScale : majorScale)[static_cast<std::size_t>(i)];
            }
            const auto k = PreciseKey::rank(p);
            ASSERT_TRUE(k.has_value());
            EXPECT_EQ(k->tonic, t) << t << " " << minor;
            EXPECT_EQ(k->minor, minor) << t;
            // The runner-up may share the tonic or the mode with the winner, but not both.
            EXPECT_TRUE(k->altTonic != k->tonic || k->altMinor != k->minor);
            EXPECT_GT(k->conf, 0.0);
            EXPECT_LE(k->conf, 1.0);
        }
    }
    std::array<double, 12> empty{};
    EXPECT_FALSE(PreciseKey::rank(empty).has_value());
    // The other eleven entries are still zero, so this profile has one NaN and nothing else in it.
    empty[3] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(PreciseKey::rank(empty).has_value());
}

TEST(PreciseKey, TwelveMajorsAndTwelveMinors) {
    // C major I-IV-V-I and A minor i-iv-V-i, transposed to every tonic, one
    // of them detuned, as the tuning step must carry it.
    struct Case {
        int tonic;
        bool minor;
        double cents;
    };
    std::vector<Case> cases;
    for (int t = 0; t < 12; ++t) {
        // Only F major is detuned among the majors, 35 cents up; in the next line only G sharp
        // minor is, 30 cents down.
        cases.push_back({t, false, t == 5 ? 35.0 : 0.0});
        cases.push_back({t, true, t == 8 ? -30.0 : 0.0});
    }
    for (const Case& c : cases) {
        const Progression base = c.minor ? A_MINOR : C_MAJOR;
        // The tonic the base progression is written in: A for the minor one, C for the major one.
        const int from = c.minor ? 9 : 0;
        int shift = c.tonic - from;
        // Takes the octave below for large upward shifts, which leaves the tonic's note name
        // alone. B major gives 11 - 0 = 11, so it is played 1 semitone down; the minor shifts run
        // from -9 to 2 and are never folded.
        if (shift > 5) {
            shift -= 12;
        }
        Analyzer a = precise();
        const auto s = music(transposed(base, shift), 16.0, 112.0, c.cents);
        feedBlocks(a, s, 512);
        const std::string where = std::to_string(c.tonic) + (c.minor ? " minor" : " major");
        ASSERT_TRUE(a.key().has_value()) << where;
        EXPECT_EQ(a.key()->tonic, c.tonic) << where;
        EXPECT_EQ(a.key()->minor, c.minor) << where;
        ASSERT_TRUE(a.fileKey().has_value()) << where;
        EXPECT_EQ(a.fileKey()->tonic, c.tonic) << where;
        EXPECT_EQ(a.fileKey()->minor, c.minor) << where;
        EXPECT_GT(a.key()->conf, 0.5) << where;
    }
}

TEST(PreciseKey, FollowsAModulationWithinTwentySeconds) {
    // 40 s of C major, then A-flat major: the live key must move within 20 s
    // (time constant 25 s) and stay; the whole-stream key may not.
    Analyzer a = precise();
    feedBlocks(a, music(C_MAJOR, 40.0), 512);
    ASSERT_TRUE(a.key().has_value());
    ASSERT_EQ(a.key()->tonic, 0);
    // Four semitones below C is A flat, which is tonic 8 in the checks below.
    const auto after = music(transposed(C_MAJOR, -4), 30.0);
    double switchedAt = -1.0;
    // Steps of 4800 samples are 0.1 s, so the moment of the switch is known to that precision.
    for (std::size_t pos = 0; pos < after.size(); pos += 4800) {
        a.feed(std::span(after).subspan(pos, std::min<std::size_t>(4800, after.size() - pos)));
        const bool atNew = a.key() && a.key()->tonic == 8 && !a.key()->minor;
        if (atNew && switchedAt < 0.0) {
            // Counts to the end of the block just fed, since the key was read after it: a switch
            // seen in the first block is at 0.1 s, not 0.
            switchedAt = static_cast<double>(pos + 4800) / kSr;
        }
        if (!atNew) {
            switchedAt = -1.0;  // it must stay once moved
        }
    }
    // Also fails when the key never settles on A flat, as `switchedAt` is then still -1.
    EXPECT_GT(switchedAt, 2.0);  // not on the first notes
    EXPECT_LT(switchedAt, 20.0);
    EXPECT_GE(switchedAt, 0.0);
}

TEST(PreciseKey, SilenceGivesNoKeyAndAGapRestartsOnlyTheLiveKey) {
    Analyzer a = precise();
    feedBlocks(a, std::vector<float>(static_cast<std::size_t>(5 * kSr), 0.0f), 512);
    EXPECT_FALSE(a.key().has_value());
    EXPECT_FALSE(a.fileKey().has_value());

    // D major for 30 s, 4 s of silence, then A minor for 8 s: the live key
    // is A minor, the file's key still D major, which most of it is in.
    feedBlocks(a, music(D_MAJOR, 30.0), 512);
    // Read after the opening silence and the D major part, so the difference checked below comes
    // from the 4 s gap and the music after it alone.
    const std::int64_t generation = a.generation();
    feedBlocks(a, std::vector<float>(static_cast<std::size_t>(4 * kSr), 0.0f), 512);
    feedBlocks(a, music(A_MINOR, 8.0), 512);
    EXPECT_EQ(a.generation(), generation + 1);
    ASSERT_TRUE(a.key().has_value());
    EXPECT_EQ(a.key()->tonic, 9);
    EXPECT_TRUE(a.key()->minor);
    ASSERT_TRUE(a.fileKey().has_value());
    EXPECT_EQ(a.fileKey()->tonic, 2);
    EXPECT_FALSE(a.fileKey()->minor);

    a.reset();
    EXPECT_FALSE(a.key().has_value());
    EXPECT_FALSE(a.fileKey().has_value());
    // A missing key alone would not show that the gathered notes are gone; the zero profile does.
    for (double v : a.preciseKey()->wholeProfile()) {
        EXPECT_EQ(v, 0.0);
    }
}

TEST(PreciseKey, SameStateWhateverTheBlockSizes) {
    const auto s = music(FS_MINOR, 20.0, 131.0, -12.0);
    Analyzer ref = precise();
    feedBlocks(ref, s, 512);
    // From one sample at a time to about 2 s in one call. None of these sizes is the 512 of the
    // reference.
    for (std::size_t block : {1u, 7u, 480u, 4096u, 100000u}) {
        Analyzer a = precise();
        feedBlocks(a, s, block);
        EXPECT_EQ(a.key(), ref.key()) << block;
        EXPECT_EQ(a.fileKey(), ref.fileKey()) << block;
        EXPECT_EQ(a.tonality(), ref.tonality()) << block;
        EXPECT_EQ(a.fileTonality(), ref.fileTonality()) << block;
        for (std::size_t i = 0; i < 12; ++i) {
            // Equal keys could hide small differences in the sums behind them, so the profiles are
            // compared bit by bit as well.
            EXPECT_TRUE(same(a.preciseKey()->wholeProfile()[i], ref.preciseKey()->wholeProfile()[i])) << block;
            EXPECT_TRUE(same(a.preciseKey()->liveProfile()[i], ref.preciseKey()->liveProfile()[i])) << block;
        }
    }
}

TEST(PreciseKey, LeavesEveryStandardResultUnchanged) {
    // The precise estimator widens the shared transform; every standard
    // result must stay bit for bit what the standard analyzer gives, at every
    // block, across a silent gap and its restart.
    auto s = music(D_MAJOR, 18.0, 124.0, 20.0);
    // Appends 3 s of zeros after the 18 s of D major; the A minor part that follows makes both
    // analyzers start again after a gap.
    s.resize(s.size() + static_cast<std::size_t>(3 * kSr), 0.0f);
    const auto more = synth(97.0, A_MINOR, 12.0, kSr, -25.0);  // with noise
    s.insert(s.end(), more.begin(), more.end());
    Analyzer standard(kSr);
    Analyzer withPrecise = precise();
    for (std::size_t pos = 0; pos < s.size(); pos += 2000) {
        const auto block = std::span(s).subspan(pos, std::min<std::size_t>(2000, s.size() - pos));
        standard.feed(block);
        withPrecise.feed(block);
        const std::string where = "at sample " + std::to_string(pos);
        // The key is read by `standardKey` on one side, because `key` there reports the precise
        // estimate.
        ASSERT_EQ(withPrecise.standardKey(), standard.key()) << where;
        ASSERT_EQ(withPrecise.bpm(), standard.bpm()) << where;
        ASSERT_EQ(withPrecise.tuningCents(), standard.tuningCents()) << where;
        ASSERT_TRUE(same(withPrecise.tuningConf(), standard.tuningConf())) << where;
        for (std::size_t i = 0; i < 12; ++i) {
            ASSERT_TRUE(same(withPrecise.chroma()[i], standard.chroma()[i])) << where;
        }
        ASSERT_EQ(withPrecise.generation(), standard.generation()) << where;
    }
    // No method was set on this analyzer, so this also pins the default. Its file key is simply
    // its current key.
    EXPECT_EQ(standard.keyMethod(), KeyMethod::Standard);
    EXPECT_EQ(standard.fileKey(), standard.key());
    EXPECT_TRUE(withPrecise.key().has_value());
}

// Magnitudes of one 8192-point frame of `s` at 48 kHz.
std::vector<float> spectrum(const std::vector<float>& s) {
    // Takes the newest 8192 samples. `s` must hold at least that many, or the unsigned subtraction
    // below wraps round.
    FFT fft(8192);
    const auto m = fft.run(std::span(s).subspan(s.size() - 8192));
    // Copied into a vector of its own, so the caller holds nothing that depends on the local
    // `fft`.
    return {m.begin(), m.end()};
}

std::vector<float> harmonicTone(double f0, int partials, double decay) {
    std::vector<float> s(8192);
    for (std::size_t i = 0; i < s.size(); ++i) {
        double v = 0.0;
        for (int h = 1; h <= partials; ++h) {
            v += std::pow(decay, h - 1) * std::sin(6.283185307179586 * f0 * h * static_cast<double>(i) / kSr);
        }
        s[i] = static_cast<float>(0.1 * v);
    }
    return s;
}

TEST(PreciseKey, NonFiniteMagnitudesLeaveTheEstimateFinite) {
    // A D major triad.
    auto triad = harmonicTone(146.83, 5, 0.7);
    // F sharp and A, the third and the fifth above the D.
    for (double f : {185.0, 220.0}) {
        const auto t = harmonicTone(f, 5, 0.7);
        for (std::size_t i = 0; i < triad.size(); ++i) {
            triad[i] += t[i];
        }
    }
    const auto clean = spectrum(triad);
    PreciseKey k(kSr);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Of the 60 frames 34 stay untouched, 17 are spoiled in some bins and 9 in every bin. The key
    // must come from what is left.
    for (int frame = 0; frame < 60; ++frame) {
        auto mag = clean;
        if (frame % 3 == 1) {
            // The stride grows with the frame, so different bins are hit: frame 1 spoils bins 0,
            // 6, 12, frame 4 spoils 0, 9, 18.
            for (std::size_t i = 0; i < mag.size(); i += 5 + static_cast<std::size_t>(frame)) {
                mag[i] = bad[i % 3];
            }
        }
        if (frame % 7 == 3) {
            for (float& v : mag) {
                // The whole frame gets one value, a different one from case to case: frame 3 is
                // all NaN, frame 10 all +infinity, frame 17 all -infinity.
                v = bad[static_cast<std::size_t>(frame) % 3];
            }
        }
        // The optional value is present on odd frames only, so spoiled magnitudes arrive both with
        // it and without it.
        k.addFrame(mag, frame % 2 ? std::optional<double>(12.0) : std::nullopt);
        k.update();
    }
    for (double v : k.wholeProfile()) {
        ASSERT_TRUE(std::isfinite(v));
    }
    ASSERT_TRUE(k.key().has_value());
    EXPECT_TRUE(std::isfinite(k.key()->conf));
    EXPECT_EQ(k.key()->tonic, 2);
    EXPECT_FALSE(k.key()->minor);
}

TEST(PreciseKey, NonFiniteSamplesInTheAnalyzerLeaveTheKeyFinite) {
    auto s = music(FS_MINOR, 16.0);
    // One burst of 700 bad samples, about 15 ms, in each second of the music. The inner bound
    // keeps a burst from running past the end.
    for (std::size_t i = 20000; i < s.size(); i += 48000) {
        for (std::size_t j = i; j < std::min(i + 700, s.size()); ++j) {
            s[j] = (j % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                : (j % 3 == 1 ? std::numeric_limits<float>::infinity()
                                              : -std::numeric_limits<float>::infinity());
        }
    }
    Analyzer a = precise();
    feedBlocks(a, s, 512);
    ASSERT_TRUE(a.key().has_value());
    EXPECT_TRUE(std::isfinite(a.key()->conf));
    EXPECT_EQ(a.key()->tonic, 6);
    EXPECT_TRUE(a.key()->minor);
}

}  // namespace
}  // namespace quelvo

namespace quelvo {
namespace {

// The live window's switch: both estimators keep what they gathered, and the
// switch only changes which key is reported.
TEST(PreciseKeySwitch, SwitchingBackAndForthKeepsBothEstimates) {
    Analyzer a(48000.0);
    a.setKeyMethod(KeyMethod::Precise);
    const auto s = synth(112.0, FS_MINOR, 20.0, 48000.0, 0.0);
    for (std::size_t i = 0; i < s.size(); i += 512) {
        a.feed(std::span<const float>(s).subspan(i, std::min<std::size_t>(512, s.size() - i)));
    }
    ASSERT_TRUE(a.key().has_value());
    // A copy, kept to compare with after the method has been changed twice.
    const std::optional<KeyResult> precise = a.key();

    a.setKeyMethod(KeyMethod::Standard);
    EXPECT_EQ(a.keyMethod(), KeyMethod::Standard);
    EXPECT_EQ(a.key(), a.standardKey());
    // Nothing is fed between the switch and this read, so the snapshot has to follow the new
    // method without waiting for more sound.
    EXPECT_EQ(a.snapshot().key, a.standardKey());

    a.setKeyMethod(KeyMethod::Precise);
    EXPECT_EQ(a.key(), precise) << "the precise estimate goes on, it is not started again";
    EXPECT_EQ(a.snapshot().key, precise);
}

}  // namespace
}  // namespace quelvo
