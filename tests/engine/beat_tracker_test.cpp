#include "engine/analyzer.h"
#include "engine/beat_tracker.h"

#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
        for (const TempoMethod method : {TempoMethod::Standard, TempoMethod::Precise}) {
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

// A groove whose off-beats carry more, and louder, onsets than its beats: a
// low kick on every "and" (and, with `pickups`, another a sixteenth before
// each beat), and only a short bright hat on each beat, over a quiet held
// chord. The kicks' flux outweighs the hats'; the beat is still the hat's.
std::vector<float> offbeatGroove(double seconds, double sr, double bpm, bool pickups) {
    const auto n = static_cast<std::size_t>(seconds * sr);
    std::vector<float> s(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        s[i] =
            static_cast<float>(0.02 * (std::sin(testsig::kTwoPi * 220.0 * t) + std::sin(testsig::kTwoPi * 261.63 * t) +
                                       std::sin(testsig::kTwoPi * 329.63 * t)));
    }
    const double beat = 60.0 / bpm;
    auto kick = [&](double at) {
        const auto start = static_cast<std::size_t>(at * sr);
        double phase = 0.0;
        for (std::size_t i = start; i < n && i < start + static_cast<std::size_t>(0.25 * sr); ++i) {
            const double t = static_cast<double>(i - start) / sr;
            phase += testsig::kTwoPi * (50.0 + 100.0 * std::exp(-t / 0.02)) / sr;
            s[i] += static_cast<float>(0.8 * std::exp(-t / 0.08) * std::sin(phase));
        }
    };
    std::uint32_t noise = 12345u;
    auto hat = [&](double at) {
        const auto start = static_cast<std::size_t>(at * sr);
        float last = 0.0f;
        for (std::size_t i = start; i < n && i < start + static_cast<std::size_t>(0.04 * sr); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const auto white = static_cast<float>(static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            const double t = static_cast<double>(i - start) / sr;
            s[i] += static_cast<float>(0.15 * std::exp(-t / 0.01)) * (white - last);  // high-passed
            last = white;
        }
    };
    for (double t = 0.0; t + beat <= seconds; t += beat) {
        hat(t);
        kick(t + beat / 2.0);
        if (pickups) {
            kick(t + 0.75 * beat);
        }
    }
    return s;
}

// The beats fall on the hats, not on the kicks between them.
TEST(BeatTracker, FindsTheBeatOfAGrooveWhoseOffBeatsAreLouder) {
    struct Case {
        double bpm;
        bool pickups;
    };
    for (const Case c :
         {Case{100.0, false}, Case{120.0, false}, Case{135.0, false}, Case{110.0, true}, Case{128.0, true}}) {
        const double beat = 60.0 / c.bpm;
        const auto beats = trackedBeats(offbeatGroove(20.0, kSr, c.bpm, c.pickups));
        std::size_t late = 0;
        std::size_t onBeat = 0;
        for (const double t : beats) {
            if (t >= 5.0) {
                late += 1;
                onBeat += phaseError(t, beat) < 0.05 ? 1 : 0;
            }
        }
        ASSERT_GT(late, 20u) << c.bpm;
        EXPECT_GE(onBeat, late * 9 / 10) << c.bpm << " BPM, pickups " << c.pickups << ": " << onBeat << " of " << late;
    }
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

// Onsets on every beat and weaker ones between; for a passage the
// in-between onsets are the louder (a syncopated stretch), after it the
// groove returns, unless `lasting`: then the beats fall silent and the
// in-between onsets are all there is.
struct Passage {
    float beat;
    float between;
    std::int64_t beats;
    bool lasting;
};

std::vector<double> trackedTrain(const Passage& p, std::int64_t start, std::int64_t frames) {
    const double fps = 100.0;
    BeatTracker t(fps, 0.0, 0);
    t.setTempo(120.0);  // 50 frames
    for (std::int64_t n = 0; n < frames; ++n) {
        const std::int64_t k = n / 50;
        const bool inPassage = k >= start && (p.lasting || k < start + p.beats);
        float onset = 0.0f;
        if (n % 50 == 0) {
            onset = inPassage ? p.beat : 1.0f;
        } else if (n % 50 == 25) {
            onset = inPassage ? p.between : 0.9f;
        }
        t.hop(onset, false);
    }
    t.finish();
    return {t.beats().begin(), t.beats().end()};
}

// Bars whose off-beats are louder do not move the beat; off-beats that stay
// the only onsets become the beat within some bars.
TEST(BeatTracker, KeepsItsPhaseThroughASyncopatedPassage) {
    for (const Passage p :
         {Passage{0.7f, 1.2f, 16, false}, Passage{0.5f, 1.2f, 12, false}, Passage{0.0f, 1.0f, 8, false}}) {
        const auto beats = trackedTrain(p, 40, 120 * 50);
        std::size_t offBeat = 0;
        for (const double t : beats) {
            offBeat += std::fmod(t * 100.0 - 1.0 + 0.5, 50.0) > 25.0 ? 1 : 0;  // frame nearer 25 than 0 (mod 50)
        }
        EXPECT_EQ(offBeat, 0u) << p.beat << "/" << p.between << " for " << p.beats << " beats";
        EXPECT_GE(beats.size(), 115u) << p.beat << "/" << p.between;
    }
    const auto beats = trackedTrain(Passage{0.0f, 1.0f, 0, true}, 40, 120 * 50);
    ASSERT_FALSE(beats.empty());
    // From 40 beats (20 s) after the shift on, every beat is on the new phase.
    for (const double t : beats) {
        if (t > 40.0) {
            EXPECT_NEAR(std::fmod(t * 100.0 - 1.0, 50.0), 25.0, 1.0) << t;
        }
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
