/*
 * Checks the magnitude transform in two ways: against answers that can be worked out by hand
 * (ones, zeros, sines on a bin) and, bit for bit, against a plain reference loop at each vector
 * level the machine supports. A run takes the newest n samples and gives n/2 magnitudes, or fewer
 * when a bin count is asked for. The sizes and inputs it must refuse are tested too, as is that
 * one run leaves no trace in the next.
 */
#include "engine/fft.h"

#include "reference.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quelvo {
namespace {

// A span owns nothing, so a result that is compared after another run() on the same FFT is copied
// out first.
std::vector<float> copyOf(std::span<const float> s) { return {s.begin(), s.end()}; }

TEST(FFT, OnesGiveTheWindowSumAtDcAndLittleElsewhere) {
    FFT fft(2048);
    const std::vector<float> ones(2048, 1.0f);
    const auto mag = copyOf(fft.run(ones));
    ASSERT_EQ(mag.size(), 1024u);
    // The window sums to (n - 1) / 2, here 2047 / 2 = 1023.5; its first side bin holds half of
    // that.
    EXPECT_NEAR(mag[0], 1023.5, 0.01);
    EXPECT_NEAR(mag[1], 1023.5 / 2, 0.5);
    for (std::size_t k = 2; k < mag.size(); ++k) {
        EXPECT_LT(mag[k], 0.002 * mag[0]) << "bin " << k;
    }
}

TEST(FFT, ReadsOnlyTheNewestNSamples) {
    FFT fft(1024);
    // The last 1024 of the 4800 samples are 3776 to 4799; the equality below is exact, so a start
    // one sample off would show.
    std::vector<float> longer = testsig::sine(1234.0, 0.7, 0.1, 48000.0);  // 4800 samples
    const auto fromLong = copyOf(fft.run(longer));
    const std::vector<float> tail(longer.end() - 1024, longer.end());
    const auto fromTail = copyOf(fft.run(tail));
    EXPECT_EQ(fromLong, fromTail);
}

TEST(FFT, ZerosGiveZeros) {
    FFT fft(512);
    const std::vector<float> zeros(512, 0.0f);
    for (float v : fft.run(zeros)) {
        EXPECT_EQ(v, 0.0f);
    }
}

TEST(FFT, SinusoidOnABinPeaksThereWithHalfHeightNeighbours) {
    // Holds for bins away from DC and Nyquist, where the mirrored negative
    // frequency does not overlap the main lobe.
    const std::int64_t n = 2048;
    const double amplitude = 0.8;
    for (std::int64_t k0 : {3, 100, 700, 1000}) {
        FFT fft(n);
        std::vector<float> x(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            x[static_cast<std::size_t>(i)] = static_cast<float>(
                amplitude * std::sin(testsig::kTwoPi * static_cast<double>(k0 * i) / static_cast<double>(n)));
        }
        const auto mag = copyOf(fft.run(x));
        // Half of the amplitude falls on the positive frequency, times the window sum (n - 1) / 2:
        // 0.8 * 2047 / 4 = 409.4, with about 204.7 in each neighbour.
        const double expected = amplitude * static_cast<double>(n - 1) / 4.0;
        const auto k = static_cast<std::size_t>(k0);
        EXPECT_NEAR(mag[k], expected, 0.002 * expected) << "bin " << k0;
        EXPECT_NEAR(mag[k - 1], expected / 2, 0.01 * expected) << "bin " << k0;
        EXPECT_NEAR(mag[k + 1], expected / 2, 0.01 * expected) << "bin " << k0;
    }
}

// n / 2 rounds down to 0 bins for n = 1, and n = 0 takes even an empty input; neither size is an
// error.
TEST(FFT, DegenerateSizesGiveEmptyResults) {
    FFT one(1);
    const std::vector<float> x{0.5f, 0.25f};
    EXPECT_TRUE(one.run(x).empty());
    FFT zero(0);
    EXPECT_TRUE(zero.run({}).empty());
}

TEST(FFT, RefusesBadSizesAndShortInput) {
    EXPECT_THROW(FFT(-1), std::invalid_argument);
    EXPECT_THROW(FFT(-2048), std::invalid_argument);
    // 1000 is positive but no power of two; 255 samples below are one short of n = 256.
    EXPECT_THROW(FFT(1000), std::invalid_argument);
    FFT fft(256);
    const std::vector<float> shortInput(255, 1.0f);
    EXPECT_THROW(fft.run(shortInput), std::invalid_argument);
}

TEST(FFT, RunsDoNotDependOnEarlierCalls) {
    FFT fft(256);
    const auto tone = testsig::sine(3000.0, 0.5, 0.01, 48000.0);
    const auto first = copyOf(fft.run(tone));
    // A different tone in between, its result dropped: anything left in the work buffers would
    // change the third run, which must equal the first exactly.
    fft.run(testsig::sine(9000.0, 0.9, 0.01, 48000.0));
    EXPECT_EQ(copyOf(fft.run(tone)), first);
}

// Equal bits, or both NaN (a NaN's payload is not part of the result).
bool sameFloat(float a, float b) {
    // A plain == would take 0.0 and -0.0 for equal and would fail on NaN, which the overflowing
    // input can produce.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

std::vector<SimdLevel> levelsHere() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Vec128, SimdLevel::Vec256}) {
        if (simdLevelSupported(level)) {
            levels.push_back(level);
        }
    }
    return levels;
}

