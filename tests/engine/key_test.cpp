/*
 * Checks the two steps of key finding separately. addChromaFrame turns one frame of FFT magnitudes
 * into weights for the twelve pitch classes and adds them to an array the caller owns; estimateKey
 * ranks the keys from such an array, or gives nothing while it holds too little. The correlation
 * with the key profiles has worked examples of its own. Pitch classes count up from C = 0, so A is
 * 9.
 */
#include "engine/fft.h"
#include "engine/key.h"

#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quelvo {
namespace {

// One chroma array with the best key, the runner-up (altTonic, altMinor) and the confidence
// expected for it.
struct KeyCase {
    const char* name;
    std::array<double, 12> chroma;
    std::int64_t tonic;
    bool minor;
    std::int64_t altTonic;
    bool altMinor;
    double conf;
};

std::array<double, 12> scaled(std::array<double, 12> v, double by) {
    for (double& x : v) {
        x *= by;
    }
    return v;
}

TEST(KeyStep, RanksKeysAsTheProfilesSay) {
    // The triads are scaled by 5, which leaves a correlation as it is but lifts the sum well above
    // the minimum estimateKey asks for. A flat array favours no key: C major comes first, C minor
    // second, with confidence 0.
    const KeyCase cases[] = {
        {"C E G", scaled({1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0}, 5), 0, false, 4, true, 0.7747},
        {"A C E", scaled({1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, 5), 9, true, 0, false, 1.0},
        {"major profile", MAJOR_PROFILE, 0, false, 9, true, 1.0},
        {"flat", scaled({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1), 0, false, 0, true, 0.0},
        {"only C", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false, 0, true, 0.275},
    };
    for (const auto& c : cases) {
        const auto key = estimateKey(c.chroma);
        ASSERT_TRUE(key.has_value()) << c.name;
        EXPECT_EQ(key->tonic, c.tonic) << c.name;
        EXPECT_EQ(key->minor, c.minor) << c.name;
        EXPECT_EQ(key->altTonic, c.altTonic) << c.name;
        EXPECT_EQ(key->altMinor, c.altMinor) << c.name;
        EXPECT_NEAR(key->conf, c.conf, 0.001) << c.name;
    }
}

TEST(KeyStep, CorrelationsOfTheWorkedExamples) {
    const std::array<double, 12> ceg{1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_NEAR(pearson(ceg, MAJOR_PROFILE), 0.8338, 0.0001);
    // A lone C barely tells major from minor, 0.6845 against 0.6842, so a small change to either
    // profile could swap the two keys in the "only C" case above.
    std::array<double, 12> onlyC{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_NEAR(pearson(onlyC, MAJOR_PROFILE), 0.6845, 0.0001);
    EXPECT_NEAR(pearson(onlyC, MINOR_PROFILE), 0.6842, 0.0001);
    // Equal values have no variance, which would make the correlation 0 / 0; the result has to be
    // exactly 0, not NaN.
    const std::array<double, 12> flat{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(pearson(flat, MAJOR_PROFILE), 0.0);
}

TEST(KeyStep, NeedsAProfileSummingToOne) {
    std::array<double, 12> chroma{};
    // The bound is inclusive: 0.999 gives no key, 1.0 does. One frame adds a total of about 1, as
    // the sine test below checks.
    chroma[0] = 0.999;
    EXPECT_FALSE(estimateKey(chroma).has_value());
    chroma[0] = 1.0;
    EXPECT_TRUE(estimateKey(chroma).has_value());
}

std::size_t dominant(const std::array<double, 12>& chroma) {
    // On a tie max_element returns the first maximum, so the lowest pitch class wins.
    return static_cast<std::size_t>(std::max_element(chroma.begin(), chroma.end()) - chroma.begin());
}

TEST(ChromaFrame, ASteadySineLandsOnItsPitchClass) {
    const double sr = 48000.0;
    struct Case {
        double hz;
        std::size_t pc;
    };
    // 445 Hz is about 20 cents above A, less than the 50 at which the next semitone would be
    // nearer, so it still counts as 9.
    for (const Case c : {Case{440.0, 9}, Case{261.63, 0}, Case{445.0, 9}}) {
        FFT fft(8192);
        const auto x = testsig::sine(c.hz, 0.5, 0.2, sr);
        std::array<double, 12> chroma{};
        TuningFrameSums sums;
        ASSERT_TRUE(addChromaFrame(fft.run(x), sr, std::nullopt, chroma, sums));
        EXPECT_EQ(dominant(chroma), c.pc) << c.hz;
        // A frame's weights sum to 1 although the sine's amplitude is 0.5, so loudness does not
        // decide how much a frame counts.
        EXPECT_NEAR(chroma[0] + chroma[1] + chroma[2] + chroma[3] + chroma[4] + chroma[5] + chroma[6] + chroma[7] +
                        chroma[8] + chroma[9] + chroma[10] + chroma[11],
                    1.0, 1e-9);
        EXPECT_GT(chroma[c.pc], 0.98) << c.hz;  // the main peak carries ~99 % of the weight
    }
}

TEST(ChromaFrame, TuningShiftsThePitchGrid) {
    // A tone 80 cents above A counts as B-flat on an untuned grid, and as A
    // once the music is known to be 40 cents sharp.
    const double sr = 48000.0;
    FFT fft(8192);
    const auto x = testsig::sine(440.0 * std::pow(2.0, 0.8 / 12.0), 0.5, 0.2, sr);
    const auto mag = fft.run(x);
    std::array<double, 12> untuned{};
    std::array<double, 12> tuned{};
    TuningFrameSums sums;
    addChromaFrame(mag, sr, std::nullopt, untuned, sums);
    // With the grid moved up by 40 cents the tone lies 80 - 40 = 40 cents above A, which rounds
    // down to 9; without it, 80 cents round up to 10.
    addChromaFrame(mag, sr, 40.0, tuned, sums);
    EXPECT_EQ(dominant(untuned), 10u);
    EXPECT_EQ(dominant(tuned), 9u);
}

TEST(ChromaFrame, OnlyBinsBetween65And2100HzCanBePeaks) {
    const double sr = 48000.0;  // peaks are looked for in bins 12..357
    struct Case {
        std::size_t bin;
        bool counted;
    };
    // A bin is 48000 / 8192 = 5.86 Hz wide: bin 11 lies at 64.5 Hz and bin 12 at 70.3 Hz. At the
    // top, 357 is 2091.8 Hz, and 358 is already left out at 2097.7 Hz.
    for (const Case c : {Case{11, false}, Case{12, true}, Case{357, true}, Case{358, false}}) {
        std::vector<float> mag(4096, 0.0f);
        mag[c.bin] = 10.0f;
        std::array<double, 12> chroma{};
        TuningFrameSums sums;
        EXPECT_EQ(addChromaFrame(mag, sr, std::nullopt, chroma, sums), c.counted) << c.bin;
    }
}

TEST(ChromaFrame, AFrameWithoutPeaksChangesNothing) {
    // In a level spectrum no bin stands above its neighbours, so there is no peak to find. The 7.0
    // set beforehand would reveal a frame that cleared or rescaled the array.
    std::vector<float> mag(4096, 1.0f);
    std::array<double, 12> chroma{};
    chroma[3] = 7.0;
    const auto before = chroma;
    TuningFrameSums sums;
    EXPECT_FALSE(addChromaFrame(mag, 48000.0, std::nullopt, chroma, sums));
    EXPECT_EQ(chroma, before);
    EXPECT_EQ(sums.sumMag, 0.0);
}

}  // namespace
}  // namespace quelvo
