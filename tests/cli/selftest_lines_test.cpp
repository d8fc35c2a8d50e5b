/*
 * Pins the exact text of the self-test's report lines and the shape of its decoy signal, without
 * running any analysis. Table rows feed hand-made readings to the line functions, so rounding,
 * missing values and pass limits can be checked one at a time. The sweep differs in keeping state:
 * readings are added to a tally, which is then asked for its line. The last test measures the
 * generated decoy samples directly.
 */
#include "cli/selftest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quelvo::selftest {
namespace {

TEST(SelfTestLines, Scenario) {
    struct Row {
        const char* name;
        std::optional<KeyResult> key;
        std::optional<BPMResult> bpm;
        std::optional<double> cents;
        double conf;
        double trueCents;
        const char* line;
    };
    // Each of the three optional results becomes "none" on its own. Without a measured offset the
    // whole parenthesis goes too, so the true offset and confidence are not printed. The A= figure
    // follows from the measured cents, not the true ones: 440 * 2^(-31.5/1200) is about 432.07,
    // printed as 432.1.
    const Row rows[] = {
        {"A minor @ A=432", KeyResult{9, true, 0, false, 0.9}, BPMResult{128.0, true, 1.0}, -31.5, 0.8,
         -31.766653633429282,
         "A minor @ A=432: key=A minor (8A) bpm=128.00 tuning=A=432.1 (-31.5c, true -31.8c, conf 0.80)"},
        {"D major 124", std::nullopt, std::nullopt, std::nullopt, 0.0, 0.0,
         "D major 124: key=none bpm=none tuning=none"},
        {"F# minor 140", KeyResult{6, true, 9, false, 0.5}, std::nullopt, 0.04, 0.333, 0.0,
         "F# minor 140: key=F\u266F minor (11A) bpm=none tuning=A=440.0 (+0.0c, true +0.0c, conf 0.33)"},
        {"D major @ +40c", KeyResult{2, false, 11, true, 0.7}, BPMResult{99.95, false, 0.2}, std::nullopt, 0.1, 40.0,
         "D major @ +40c: key=D major (10B) bpm=99.95 tuning=none"},
        {"x", KeyResult{10, false, 0, false, 0.0}, BPMResult{87.5, false, 0.0}, 49.9, 1.0, 15.66738339053554,
         "x: key=B\u266D major (6B) bpm=87.50 tuning=A=452.9 (+49.9c, true +15.7c, conf 1.00)"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(scenarioLine(r.name, r.key, r.bpm, r.cents, r.conf, r.trueCents), r.line);
    }
}

TEST(SelfTestLines, Sweep) {
    struct Reading {
        int target;
        std::optional<double> value;
    };
    struct Row {
        const char* what;
        std::vector<Reading> readings;
        const char* line;
    };
    // Two separate judgements are made per reading. An error below 5 counts towards the worst
    // error, and a reading that does not round to its target is listed as wrong. So 74.6 for 72
    // does both, 140.0 for 70 is only listed, and 125.0 for 120 is exactly 5 off and leaves the
    // worst error at 0.00. With nothing listed, the line still ends in the space after the colon.
    const Row rows[] = {
        {"every reading exact",
         {{70, 70.0}, {71, 71.0}, {180, 180.0}},
         "tempo sweep: worst error when right tempo 0.00; wrong rounded 0: "},
        {"near misses count towards worst",
         {{100, 100.4}, {101, 100.7}, {102, 102.0}},
         "tempo sweep: worst error when right tempo 0.40; wrong rounded 0: "},
        {"double tempo is only wrong",
         {{70, 140.0}, {71, 71.2}},
         "tempo sweep: worst error when right tempo 0.20; wrong rounded 1: 70\u2192140.0"},
        {"within 5 yet rounding wrongly is both",
         {{72, 74.6}, {73, 73.0}},
         "tempo sweep: worst error when right tempo 2.60; wrong rounded 1: 72\u219274.6"},
        {"a missing reading",
         {{90, std::nullopt}, {164, 82.0}, {165, 165.5}},
         "tempo sweep: worst error when right tempo 0.50; wrong rounded 3: 90\u2192none "
         "164\u219282.0 165\u2192165.5"},
        {"five off is not counted",
         {{120, 125.0}},
         "tempo sweep: worst error when right tempo 0.00; wrong rounded 1: 120\u2192125.0"},
        {"not a number",
         {{80, std::nan("")}},
         "tempo sweep: worst error when right tempo 0.00; wrong rounded 1: 80\u2192nan"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh tally for each row, since it accumulates; the wrong entries come out in the
        // order they were added.
        SweepTally tally;
        for (const Reading& x : r.readings) tally.add(x.target, x.value);
        EXPECT_EQ(tally.line(), r.line);
    }
}

TEST(SelfTestLines, Display) {
    struct Row {
        double target;
        double reading;
        const char* line;
    };
    // Whole numbers are printed without a decimal, others with one. The verdict uses the reading
    // itself: 99.35 is 0.15 away from 99.2 and fails, although it is shown as 99.3.
    const Row rows[] = {
        {128.0, 128.0, "display 128: 128 ok"},
        {142.0, 142.0, "display 142: 142 ok"},
        {87.5, 87.5, "display 87.5: 87.5 ok"},
        {142.3, 142.3, "display 142.3: 142.3 ok"},
        {120.6, 120.6, "display 120.6: 120.6 ok"},
        {99.2, 99.2, "display 99.2: 99.2 ok"},
        {128.0, 0.0, "display 128: 0 FAIL"},
        {87.5, 87.6, "display 87.5: 87.6 ok"},  // 0.1 off still passes
        {99.2, 99.35, "display 99.2: 99.3 FAIL"},
        {142.3, 142.0, "display 142.3: 142 FAIL"},
        {120.6, std::nan(""), "display 120.6: nan FAIL"},
    };
    for (const Row& r : rows) EXPECT_EQ(displayLine(r.target, r.reading), r.line);
}

TEST(SelfTestLines, Hold) {
    auto steady = [](double t, std::size_t n) { return std::vector<double>(n, t); };
    // Takes the vector by value and returns it, so calls can be nested to change several readings;
    // at() throws if a row names an index outside the vector.
    auto with = [](std::vector<double> v, std::size_t at, double x) {
        v.at(at) = x;
        return v;
    };
    struct Row {
        const char* what;
        double tempo;
        std::vector<double> readings;
        const char* line;
    };
    // Indices 0 to 9 are skipped and index 10 is the first one judged, which is why ten zeros pass
    // and eleven fail. Readings are compared exactly, with no tolerance, and a repeated wrong
    // value such as 182.0 is listed once.
    const Row rows[] = {
        {"kept throughout", 92.0, steady(92.0, 68), "hold 92 through chops: ok"},
        {"the first ten readings are ignored", 128.0, with(with(steady(128.0, 68), 0, 0.0), 9, 145.0),
         "hold 128 through chops: ok"},
        {"a gap after the tenth", 92.0, with(steady(92.0, 68), 10, 0.0), "hold 92 through chops: FAIL [0.0]"},
        {"distinct values, ascending", 160.0,
         with(with(with(with(steady(160.0, 68), 40, 182.0), 41, 135.5), 50, 182.0), 67, 0.0),
         "hold 160 through chops: FAIL [0.0, 135.5, 182.0]"},
        {"shortest round-trip form", 142.0, with(steady(142.0, 68), 30, 142.0000001),
         "hold 142 through chops: FAIL [142.0000001]"},
        {"too few readings to judge", 142.0, steady(0.0, 10), "hold 142 through chops: ok"},
        {"eleven readings suffice", 142.0, steady(0.0, 11), "hold 142 through chops: FAIL [0.0]"},
        {"not a number is unequal", 92.0, with(steady(92.0, 68), 20, std::nan("")),
         "hold 92 through chops: FAIL [nan]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(holdLine(r.tempo, r.readings), r.line);
    }
}

TEST(SelfTestLines, Silence) {
    EXPECT_EQ(silenceLine(true), "silence gap reset: yes");
    EXPECT_EQ(silenceLine(false), "silence gap reset: no");
}

TEST(SelfTestSignals, DecoyIsStruckFasterThanTheTempo) {
    for (double tempo : HOLD_TEMPOS) {
        SCOPED_TRACE(tempo);
        const auto d = holdDecoy(tempo);
        // 384000 samples are 8 seconds at 48000 per second, the rate and length the checks below
        // rely on.
        ASSERT_EQ(d.size(), 384000u);
        // Strikes come 1.137 times as often as the beat: at a tempo of 128 that is about 145.5 per
        // minute, or one every 0.412 s.
        const double period = 60.0 / (tempo * 1.137);
        const double window = 0.004;  // several cycles of the 523 Hz tone
        auto peak = [&](double from, double to) {
            float m = 0.0f;
            // Rounding the start up and excluding the end keeps samples outside the given time
            // span from counting.
            for (auto i = static_cast<std::size_t>(std::ceil(from * 48000.0));
                 i < d.size() && static_cast<double>(i) < to * 48000.0; ++i) {
                m = std::max(m, std::fabs(d[i]));
            }
            return m;
        };
        // Stops at the last strike whose full period fits in the 8 seconds, so the window before
        // the next strike has samples to measure. At 128 that checks 19 strikes.
        for (int k = 0; (k + 1) * period < 8.0; ++k) {
            SCOPED_TRACE(k);
            // Loud right after each strike, faded out just before the next.
            EXPECT_GT(peak(k * period, k * period + window), 0.45f);
            // The window ends 0.1 ms early, about five samples, to keep the next strike out. The
            // limit is an envelope of 0.5 * exp(-14t) at the window's start, where it is loudest,
            // plus 1 percent; at 128 that is about 0.0017.
            EXPECT_LT(peak((k + 1) * period - window, (k + 1) * period - 1e-4),
                      0.5 * std::exp(-14.0 * (period - window)) * 1.01);
        }
    }
}

}  // namespace
}  // namespace quelvo::selftest
