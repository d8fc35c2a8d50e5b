/*
 * Feeds tempo readings one by one to a fresh voter and checks both its vote table and the result
 * each call publishes. A reading adds weight to whole-BPM bins, and the winning bin gives the
 * published value, refined to a decimal once enough readings agree. Because votes and recent
 * readings carry over between calls, the exact reading at which a result changes is part of what
 * is tested.
 */
#include "engine/voting.h"

#include <gtest/gtest.h>

namespace quelvo {
namespace {

TEST(TempoVoting, FirstReadingSplitsItsVoteAndWins) {
    TempoVoting v;
    const BPMResult r = v.voteTempo(120.01, 0.659);
    // The weight, about 0.454, is shared by distance: 120.01 gives 99% to bin 120 and 1% to bin
    // 121.
    const double w = 0.659 * 0.659 + 0.02;
    EXPECT_NEAR(v.tempoVotes()[120], 0.99 * w, 1e-9);
    EXPECT_NEAR(v.tempoVotes()[121], 0.01 * w, 1e-9);
    EXPECT_EQ(v.tempoWinner(), 120);
    EXPECT_EQ(r.value, 120.0);
    EXPECT_FALSE(r.stable);
    EXPECT_EQ(r.conf, 1.0);
}

TEST(TempoVoting, RepeatedReadingBecomesStableAtTheSixth) {
    TempoVoting v;
    for (int i = 1; i <= 12; ++i) {
        const BPMResult r = v.voteTempo(120.01, 0.659);
        EXPECT_EQ(r.stable, i >= 6) << "reading " << i;
        EXPECT_EQ(r.value, 120.0) << "reading " << i;
    }
}

TEST(TempoVoting, OneDecimalNeedsTenConsistentReadings) {
    TempoVoting v;
    // The first ten offsets cancel out. The eleventh reading is 127.7 but 127.6 is still expected,
    // so the decimal can't simply be the latest reading.
    const double offsets[] = {0.1, -0.1, 0.05, -0.05, 0.0, 0.08, -0.08, 0.02, -0.02, 0.0, 0.1, -0.1};
    for (int i = 0; i < 12; ++i) {
        const BPMResult r = v.voteTempo(127.6 + offsets[i], 0.8);
        EXPECT_EQ(v.tempoWinner(), 128) << "reading " << i + 1;
        EXPECT_DOUBLE_EQ(r.value, i + 1 >= 10 ? 127.6 : 128.0) << "reading " << i + 1;
    }
}

TEST(TempoVoting, ARivalNeedsToOutscoreTheWinnerClearly) {
    TempoVoting v;
    for (int i = 0; i < 20; ++i) {
        v.voteTempo(120.01, 0.659);
    }
    bool sawUnstable = false;
    for (int i = 1; i <= 18; ++i) {
        const BPMResult r = v.voteTempo(128.0, 0.7);
        EXPECT_EQ(v.tempoWinner(), i < 18 ? 120 : 128) << "rival reading " << i;
        const double q = v.score(120) / [&] {
            double total = 0;
            for (double x : v.tempoVotes()) total += x;
            return total;
        }();
        // At the eighteenth rival reading the winner changes, and the stable flag no longer speaks
        // for 120.
        if (i < 18 && q <= 0.6) {
            EXPECT_FALSE(r.stable) << "rival reading " << i;
            sawUnstable = true;
        }
    }
    EXPECT_TRUE(sawUnstable);
}

TEST(TempoVoting, ConsistentHalfTempoTakesTheVotesAlong) {
    TempoVoting v;
    for (int i = 0; i < 20; ++i) {
        v.voteTempo(120.0, 0.7);
    }
    const double carried = v.tempoVotes()[119] + v.tempoVotes()[120] + v.tempoVotes()[121];
    for (int i = 1; i <= 12; ++i) {
        // A copy, since the next vote changes the table.
        const auto before = v.tempoVotes();
        const BPMResult r = v.voteTempo(60.2, 0.7);
        if (i < 8) {
            EXPECT_EQ(v.tempoWinner(), 120) << "reading " << i;
        } else if (i == 8) {
            EXPECT_EQ(v.tempoWinner(), 60);
            EXPECT_EQ(v.tempoVotes()[120], 0.0);
            EXPECT_EQ(v.tempoVotes()[119], 0.0);
            EXPECT_EQ(v.tempoVotes()[121], 0.0);
            // The old votes move to bin 60, losing at most about 1.24% in this call.
            EXPECT_GT(v.tempoVotes()[60], 0.9875778004938814 * before[120]);
        }
        if (i >= 8) {
            // The switch comes at the eighth reading, but the decimal still waits for the tenth.
            EXPECT_DOUBLE_EQ(r.value, i >= 10 ? 60.2 : 60.0) << "reading " << i;
        }
    }
    EXPECT_GT(carried, 0.0);
}

TEST(TempoVoting, KeepsAtMostSixtyRecentReadings) {
    TempoVoting v;
    for (int i = 0; i < 100; ++i) {
        v.voteTempo(100.0 + (i % 3), 0.5);
        EXPECT_LE(v.tempoRecent().size(), TempoVoting::MAX_RECENT);
    }
    EXPECT_EQ(v.tempoRecent().size(), 60u);
    EXPECT_EQ(v.tempoRecent().back().bpm, 100.0 + (99 % 3));
}

TEST(TempoVoting, OutOfRangeReadingsCastNoVoteButStillPublish) {
    TempoVoting v;
    for (double tempo : {900.0, 0.0, -3.0, 400.0}) {
        const BPMResult r = v.voteTempo(tempo, 0.9);
        EXPECT_EQ(v.tempoWinner(), 0) << tempo;
        EXPECT_EQ(r.value, 0.0) << tempo;
        EXPECT_FALSE(r.stable) << tempo;
        EXPECT_EQ(r.conf, 0.0) << tempo;
    }
    EXPECT_EQ(v.tempoRecent().size(), 4u);
    // Without votes the confidence above must be a plain 0, not the 0.9 passed in, though all four
    // readings are still kept as recent.
    for (double x : v.tempoVotes()) {
        EXPECT_EQ(x, 0.0);
    }
}

}  // namespace
}  // namespace quelvo
