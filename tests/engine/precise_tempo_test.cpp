#include "engine/analyzer.h"
#include "engine/precise_tempo.h"

#include "signals.h"
#include "tests/support/groove.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace quelvo {
namespace {

constexpr double kSr = 44100.0;

std::vector<float> groove(double bpm, double seconds, int subdivision = 2, double swing = 0.5, unsigned seed = 7) {
    return test::groove(bpm, seconds, kSr, subdivision, swing, seed);
}

void feed(Analyzer& a, const std::vector<float>& s, std::size_t block = FEED_BLOCK) {
    for (std::size_t pos = 0; pos < s.size(); pos += block) {
        a.feed(std::span(s).subspan(pos, std::min(block, s.size() - pos)));
    }
}

std::optional<double> preciseTempoAfter(const std::vector<float>& s) {
    Analyzer a(kSr);
    a.setTempoMethod(TempoMethod::Precise);
    feed(a, s);
    if (!a.bpm()) {
        return std::nullopt;
    }
    return a.bpm()->value;
}

bool within4(double est, double truth) { return std::abs(est - truth) <= 0.04 * truth; }

TEST(PreciseTempo, FindsTheBeatOfGroovesAcrossTheTempoRange) {
    struct Case {
        double bpm;
        int subdivision;
    };
    // Beats alone and beats with eighth-note hi-hats (faster grooves and
    // those the onsets alone leave open: LowOnsetsTellTheBeat... below).
    const Case cases[] = {
        {60.0, 1},  {66.0, 1},  {72.0, 2},  {85.0, 2},  {100.0, 2},
        {112.0, 1}, {120.0, 2}, {128.0, 2}, {140.0, 2}, {150.0, 2},
    };
    for (const Case& c : cases) {
        const auto est = preciseTempoAfter(groove(c.bpm, 20.0, c.subdivision));
        ASSERT_TRUE(est.has_value()) << c.bpm;
        EXPECT_TRUE(within4(*est, c.bpm)) << c.bpm << " BPM read as " << *est;
    }
}

TEST(PreciseTempo, SwingFeelsKeepTheBeat) {
    struct Case {
        std::string name;
        double bpm;
        int subdivision;
        double swing;
    };
    const Case cases[] = {
        {"swung eighths", 110.0, 2, 2.0 / 3.0},
        {"hard swing", 96.0, 2, 0.75},
        {"light swing, fast", 140.0, 2, 0.58},
        {"swung eighths, slow", 76.0, 2, 2.0 / 3.0},
    };
    for (const Case& c : cases) {
        const auto est = preciseTempoAfter(groove(c.bpm, 20.0, c.subdivision, c.swing));
        ASSERT_TRUE(est.has_value()) << c.name;
        EXPECT_TRUE(within4(*est, c.bpm)) << c.name << ": " << c.bpm << " BPM read as " << *est;
    }
}

// The standard tempo needs 5 s of onsets; the precise one starts from a
// shorter envelope, and its first reading is already the right one.
TEST(PreciseTempo, FirstTempoComesWithinFourSecondsAndRight) {
    for (const double bpm : {85.0, 100.0, 120.0, 128.0, 140.0}) {
        const auto s = groove(bpm, 8.0);
        Analyzer a(kSr);
        a.setTempoMethod(TempoMethod::Precise);
        std::size_t pos = 0;
        while (pos < s.size() && !a.bpm()) {
            const std::size_t take = std::min(FEED_BLOCK, s.size() - pos);
            a.feed(std::span(s).subspan(pos, take));
            pos += take;
        }
        ASSERT_TRUE(a.bpm().has_value()) << bpm;
        EXPECT_LE(static_cast<double>(pos) / kSr, 4.0) << bpm;
        EXPECT_TRUE(within4(a.bpm()->value, bpm)) << bpm << " BPM first read as " << a.bpm()->value;
    }
}

// The 12 s envelope the long readings come from holds the old tempo's
// periodicity for some 6 s (measured without the recent check: 6.9 s); the
// newest 5 s read on their own overrule it after four passes (measured:
// 3.95 s).
TEST(PreciseTempo, FollowsATempoChangeWithinSixSeconds) {
    auto s = groove(100.0, 20.0);
    const std::size_t change = s.size();
    testsig::append(s, groove(130.0, 14.0));
    Analyzer a(kSr);
    a.setTempoMethod(TempoMethod::Precise);
    std::optional<double> followedAt;
    for (std::size_t pos = 0; pos < s.size(); pos += FEED_BLOCK) {
        a.feed(std::span(s).subspan(pos, std::min(FEED_BLOCK, s.size() - pos)));
        if (pos == change - change % FEED_BLOCK) {
            ASSERT_TRUE(a.bpm().has_value());
            EXPECT_TRUE(within4(a.bpm()->value, 100.0)) << a.bpm()->value;
        }
        const bool on130 = a.bpm() && within4(a.bpm()->value, 130.0);
        if (pos > change && on130 && !followedAt) {
            followedAt = static_cast<double>(pos - change) / kSr;
        } else if (!on130) {
            followedAt.reset();  // must stay there once it follows
        }
    }
    ASSERT_TRUE(followedAt.has_value());
    EXPECT_LE(*followedAt, 6.0);
}

TEST(PreciseTempo, SilenceAndResetForgetTheTempo) {
    const auto music = groove(128.0, 12.0);
    Analyzer a(kSr);
    a.setTempoMethod(TempoMethod::Precise);
    feed(a, music);
    ASSERT_TRUE(a.bpm().has_value());

    // A long silence keeps the last tempo; the sound after it starts afresh.
    feed(a, testsig::silence(static_cast<std::size_t>(3.0 * kSr)));
    ASSERT_TRUE(a.bpm().has_value());
    const auto other = groove(90.0, 1.0);
    feed(a, other);
    EXPECT_FALSE(a.bpm().has_value());
    feed(a, groove(90.0, 12.0));
    ASSERT_TRUE(a.bpm().has_value());
    EXPECT_TRUE(within4(a.bpm()->value, 90.0)) << a.bpm()->value;

    a.reset();
    EXPECT_FALSE(a.bpm().has_value());
    EXPECT_EQ(a.tempoMethod(), TempoMethod::Precise);
}

TEST(PreciseTempo, TheFileTempoIsTheWholeStreamsNotItsLastSeconds) {
    struct Case {
        const char* what;
        std::vector<float> sound;
        double lastShown;  // bpm() at the end (0: none)
        double file;       // fileBpm()
    };
    auto then = [](std::vector<float> a, const std::vector<float>& b) {
        testsig::append(a, b);
        return a;
    };
    const auto gap = testsig::silence(static_cast<std::size_t>(3.0 * kSr));
    const Case cases[] = {
        {"a closing change of tempo", then(groove(100.0, 30.0), groove(130.0, 9.0)), 130.0, 100.0},
        {"a few seconds after a silence", then(then(groove(90.0, 24.0), gap), groove(150.0, 2.0)), 0.0, 90.0},
        {"the same tempo across a silence", then(then(groove(128.0, 12.0), gap), groove(128.0, 12.0)), 128.0, 128.0},
    };
    for (const auto& c : cases) {
        Analyzer a(kSr);
        a.setTempoMethod(TempoMethod::Precise);
        feed(a, c.sound);
        if (c.lastShown > 0.0) {
            ASSERT_TRUE(a.bpm().has_value()) << c.what;
            EXPECT_TRUE(within4(a.bpm()->value, c.lastShown)) << c.what << ": " << a.bpm()->value;
        } else {
            EXPECT_FALSE(a.bpm().has_value()) << c.what;
        }
        const auto file = a.fileBpm();
        ASSERT_TRUE(file.has_value()) << c.what;
        EXPECT_TRUE(within4(file->value, c.file)) << c.what << ": " << file->value;
        EXPECT_GT(file->conf, 0.0) << c.what;

        a.reset();
        EXPECT_FALSE(a.fileBpm().has_value()) << c.what;
    }

    // The standard method's file tempo is its last.
    Analyzer standard(kSr);
    feed(standard, then(groove(100.0, 30.0), groove(130.0, 9.0)));
    EXPECT_EQ(standard.fileBpm(), standard.bpm());
}

TEST(PreciseTempo, BlockSizesGiveTheSameState) {
    const auto s = groove(150.0, 15.0);
    Analyzer ref(kSr);
    ref.setTempoMethod(TempoMethod::Precise);
    feed(ref, s);
    ASSERT_TRUE(ref.bpm().has_value());
    for (const std::size_t block : {std::size_t{1}, std::size_t{333}, std::size_t{4096}, std::size_t{65536}}) {
        Analyzer a(kSr);
        a.setTempoMethod(TempoMethod::Precise);
        feed(a, s, block);
        EXPECT_EQ(a.bpm(), ref.bpm()) << block;
    }
}

TEST(PreciseTempo, LeavesTheStandardTempoAsItIs) {
    const auto s = groove(174.0, 20.0);
    Analyzer standard(kSr);
    Analyzer both(kSr);
    both.setTempoMethod(TempoMethod::Precise);
    for (std::size_t pos = 0; pos < s.size(); pos += FEED_BLOCK) {
        const auto part = std::span(s).subspan(pos, std::min(FEED_BLOCK, s.size() - pos));
        standard.feed(part);
        both.feed(part);
        ASSERT_EQ(standard.bpm(), both.standardBpm()) << pos;
    }
    // Switching reports the other estimator at once, from what it gathered.
    ASSERT_TRUE(both.bpm().has_value());
    const auto precise = both.bpm();
    both.setTempoMethod(TempoMethod::Standard);
    EXPECT_EQ(both.bpm(), standard.bpm());
    EXPECT_EQ(both.snapshot().bpm, standard.bpm());
    both.setTempoMethod(TempoMethod::Precise);
    EXPECT_EQ(both.bpm(), precise);
    EXPECT_EQ(both.snapshot().bpm, precise);
}

// Grooves whose onsets, all bands together, read at half or double tempo
// (measured without the low-band onsets: every one of these): the kick and
// chord on the beat and the hi-hats between tell the beat.
TEST(PreciseTempo, LowOnsetsTellTheBeatFromItsHalfAndDouble) {
    struct Case {
        double bpm;
        int subdivision;
        double swing;
    };
    const Case cases[] = {
        // One onset a beat, fast: read at half without them.
        {140.0, 1, 0.5},
        {160.0, 1, 0.5},
        {180.0, 1, 0.5},
        {200.0, 1, 0.5},
        {210.0, 1, 0.5},
        // Even or swung eighths, fast: at half.
        {160.0, 2, 0.5},
        {200.0, 2, 0.5},
        {180.0, 2, 2.0 / 3.0},
        {210.0, 2, 2.0 / 3.0},
        // Eighths and sixteenths, slow: at double.
        {60.0, 2, 0.5},
        {66.0, 2, 0.5},
        {60.0, 4, 0.5},
        {72.0, 4, 0.5},
        // Sixteenths, fast: at half.
        {200.0, 4, 0.5},
    };
    for (const Case& c : cases) {
        const auto est = preciseTempoAfter(groove(c.bpm, 20.0, c.subdivision, c.swing));
        ASSERT_TRUE(est.has_value()) << c.bpm;
        EXPECT_TRUE(within4(*est, c.bpm)) << c.bpm << " BPM, " << c.subdivision << " onsets a beat, read as " << *est;
    }
}

TEST(PreciseTempo, ChoosesNothingFromAnEmptyOrFlatAutocorrelation) {
    PreciseTempo p(86.1328125);
    const std::vector<double> flat(400, 0.0);
    const std::vector<double> nan(400, std::nan(""));
    EXPECT_FALSE(p.chooseLevel(120.0, {}).has_value());
    EXPECT_FALSE(p.chooseLevel(120.0, flat).has_value());
    EXPECT_FALSE(p.chooseLevel(120.0, nan).has_value());
    std::vector<double> ac(400, 0.0);
    ac[0] = 1.0;
    EXPECT_FALSE(p.chooseLevel(std::nan(""), ac).has_value());
    EXPECT_FALSE(p.chooseLevel(0.0, ac).has_value());
}

}  // namespace
}  // namespace quelvo
