/*
 * Feeds steady sines to a whole analyzer and checks the offset from A440 in cents, its confidence
 * and the pitch class that comes out strongest. The estimate is optional: it stays empty until
 * enough frames have been integrated, and a reset empties it again. The last test drives the
 * integrator directly.
 */
#include "engine/analyzer.h"
#include "engine/tuning.h"

#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quelvo {
namespace {

TEST(Tuning, SteadySinesGiveTheirOffset) {
    struct Case {
        double hz;
        double cents;
    };
    for (const Case c : {Case{440.0, 0.0}, Case{445.0, 1200.0 * std::log2(445.0 / 440.0)},
                         Case{432.0, 1200.0 * std::log2(432.0 / 440.0)}}) {
        Analyzer a(48000.0);
        a.feed(testsig::sine(c.hz, 0.5, 4.0, 48000.0));
        ASSERT_TRUE(a.tuningCents().has_value()) << c.hz;
        EXPECT_NEAR(*a.tuningCents(), c.cents, 0.5) << c.hz;
        EXPECT_GT(a.tuningConf(), 0.95) << c.hz;
        const auto& chroma = a.chroma();
        EXPECT_EQ(std::max_element(chroma.begin(), chroma.end()) - chroma.begin(), 9) << c.hz;
    }
}

TEST(Tuning, AppearsAtTheThirteenthFrame) {
    Analyzer a(48000.0);
    const auto tone = testsig::sine(440.0, 0.5, 2.0, 48000.0);
    // Twelve frames of 4096 samples leave the decayed count at 11.78. The thirteenth gives about
    // 11.78 * 0.9966 + 1 = 12.74, and only then is there an estimate.
    const std::size_t frame = 8 * 512;
    a.feed(std::span(tone).first(12 * frame));
    EXPECT_FALSE(a.tuningCents().has_value());
    EXPECT_GT(a.tuningConf(), 0.0);
    EXPECT_NEAR(a.tuningState().tuneN, 11.78, 0.01);
    a.feed(std::span(tone).subspan(12 * frame, frame));
    EXPECT_TRUE(a.tuningCents().has_value());
    EXPECT_NEAR(a.tuningState().tuneN, 12.74, 0.01);
}

TEST(Tuning, AQuarterToneSharpSitsOnTheWrapAround) {
    Analyzer a(48000.0);
    a.feed(testsig::sine(440.0 * std::pow(2.0, 0.5 / 12.0), 0.5, 3.0, 48000.0));
    ASSERT_TRUE(a.tuningCents().has_value());
    // Halfway between A and A#, +50 and -50 cents describe the same pitch, so either sign is
    // right.
    EXPECT_NEAR(std::abs(*a.tuningCents()), 50.0, 1.0);
}

TEST(Tuning, ResetForgetsTheEstimate) {
    Analyzer a(48000.0);
    a.feed(testsig::sine(445.0, 0.5, 2.0, 48000.0));
    ASSERT_TRUE(a.tuningCents().has_value());
    a.reset();
    EXPECT_FALSE(a.tuningCents().has_value());
    EXPECT_EQ(a.tuningConf(), 0.0);
    EXPECT_EQ(a.tuningState().tuneN, 0.0);
}

TEST(Tuning, AFrameWithoutPeaksLeavesTheIntegratorAlone) {
    TuningIntegrator t;
    t.update(TuningFrameSums{}, 0.99);
    EXPECT_EQ(t.tuneN, 0.0);
    EXPECT_EQ(t.tuningConf, 0.0);
    EXPECT_FALSE(t.tuningCents.has_value());
}

}  // namespace
}  // namespace quelvo
