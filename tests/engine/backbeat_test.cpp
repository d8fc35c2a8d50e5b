#include "engine/backbeat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace quelvo {
namespace {

constexpr double kFps = 100.0;
constexpr std::int64_t kBeat = 50;  // 120 BPM

// 12 s of a groove: on beat n, the bass sounds when bassOn(n) and the rest
// when bodyOn(n); a weak tick on every beat's off-beat in the rest.
template <typename Bass, typename Body>
Backbeat groove(Bass bassOn, Body bodyOn, std::int64_t frames = 1200) {
    Backbeat b(kFps, 12.0, 6.0);
    for (std::int64_t n = 0; n < frames; ++n) {
        const std::int64_t beat = n / kBeat;
        const bool onBeat = n % kBeat == 0;
        const bool offBeat = n % kBeat == kBeat / 2;
        b.add(onBeat && bassOn(beat) ? 1.0 : 0.0, onBeat && bodyOn(beat) ? 1.0 : offBeat ? 0.2 : 0.0);
    }
    return b;
}

// The beat's level stands out only where bass and the rest take turns: a
// level twice as fast reads them against it, one twice as slow reads
// nothing.
TEST(Backbeat, TellsTheBeatFromTheLevelsTwiceAsFastAndSlow) {
    const struct {
        const char* what;
        bool (*bass)(std::int64_t);
        bool (*body)(std::int64_t);
        bool alternates;
    } cases[] = {
        {"bass on 1 and 3, snare (or chord) on 2 and 4", [](std::int64_t n) { return n % 2 == 0; },
         [](std::int64_t n) { return n % 2 == 1; }, true},
        {"both on every beat", [](std::int64_t) { return true; }, [](std::int64_t) { return true; }, false},
        {"bass on every beat, no backbeat", [](std::int64_t) { return true; }, [](std::int64_t) { return false; },
         false},
    };
    for (const auto& c : cases) {
        const Backbeat b = groove(c.bass, c.body);
        for (const bool whole : {false, true}) {
            auto at = [&](double period) {
                return whole ? b.wholeAlternation(period) : b.recentAlternation(period, 1200);
            };
            const double beat = at(kBeat);
            if (c.alternates) {
                EXPECT_GT(beat, 0.3) << c.what << (whole ? " (whole)" : "");
                EXPECT_LT(at(kBeat / 2.0), -0.3) << c.what;
                EXPECT_LT(std::abs(at(2.0 * kBeat)), 0.05) << c.what;
            } else {
                EXPECT_LT(std::abs(beat), 0.05) << c.what << (whole ? " (whole)" : "");
            }
        }
    }
}

// Fewer hops than four beats read nothing; so does silence.
TEST(Backbeat, ReadsNothingWithoutFourBeatsOfSound) {
    auto even = [](std::int64_t n) { return n % 2 == 0; };
    auto odd = [](std::int64_t n) { return n % 2 == 1; };
    EXPECT_EQ(groove(even, odd, 4 * kBeat).recentAlternation(kBeat, 4 * kBeat), 0.0);
    EXPECT_EQ(groove(even, odd, 4 * kBeat).wholeAlternation(kBeat), 0.0);
    EXPECT_GT(groove(even, odd, 5 * kBeat).recentAlternation(kBeat, 5 * kBeat), 0.3);
    const Backbeat silent(kFps, 12.0, 6.0);
    EXPECT_EQ(silent.recentAlternation(kBeat, 1200), 0.0);
    EXPECT_EQ(silent.wholeAlternation(kBeat), 0.0);
}

// After a restart the window reads only the sound since (as a fresh one
// would, also when its ring has wrapped); the whole stream's sums outlast
// the window and restarts; reset() forgets them.
TEST(Backbeat, RestartEmptiesTheWindowNotTheWholeStream) {
    auto hop = [](std::int64_t n, bool alternate) {
        const bool onBeat = n % kBeat == 0;
        const bool second = (n / kBeat) % 2 == 1;
        return std::pair{onBeat && (!alternate || !second) ? 1.0 : 0.0, onBeat && (!alternate || second) ? 1.0 : 0.0};
    };
    Backbeat b(kFps, 12.0, 6.0);
    Backbeat fresh(kFps, 12.0, 6.0);
    for (std::int64_t n = 0; n < 1000; ++n) {
        const auto [bass, body] = hop(n, false);
        b.add(bass, body);
    }
    b.restart();
    for (std::int64_t n = 0; n < 500; ++n) {
        const auto [bass, body] = hop(n + 7, true);
        b.add(bass, body);
        fresh.add(bass, body);
    }
    EXPECT_GT(fresh.recentAlternation(kBeat, 1200), 0.3);
    EXPECT_EQ(b.recentAlternation(kBeat, 1200), fresh.recentAlternation(kBeat, 1200));
    // The whole stream's: 1000 hops without turns, 500 with.
    EXPECT_GT(b.wholeAlternation(kBeat), 0.1);
    EXPECT_LT(b.wholeAlternation(kBeat), fresh.wholeAlternation(kBeat));
    b.reset();
    EXPECT_EQ(b.wholeAlternation(kBeat), 0.0);
}

// An onset that is not finite or beyond a float's range counts as none,
// and leaves every reading finite.
TEST(Backbeat, StaysFiniteUnderNaNAndHugeOnsets) {
    Backbeat b(kFps, 12.0, 6.0);
    for (std::int64_t n = 0; n < 1200; ++n) {
        const double v = n % 97 == 0      ? std::numeric_limits<double>::quiet_NaN()
                         : n % 89 == 0    ? std::numeric_limits<double>::infinity()
                         : n % 83 == 0    ? 1e39
                         : n % kBeat == 0 ? 1e30
                                          : 0.0;
        b.add(v, n % kBeat == kBeat / 2 ? 1e30 : n % 79 == 0 ? -1e39 : 0.0);
    }
    for (const double period : {25.0, 50.0, 100.0}) {
        EXPECT_TRUE(std::isfinite(b.recentAlternation(period, 1200)));
        EXPECT_TRUE(std::isfinite(b.wholeAlternation(period)));
    }
}

}  // namespace
}  // namespace quelvo
