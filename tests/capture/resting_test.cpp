// When capture rests and wakes, and how much silence it hands on, from the
// server's answers alone.
#include "capture/resting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quelvo {
namespace {

using Step = Resting::Step;
constexpr std::uint64_t MS = 1000;

struct Answer {
    std::uint64_t atMs;
    bool playing;
    Step step;
};

struct Case {
    const char* name;
    std::vector<Answer> answers;
};

TEST(Resting, RestsOnlyAfterNothingPlayedForAWhileAndWakesAtOnce) {
    const Case cases[] = {
        {"music all along", {{0, true, Step::Stay}, {500, true, Step::Stay}, {60000, true, Step::Stay}}},
        {"silence from the start rests once the wait is over",
         {{0, false, Step::Stay}, {299, false, Step::Stay}, {300, false, Step::Rest}, {800, false, Step::Stay}}},
        // The last answer with music may be long past: the wait counts from
        // the first answer without it.
        {"music that stops after a long time",
         {{0, true, Step::Stay},
          {600000, false, Step::Stay},
          {600299, false, Step::Stay},
          {600300, false, Step::Rest}}},
        {"a moment's pause between tracks keeps the stream",
         {{0, true, Step::Stay},
          {1000, false, Step::Stay},
          {1200, true, Step::Stay},
          {1400, false, Step::Stay},
          {1650, false, Step::Stay},
          {1700, false, Step::Rest}}},
        {"music wakes a resting capture, once",
         {{0, false, Step::Stay},
          {500, false, Step::Rest},
          {1000, false, Step::Stay},
          {1100, true, Step::Wake},
          {1200, true, Step::Stay}}},
        {"and it rests again after the next pause",
         {{0, false, Step::Stay},
          {500, false, Step::Rest},
          {1100, true, Step::Wake},
          {5000, false, Step::Stay},
          {5300, false, Step::Rest}}},
    };
    for (const Case& c : cases) {
        Resting r(0);
        bool resting = false;
        for (const Answer& a : c.answers) {
            EXPECT_EQ(r.answered(a.playing, a.atMs * MS), a.step) << c.name << " at " << a.atMs << " ms";
            if (a.step != Step::Stay) resting = a.step == Step::Rest;
            EXPECT_EQ(r.resting(), resting) << c.name << " at " << a.atMs << " ms";
        }
    }
}

TEST(Resting, AsksTheServerOnlyWhileNothingPlays) {
    Resting r(0);
    EXPECT_FALSE(r.asking());  // a fresh capture counts as hearing music
    r.answered(false, 0);
    EXPECT_TRUE(r.asking());
    r.answered(false, 400 * MS);
    ASSERT_TRUE(r.resting());
    EXPECT_TRUE(r.asking());
    r.answered(true, 900 * MS);
    EXPECT_FALSE(r.asking());
}

TEST(Resting, HandsEachMomentOfThePauseOnOnceAndALongGapOnlyInPart) {
    Resting r(0);
    r.answered(false, 0);
    ASSERT_EQ(r.answered(false, 1000 * MS), Step::Rest);
    struct Take {
        std::uint64_t atMs;
        std::uint64_t silenceMs;
    };
    const Take takes[] = {
        {1500, 500},
        {2000, 500},
        {2000, 0},                                  // the same moment twice
        {1900, 0},                                  // a clock that seems to step back
        {12000, Resting::LONGEST_SILENCE_US / MS},  // a server that froze
        {12250, 250},
    };
    for (const Take& t : takes) EXPECT_EQ(r.takeSilence(t.atMs * MS), t.silenceMs * MS) << "at " << t.atMs << " ms";
}

}  // namespace
}  // namespace quelvo