TEST(FFT, EveryLevelAndBinCountMatchesTheTextbookLoopBitForBit) {
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Powers of ten from 1e-40, below the smallest normal float (about 1.2e-38), up to 1e38, close
    // to the largest.
    std::uniform_real_distribution<float> exponent(-40.0f, 38.0f);
    struct Input {
        const char* name;
        std::vector<float> samples;
    };
    const std::size_t length = 32768 + 37;  // longer than any n: only the tail is read
    std::vector<Input> inputs;
    inputs.push_back({"uniform", {}});
    inputs.push_back({"music", testsig::music(1.0, 48000.0)});
    inputs.push_back({"wide range incl. subnormals", {}});
    inputs.push_back({"overflowing", {}});
    inputs.push_back({"signed zeros", {}});
    // The indices follow the push_back order above; entry 1, the music, is already filled and is
    // skipped here.
    for (std::size_t i = 0; i < length; ++i) {
        inputs[0].samples.push_back(unit(rng));
        inputs[2].samples.push_back(unit(rng) * std::pow(10.0f, exponent(rng)));
        inputs[3].samples.push_back(unit(rng) * std::numeric_limits<float>::max());
        inputs[4].samples.push_back(i % 3 == 0 ? -0.0f : 0.0f);
    }
    for (const auto& input : inputs) {
        // Even and odd numbers of stages after the first lane-wide ones, and
        // bin counts around lane multiples and stage sizes.
        for (std::int64_t n : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 2048, 4096, 8192, 32768}) {
            const auto expected = reference::magnitudes(input.samples, n);
            // A negative count or one above n / 2 means all bins: for n = 512, 469 gives 256 bins,
            // while for n = 2048 it gives 469. The expected values are computed once with all
            // bins, so a smaller count must leave the bins it keeps unchanged.
            for (std::int64_t bins : {-1, 469, 359, 0, 1, 7, 8, 9, 63, 64, 65, 511, 512, 513}) {
                for (SimdLevel level : levelsHere()) {
                    FFT fft(n, bins, level);
                    const auto got = fft.run(input.samples);
                    const std::string where = std::string(input.name) + " n=" + std::to_string(n) +
                                              " bins=" + std::to_string(bins) + " " + simdLevelName(level);
                    const std::size_t wanted =
                        bins < 0 || bins > n / 2 ? static_cast<std::size_t>(n / 2) : static_cast<std::size_t>(bins);
                    ASSERT_EQ(got.size(), wanted) << where;
                    for (std::size_t k = 0; k < got.size(); ++k) {
                        ASSERT_TRUE(sameFloat(got[k], expected[k]))
                            << where << " bin " << k << ": " << got[k] << " vs " << expected[k];
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quelvo
