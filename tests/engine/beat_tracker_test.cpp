#include "engine/analyzer.h"
#include "engine/beat_tracker.h"

#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace quelvo {
namespace {

constexpr double kSr = 44100.0;

void feed(Analyzer& a, const std::vector<float>& s, std::size_t block = FEED_BLOCK) {
    for (std::size_t pos = 0; pos < s.size(); pos += block) {
        a.feed(std::span(s).subspan(pos, std::min(block, s.size() - pos)));
    }
}

std::vector<double> trackedBeats(const std::vector<float>& s, std::size_t block = FEED_BLOCK,
                                 TempoMethod method = TempoMethod::Standard) {
    Analyzer a(kSr);
    a.setTempoMethod(method);
    a.trackBeats(0);
    feed(a, s, block);
    a.finishBeats();
    return {a.beats().begin(), a.beats().end()};
}

// Distance from t to the nearest multiple of `beat`.
double phaseError(double t, double beat) { return std::abs(t - std::round(t / beat) * beat); }

// testsig::music clicks on every beat from t = 0: each tracked beat lies on a
// click, none is missed or doubled, from the start of the sound on.
TEST(BeatTracker, FindsTheClicksOfAClickTrack) {
    for (const double bpm : {72.0, 100.0, 120.0, 138.0, 150.0}) {
        for (const TempoMethod method : {TempoMethod::Standard}) {
            const double seconds = 20.0;
            const double beat = 60.0 / bpm;
            const auto beats = trackedBeats(testsig::music(seconds, kSr, bpm), FEED_BLOCK, method);
            ASSERT_FALSE(beats.empty()) << bpm;
            double worst = 0.0;
            for (double t : beats) {
                worst = std::max(worst, phaseError(t, beat));
            }
            EXPECT_LT(worst, 0.025) << bpm << " BPM";
            // Every click after the first beat is found (the last one may
            // lie too close to the end to show a peak).
            const double clicks = std::floor((seconds - beats.front()) / beat);
            EXPECT_GE(static_cast<double>(beats.size()), clicks) << bpm << " BPM";
            EXPECT_LE(static_cast<double>(beats.size()), clicks + 1.0) << bpm << " BPM";
            EXPECT_LT(beats.front(), 1.0) << bpm << " BPM";
            for (std::size_t k = 1; k < beats.size(); ++k) {
                EXPECT_NEAR(beats[k] - beats[k - 1], beat, 0.03) << bpm << " BPM, beat " << k;
            }
        }
    }
}

TEST(BeatTracker, BlockSizesGiveTheSameBeats) {
    const auto music = testsig::music(12.0, kSr, 132.0);
    const auto reference = trackedBeats(music);
    ASSERT_GT(reference.size(), 20u);
    for (const std::size_t block : {1u, 37u, 480u, 4096u, 100000u}) {
        EXPECT_EQ(trackedBeats(music, block), reference) << block;
    }
}

TEST(BeatTracker, ResetStartsAfreshAndSilenceCarriesNoBeat) {
    const auto music = testsig::music(10.0, kSr, 120.0);
    Analyzer a(kSr);
    a.trackBeats(0);
    feed(a, testsig::music(9.0, kSr, 97.0));
    ASSERT_FALSE(a.beats().empty());
    a.reset();
    EXPECT_TRUE(a.beats().empty());
    feed(a, music);
    a.finishBeats();
    EXPECT_EQ(std::vector<double>(a.beats().begin(), a.beats().end()), trackedBeats(music));

    // Silence alone has no beats; sound, a gap that restarts the analyzer
    // and sound again has none inside the gap, and beats again after it.
    EXPECT_TRUE(trackedBeats(testsig::silence(static_cast<std::size_t>(10.0 * kSr))).empty());
    auto gapped = music;
    testsig::append(gapped, testsig::silence(static_cast<std::size_t>(4.0 * kSr)));
    testsig::append(gapped, music);
    const auto beats = trackedBeats(gapped);
    EXPECT_EQ(std::count_if(beats.begin(), beats.end(), [](double t) { return t > 10.1 && t < 13.9; }), 0);
    EXPECT_GT(std::count_if(beats.begin(), beats.end(), [](double t) { return t > 16.0; }), 10);
}

// The tracker alone, on onset trains: exact frames, a tempo change, bounded
// storage.
TEST(BeatTracker, FollowsAnOnsetTrainThroughATempoChange) {
    const double fps = 100.0;
    BeatTracker t(fps, 0.0, 0);
    // 120 BPM (50 frames) for 10 s, then 150 BPM (40 frames) for 10 s.
    std::vector<std::int64_t> truth;
    for (std::int64_t n = 5; n < 1000; n += 50) truth.push_back(n);
    for (std::int64_t n = truth.back() + 40; n < 2000; n += 40) truth.push_back(n);
    std::size_t next = 0;
    for (std::int64_t n = 0; n < 2000; ++n) {
        const bool onset = next < truth.size() && truth[next] == n;
        next += onset ? 1 : 0;
        t.hop(onset ? 1.0f : 0.0f, false);
        if (n % 50 == 0 && n >= 250) {
            t.setTempo(n < 1100 ? 120.0 : 150.0);  // the tempo estimate lags
        }
    }
    t.finish();
    std::vector<double> expected;
    for (std::int64_t n : truth) expected.push_back(static_cast<double>(n + 1) / fps);
    ASSERT_EQ(t.beats().size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(t.beats()[k], expected[k], 1e-9) << k;
    }
}

TEST(BeatTracker, KeepsOnlyTheNewestBeatsItHasRoomFor) {
    BeatTracker t(100.0, 0.0, 8);
    t.setTempo(120.0);
    double newest = 0.0;
    for (std::int64_t n = 0; n < 6000; ++n) {
        t.hop(n % 50 == 0 ? 1.0f : 0.0f, false);
        ASSERT_LE(t.beats().size(), 8u);
        if (!t.beats().empty()) {
            EXPECT_GE(t.beats().back(), newest);
            newest = t.beats().back();
        }
    }
    EXPECT_GT(newest, 58.0);
    EXPECT_TRUE(std::is_sorted(t.beats().begin(), t.beats().end()));
}

}  // namespace
}  // namespace quelvo
