/*
 * Feeds synthetic signals with known properties to an Analyzer and checks the estimates and
 * counters it shows afterwards. Samples are gathered into hops of 512 across calls to feed, so
 * expected counts are worked out in hops, 93.75 a second at 48 kHz. Key, tempo and tuning stay
 * empty until enough music has been heard, and a reset empties them again and raises the
 * generation, which starts at 1. Several tests therefore first assert that the estimates exist, as
 * otherwise a later check that they vanished or survived would prove nothing.
 */
#include "engine/analyzer.h"

#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace quelvo {
namespace {

using Bands = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The expected numbers follow from the rate: fps is sr / 512, and the envelope holds 12 s of
// frames, rounded down, so 44100 Hz gives 86.1328125 * 12 = 1033.59, thus 1033. Bands are pairs of
// bin numbers, each starting where the last ended. A bin is sr / 2048 wide, so the last edge at 48
// kHz is 469 * 23.4375 = 10992 Hz, just under 11 kHz. Bin 0, the constant part, belongs to no
// band.
TEST(Analyzer, ConstructionSetsUpBandsAndEnvelope) {
    struct Case {
        double sr;
        double fps;
        std::size_t envLength;
        Bands bands;
    };
    const Case cases[] = {
        {48000.0, 93.75, 1125, {{1, 2},     {2, 3},     {3, 4},     {4, 5},     {5, 6},     {6, 7},
                                {7, 8},     {8, 9},     {9, 12},    {12, 15},   {15, 19},   {19, 25},
                                {25, 31},   {31, 40},   {40, 51},   {51, 66},   {66, 84},   {84, 107},
                                {107, 137}, {137, 175}, {175, 224}, {224, 287}, {287, 367}, {367, 469}}},
        {44100.0, 86.1328125, 1033, {{1, 2},     {2, 3},     {3, 4},     {4, 5},     {5, 6},     {6, 7},
                                     {7, 8},     {8, 10},    {10, 13},   {13, 16},   {16, 21},   {21, 27},
                                     {27, 34},   {34, 44},   {44, 56},   {56, 71},   {71, 91},   {91, 117},
                                     {117, 149}, {149, 191}, {191, 244}, {244, 312}, {312, 399}, {399, 510}}},
    };
    for (const auto& c : cases) {
        Analyzer a(c.sr);
        EXPECT_EQ(a.fps, c.fps);
        EXPECT_EQ(a.envLength(), c.envLength);
        EXPECT_EQ(a.bands(), c.bands);
        EXPECT_EQ(a.generation(), 1);
        EXPECT_FALSE(a.key().has_value());
        EXPECT_FALSE(a.bpm().has_value());
        EXPECT_FALSE(a.tuningCents().has_value());
        EXPECT_EQ(a.envCount(), 0);
    }
}

TEST(Analyzer, LowRatesHaveFewOrNoBands) {
    // At 4 kHz only bins up to 2 kHz exist: the bands stop at the last bin.
    Analyzer low(4000.0);
    ASSERT_FALSE(low.bands().empty());
    EXPECT_EQ(low.bands().back().second, 1024);
    // At 30 MHz a 2048-point bin is 14.6 kHz wide: no bin lies below 11 kHz,
    // so there are no bands and onset frames stay 0.
    Analyzer wide(30e6);
    EXPECT_TRUE(wide.bands().empty());
    // 0.01 s at 30 MHz is 300000 samples, or 585 whole hops, so frames are really produced with an
    // empty band list.
    wide.feed(testsig::sine(1e6, 0.5, 0.01, 30e6));
    EXPECT_GT(wide.envCount(), 0);
    EXPECT_FALSE(wide.bpm().has_value());
    EXPECT_THROW(Analyzer(0.0), std::invalid_argument);
    // NaN needs its own case: it compares false with every number, so a plain test for sr <= 0
    // would let it through.
    EXPECT_THROW(Analyzer(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
}

TEST(Analyzer, AHopNeeds512Samples) {
    Analyzer a(48000.0);
    // One sample short of a hop: nothing is analysed yet, but the 511 samples must be kept so that
    // the single one below completes the hop.
    a.feed(testsig::silence(511));
    EXPECT_EQ(a.silentHops(), 0);
    a.feed(testsig::silence(1));
    EXPECT_EQ(a.silentHops(), 1);
    // An empty block is valid input and changes nothing.
    a.feed({});
    EXPECT_EQ(a.silentHops(), 1);
    EXPECT_DOUBLE_EQ(a.silentSeconds(), 1.0 / 93.75);
}

// Everything a client or a test can see, compared bit for bit.
void expectSameState(const Analyzer& x, const Analyzer& y, const std::string& label) {
    // memcmp is stricter than == on doubles: it tells 0.0 from -0.0, and it accepts equal NaN
    // patterns.
    EXPECT_EQ(std::memcmp(x.chroma().data(), y.chroma().data(), sizeof(double) * 12), 0) << label;
    // Compares the vote table's own storage, so the votes must lie inside the object that
    // tempoVotes() refers to, and 402 must follow any change to the table's size.
    EXPECT_EQ(std::memcmp(&x.voting().tempoVotes(), &y.voting().tempoVotes(), sizeof(double) * 402), 0) << label;
    EXPECT_EQ(x.rms(), y.rms()) << label;
    EXPECT_EQ(x.key(), y.key()) << label;
    EXPECT_EQ(x.bpm(), y.bpm()) << label;
    EXPECT_EQ(x.tuningCents(), y.tuningCents()) << label;
    EXPECT_EQ(x.tuningConf(), y.tuningConf()) << label;
    EXPECT_EQ(x.silentSeconds(), y.silentSeconds()) << label;
    EXPECT_EQ(x.generation(), y.generation()) << label;
    EXPECT_EQ(x.envCount(), y.envCount()) << label;
    EXPECT_EQ(x.voting().tempoWinner(), y.voting().tempoWinner()) << label;
}

// The stream holds music, a gap and music at another tempo, so the comparison also covers a reset
// that falls at different places within the blocks.
TEST(Analyzer, BlockSizesDoNotChangeTheResult) {
    const double sr = 48000.0;
    auto stream = testsig::music(8.0, sr);
    testsig::append(stream, testsig::silence(static_cast<std::size_t>(3 * sr)));
    testsig::append(stream, testsig::music(6.0, sr, 128.0));

    Analyzer whole(sr);
    whole.feed(stream);
    ASSERT_TRUE(whole.key().has_value());
    ASSERT_TRUE(whole.bpm().has_value());
    ASSERT_EQ(whole.generation(), 2);  // the silence gap reset it once

    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> randomSize(0, 3000);
    // Size 0 stands for random sizes. The generator has a fixed seed, so a failure can be
    // repeated.
    for (std::size_t block : {std::size_t{1}, std::size_t{100}, std::size_t{512}, std::size_t{4096}, std::size_t{0}}) {
        Analyzer cut(sr);
        for (std::size_t pos = 0; pos < stream.size();) {
            // A random size may be 0, which feeds an empty block and leaves pos where it is; the
            // loop still ends because later draws move it on. The minimum keeps the last block
            // inside the stream.
            const std::size_t n = std::min(block == 0 ? randomSize(rng) : block, stream.size() - pos);
            cut.feed(std::span(stream).subspan(pos, n));
            pos += n;
        }
        expectSameState(whole, cut, block == 0 ? "random blocks" : "blocks of " + std::to_string(block));
    }
}

// 300 hops are 3.2 s, longer than the gap that causes a reset after music. With nothing heard
// before, there is nothing to forget, so the generation stays at 1.
TEST(Analyzer, ZerosAreSilenceAndSoundAfterThemIsNoReset) {
    Analyzer a(48000.0);
    a.feed(testsig::silence(300 * 512));
    EXPECT_EQ(a.silentHops(), 300);
    EXPECT_DOUBLE_EQ(a.silentSeconds(), 300 / 93.75);
    EXPECT_EQ(a.envCount(), 0);
    EXPECT_FALSE(a.key() || a.bpm() || a.tuningCents());
    a.feed(testsig::music(1.0, 48000.0));
    EXPECT_EQ(a.generation(), 1);
    EXPECT_EQ(a.silentHops(), 0);
}

TEST(Analyzer, SoundReturningAfterMoreThan2Point5SecondsResets) {
    const double sr = 48000.0;
    const auto music = testsig::music(6.0, sr);  // 6 s = 562.5 hops; pad to the grid
    // The two cases lie on either side of the limit: 234 / 93.75 = 2.496 s keeps the estimates,
    // 235 / 93.75 = 2.507 s drops them.
    for (const auto& [hops, resets] : {std::pair{234, false}, std::pair{235, true}}) {
        Analyzer a(sr);
        a.feed(music);
        // 288000 samples leave 256 over, so 256 zeros fill the hop. That hop is half music and
        // does not count as silent, which is why silentHops() below equals the hops fed next.
        a.feed(testsig::silence(512 - music.size() % 512));
        ASSERT_TRUE(a.key().has_value());
        ASSERT_TRUE(a.bpm().has_value());
        a.feed(testsig::silence(static_cast<std::size_t>(hops) * 512));
        EXPECT_EQ(a.silentHops(), hops);
        // One loud hop is enough to end the silence but far too little for new estimates, so after
        // a reset all three are still empty.
        a.feed(std::vector<float>(512, 0.1f));
        EXPECT_EQ(a.generation(), resets ? 2 : 1) << hops;
        EXPECT_EQ(a.key().has_value(), !resets) << hops;
        EXPECT_EQ(a.bpm().has_value(), !resets) << hops;
        EXPECT_EQ(a.tuningCents().has_value(), !resets) << hops;
    }
}

// A reset asked for by the client drops what was concluded about the music, while the level and
// the length of the silence describe the input itself and carry on.
TEST(Analyzer, ClientResetKeepsLevelAndSilence) {
    Analyzer a(48000.0);
    a.feed(testsig::music(7.0, 48000.0));
    a.feed(testsig::silence(20 * 512));
    ASSERT_TRUE(a.key() && a.bpm() && a.tuningCents());
    const float rms = a.rms();
    const double silent = a.silentSeconds();
    a.reset();
    EXPECT_EQ(a.generation(), 2);
    EXPECT_FALSE(a.key() || a.bpm() || a.tuningCents());
    EXPECT_EQ(a.chroma(), (std::array<double, 12>{}));
    EXPECT_EQ(a.rms(), rms);
    EXPECT_EQ(a.silentSeconds(), silent);
    // Makes sure the comparison above was not merely between two zeros.
    EXPECT_GT(silent, 0.0);
}

TEST(Analyzer, LevelOfSquareAndSine) {
    Analyzer square(48000.0);
    std::vector<float> sq(4096);
    for (std::size_t i = 0; i < sq.size(); ++i) {
        // Each sample is 1 or -1, so every square is 1 and the level is exact wherever a hop cuts
        // the wave.
        sq[i] = (i / 60) % 2 == 0 ? 1.0f : -1.0f;
    }
    square.feed(sq);
    EXPECT_EQ(square.rms(), 1.0f);
    Analyzer sine(48000.0);
    // 375 Hz has a period of 128 samples, four to a hop. A hop cutting a period would make the
    // level swing around 0.3 / sqrt(2) = 0.2121.
    sine.feed(testsig::sine(375.0, 0.3, 0.1, 48000.0));  // whole periods per hop
    EXPECT_NEAR(sine.rms(), 0.3 / std::sqrt(2.0), 1e-4);
}

TEST(Analyzer, KeyAndTempoOfSimpleMusic) {
    Analyzer a(48000.0);
    a.feed(testsig::music(12.0, 48000.0, 120.0));
    ASSERT_TRUE(a.key().has_value());
    // Tonics count semitones up from C = 0, so A is 9.
    EXPECT_EQ(a.key()->tonic, 9);  // A minor triad
    EXPECT_TRUE(a.key()->minor);
    ASSERT_TRUE(a.bpm().has_value());
    EXPECT_NEAR(a.bpm()->value, 120.0, 0.5);
}

// A single NaN in a transform spreads to all its bins, and in a running sum or a decaying average
// it would stay for good. Finite results at the end show that no such state kept it.
TEST(Analyzer, NonFiniteSamplesLeaveNoTraceOnceMusicFlowsAgain) {
    const double sr = 48000.0;
    const float bursts[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float bad : bursts) {
        Analyzer a(sr);
        auto stream = testsig::music(6.0, sr);
        // A short burst and a single bad sample inside the music.
        std::fill(stream.begin() + 100000, stream.begin() + 103000, bad);
        stream[200001] = bad;
        a.feed(stream);
        // Six more seconds of clean music give the estimates time to recover before they are
        // checked.
        a.feed(testsig::music(6.0, sr));
        EXPECT_TRUE(std::isfinite(a.rms())) << bad;
        for (double c : a.chroma()) {
            EXPECT_TRUE(std::isfinite(c)) << bad;
        }
        ASSERT_TRUE(a.key().has_value());
        EXPECT_TRUE(std::isfinite(a.key()->conf));
        ASSERT_TRUE(a.bpm().has_value());
        EXPECT_TRUE(std::isfinite(a.bpm()->value) && std::isfinite(a.bpm()->conf)) << bad;
        EXPECT_NEAR(a.bpm()->value, 120.0, 0.5) << bad;
        ASSERT_TRUE(a.tuningCents().has_value());
        EXPECT_TRUE(std::isfinite(*a.tuningCents()) && std::isfinite(a.tuningConf())) << bad;
    }
}

}  // namespace
}  // namespace quelvo
