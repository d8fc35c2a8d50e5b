#include "engine/beat_replay.h"
#include "engine/beat_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quelvo {
namespace {

constexpr double kFps = 100.0;

// An onset train: one onset at each frame of `onsets`, silence over
// [silentFrom, silentTo), and the tempo readings a live analyzer would have
// shown; fed to a live tracker and recorded for a replay at `fileBpm`.
struct Reading {
    std::int64_t from, to;  // every 50 frames in [from, to)
    double bpm;
    bool stable;
};

struct Tracked {
    std::vector<double> live;
    std::vector<double> replayed;
};

Tracked track(const std::vector<std::int64_t>& onsets, std::int64_t frames, const std::vector<Reading>& readings,
              double fileBpm, std::int64_t silentFrom = -1, std::int64_t silentTo = -1) {
    BeatTracker live(kFps, 0.0, 0);
    BeatReplay replay;
    std::size_t next = 0;
    for (std::int64_t n = 0; n < frames; ++n) {
        if (n == silentTo) {
            live.restart();
            replay.restart();
        }
        const bool onset = next < onsets.size() && onsets[next] == n;
        next += onset ? 1 : 0;
        const bool silent = n >= silentFrom && n < silentTo;
        live.hop(onset && !silent ? 1.0f : 0.0f, silent);
        replay.hop(onset && !silent ? 1.0f : 0.0f, silent);
        for (const Reading& r : readings) {
            if (n >= r.from && n < r.to && (n - r.from) % 50 == 0) {
                live.setTempo(r.bpm);
                replay.setTempo(r.bpm, r.stable);
            }
        }
    }
    live.finish();
    BeatTracker fresh(kFps, 0.0, 0);
    EXPECT_TRUE(replay.replay(fileBpm, fresh));
    return {{live.beats().begin(), live.beats().end()}, {fresh.beats().begin(), fresh.beats().end()}};
}

std::vector<std::int64_t> train(std::int64_t first, std::int64_t end, std::int64_t period) {
    std::vector<std::int64_t> out;
    for (std::int64_t n = first; n < end; n += period) out.push_back(n);
    return out;
}

// Beats from `from` on that lie on no onset, and onsets in [from, to) with
// no beat.
struct Misses {
    std::size_t offOnset = 0;
    std::size_t missed = 0;
};

Misses compare(const std::vector<double>& beats, const std::vector<std::int64_t>& onsets, double from, double to) {
    auto time = [](std::int64_t n) { return static_cast<double>(n + 1) / kFps; };
    Misses m;
    for (const double b : beats) {
        if (b < from) continue;
        bool on = false;
        for (const auto n : onsets) on = on || std::abs(b - time(n)) < 0.02;
        m.offOnset += on ? 0 : 1;
    }
    for (const auto n : onsets) {
        if (time(n) < from || time(n) >= to) continue;
        bool found = false;
        for (const double b : beats) found = found || std::abs(b - time(n)) < 0.02;
        m.missed += found ? 0 : 1;
    }
    return m;
}

// The replay tracks every beat at the file's tempo where the tempo shown
// read it at half or 3/2, and follows a change of tempo whose reading
// stayed stable.
TEST(BeatReplay, TracksTheFilesBeatWhereTheTempoShownWasWrong) {
    const auto steady = train(5, 4000, 50);  // 120 BPM for 40 s
    auto change = train(5, 1500, 50);        // 120 BPM for 15 s, then 150
    for (const auto n : train(change.back() + 40, 4000, 40)) change.push_back(n);
    const struct {
        const char* what;
        std::vector<std::int64_t> onsets;
        std::vector<Reading> readings;
        double fileBpm;
        // Seconds: from here on, every onset has its beat and every beat its
        // onset (the replay takes a change of tempo once its reading is
        // stable, and the tracker, live as well, then takes some 6 s to
        // leave the old phase).
        double checkFrom;
    } cases[] = {
        {"half tempo for the first 10 s", steady, {{300, 1000, 60.0, false}, {1000, 4000, 120.0, true}}, 120.0, 0.5},
        {"3/2 for 8 s, never stable",
         steady,
         {{300, 1500, 120.0, true}, {1500, 2300, 180.0, false}, {2300, 4000, 120.0, true}},
         120.0,
         0.5},
        // Stable for 1 s: a phrase heard at 3/2, not a change of tempo (at
        // the octave of 180 nearest 120, 90 BPM, the tracker would leave
        // the beat's phase).
        {"3/2 for 3 s, stable for 1 s of them",
         steady,
         {{300, 1500, 120.0, true}, {1500, 1700, 180.0, false}, {1700, 1800, 180.0, true}, {1800, 4000, 120.0, true}},
         120.0,
         0.5},
        {"a change to 150 BPM, read 1.5 s later, stable 3 s after that",
         change,
         {{300, 1650, 120.0, true}, {1650, 1950, 150.0, false}, {1950, 4000, 150.0, true}},
         120.0,
         28.0},
    };
    for (const auto& c : cases) {
        const Tracked run = track(c.onsets, 4000, c.readings, c.fileBpm);
        const Misses replayed = compare(run.replayed, c.onsets, c.checkFrom, 39.5);
        EXPECT_EQ(replayed.offOnset, 0u) << c.what;
        EXPECT_EQ(replayed.missed, 0u) << c.what;
        if (c.fileBpm == 120.0 && c.checkFrom < 1.0) {
            // Live, those stretches went wrong: what the replay mends.
            const Misses live = compare(run.live, c.onsets, c.checkFrom, 39.5);
            EXPECT_GT(live.offOnset + live.missed, 3u) << c.what;
        }
    }
}

TEST(BeatReplay, KeepsTheSilenceAndRestartsOfTheFile) {
    const auto onsets = train(5, 3000, 50);
    const Tracked run = track(onsets, 3000, {{300, 3000, 120.0, true}}, 120.0, 1000, 1400);
    for (const double b : run.replayed) {
        EXPECT_FALSE(b > 10.0 && b < 14.0) << b;
    }
    EXPECT_EQ(compare(run.replayed, onsets, 15.0, 29.5).missed, 0u);
    EXPECT_EQ(compare(run.replayed, onsets, 15.0, 29.5).offOnset, 0u);
}

TEST(BeatReplay, ReplaysNothingWithoutATempo) {
    BeatReplay noTempo;
    for (int n = 0; n < 500; ++n) noTempo.hop(n % 50 == 0 ? 1.0f : 0.0f, false);
    BeatTracker fresh(kFps, 0.0, 0);
    EXPECT_FALSE(noTempo.replay(120.0, fresh));

    BeatReplay withTempo;
    withTempo.setTempo(120.0, true);
    for (int n = 0; n < 500; ++n) withTempo.hop(n % 50 == 0 ? 1.0f : 0.0f, false);
    for (const double bad : {0.0, -120.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(withTempo.replay(bad, fresh)) << bad;
    }
    EXPECT_TRUE(fresh.beats().empty());

    withTempo.reset();
    EXPECT_FALSE(withTempo.replay(120.0, fresh));
}

}  // namespace
}  // namespace quelvo
