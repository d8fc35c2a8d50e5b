// The change detector inside the analyzer: synthetic pieces joined without
// a gap restart the estimation soon after the join and never before it; a
// whole piece, also one that modulates on a steady beat, never restarts nor
// doubts its beat; the old tempo loses its stable mark soon after the join,
// and a key of the new piece shows at the restart;
// and until it restarts, the analyzer with the detector is the analyzer
// without.
#include "engine/analyzer.h"
#include "synth/progressions.h"
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace quelvo {
namespace {

constexpr double SR = 44100.0;

// Deterministic synthetic music: tones and kicks, no random noise.
std::vector<float> piece(double bpm, const Progression& chords, double seconds) {
    return synthWithNoiseLevel(bpm, chords, seconds, SR, 0.0, 0.0);
}

std::vector<float> joined(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

struct Heard {
    std::vector<double> restarts;                             // seconds at which the detector restarted the estimation
    std::optional<KeyResult> keyBeforeRestart, keyAtRestart;  // around the first restart
    double lastStable = -1.0;                                 // when a tempo near `stableBpm` was last reported stable
    int doubts = 0;                                           // blocks after which the detector doubted the beat
};

// Feeds `x` in blocks of 512 and tells what the detector did.
Heard listen(Analyzer& a, const std::vector<float>& x, double stableBpm = 0.0) {
    Heard heard;
    for (std::size_t pos = 0; pos < x.size(); pos += 512) {
        const std::int64_t before = a.changesHeard();
        const std::optional<KeyResult> key = a.key();
        a.feed(std::span(x).subspan(pos, std::min<std::size_t>(512, x.size() - pos)));
        const double t = static_cast<double>(pos + 512) / SR;
        if (a.changesHeard() != before) {
            if (heard.restarts.empty()) {
                heard.keyBeforeRestart = key;
                heard.keyAtRestart = a.key();
            }
            heard.restarts.push_back(t);
        }
        const auto& bpm = a.bpm();
        if (bpm && bpm->stable && std::abs(bpm->value - stableBpm) <= 0.04 * stableBpm) {
            heard.lastStable = t;
        }
        heard.doubts += a.changeDetector() && a.changeDetector()->beatInDoubt() ? 1 : 0;
    }
    return heard;
}

std::vector<double> restarts(Analyzer& a, const std::vector<float>& x) { return listen(a, x).restarts; }

struct Pair {
    const char* name;
    double firstBpm;
    const Progression* first;
    double secondBpm;
    const Progression* second;
    std::int64_t tonic;  // of the second piece
    bool minor;
};

TEST(ChangeDetector, HearsTheJoinOfTwoSyntheticPieces) {
    const Pair pairs[] = {
        {"D major 120 then F# minor 97", 120.0, &D_MAJOR, 97.0, &FS_MINOR, 6, true},
        {"A minor 128 then D major 100", 128.0, &A_MINOR, 100.0, &D_MAJOR, 2, false},
        {"C major 90 then F# minor 140", 90.0, &C_MAJOR, 140.0, &FS_MINOR, 6, true},
    };
    constexpr double JOIN = 30.0;
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        Analyzer a(SR);
        a.setChangeDetection(true);
        const auto x = joined(piece(p.firstBpm, *p.first, JOIN), piece(p.secondBpm, *p.second, 20.0));
        const std::int64_t generation = a.generation();
        const Heard heard = listen(a, x, p.firstBpm);
        const std::vector<double>& at = heard.restarts;
        // The first piece's tempo was settled, and loses its stable mark
        // within the short window and a pass of the second piece (without
        // the detector's doubt, only at the restart: 4.4-4.9 s here).
        EXPECT_GT(heard.lastStable, JOIN - 5.0);
        EXPECT_LE(heard.lastStable, JOIN + 3.5);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_GT(at[0], JOIN);
        EXPECT_LT(at[0], JOIN + 6.0);
        EXPECT_EQ(a.generation(), generation + 1);  // the model's sign of a restart
        // The seconds heard as new seed the fresh estimation: a key of the
        // new piece's at once (from a few seconds, not always its final one).
        ASSERT_TRUE(heard.keyBeforeRestart.has_value());
        ASSERT_TRUE(heard.keyAtRestart.has_value());
        EXPECT_FALSE(heard.keyAtRestart->tonic == heard.keyBeforeRestart->tonic &&
                     heard.keyAtRestart->minor == heard.keyBeforeRestart->minor);
        ASSERT_TRUE(a.key().has_value());
        EXPECT_EQ(a.key()->tonic, p.tonic);
        EXPECT_EQ(a.key()->minor, p.minor);
        // The tempo of the second piece only: the first one's votes are gone.
        ASSERT_TRUE(a.bpm().has_value());
        EXPECT_NEAR(a.bpm()->value, p.secondBpm, 0.04 * p.secondBpm);
    }
}

TEST(ChangeDetector, NeverRestartsInsideAWholePiece) {
    struct Whole {
        const char* name;
        std::vector<float> x;
    };
    // A modulation on a steady beat: the second part starts on the first
    // part's beat grid (100 beats at 120 BPM), so only the key moves.
    const Whole pieces[] = {
        {"D major at 120 BPM, 2 minutes", piece(120.0, D_MAJOR, 120.0)},
        {"A minor at 97 BPM, 2 minutes", piece(97.0, A_MINOR, 120.0)},
        {"D major modulating to F# minor at 120 BPM",
         joined(piece(120.0, D_MAJOR, 50.0), piece(120.0, FS_MINOR, 50.0))},
    };
    for (const Whole& w : pieces) {
        SCOPED_TRACE(w.name);
        Analyzer a(SR);
        a.setChangeDetection(true);
        const Heard heard = listen(a, w.x);
        EXPECT_TRUE(heard.restarts.empty());
        EXPECT_EQ(heard.doubts, 0);
        EXPECT_TRUE(a.key().has_value());
        EXPECT_TRUE(a.bpm().has_value());
    }
}

TEST(ChangeDetector, UntilItHearsAChangeTheResultsAreThoseWithoutIt) {
    const auto x = joined(piece(120.0, D_MAJOR, 50.0), piece(120.0, FS_MINOR, 40.0));
    Analyzer plain(SR);
    Analyzer watched(SR);
    for (Analyzer* a : {&plain, &watched}) {
        a->setKeyMethod(KeyMethod::Precise);
        a->setTempoMethod(TempoMethod::Precise);
    }
    watched.setChangeDetection(true);
    for (std::size_t pos = 0; pos < x.size(); pos += 700) {
        const auto block = std::span(x).subspan(pos, std::min<std::size_t>(700, x.size() - pos));
        plain.feed(block);
        watched.feed(block);
        const ResultSnapshot p = plain.snapshot();
        const ResultSnapshot w = watched.snapshot();
        ASSERT_EQ(p.key, w.key) << "at sample " << pos;
        ASSERT_EQ(p.bpm, w.bpm) << "at sample " << pos;
        ASSERT_EQ(p.chroma, w.chroma) << "at sample " << pos;
        ASSERT_EQ(p.tuningCents, w.tuningCents) << "at sample " << pos;
        ASSERT_EQ(p.tonality, w.tonality) << "at sample " << pos;
        ASSERT_EQ(p.generation, w.generation) << "at sample " << pos;
        ASSERT_EQ(plain.fileKey(), watched.fileKey()) << "at sample " << pos;
    }
    EXPECT_EQ(watched.changesHeard(), 0);
}

TEST(ChangeDetector, TurnedOffItHearsNothing) {
    Analyzer a(SR);
    a.setChangeDetection(true);
    a.setChangeDetection(false);
    const auto x = joined(piece(120.0, D_MAJOR, 30.0), piece(97.0, FS_MINOR, 20.0));
    EXPECT_TRUE(restarts(a, x).empty());
    EXPECT_FALSE(a.changeDetection());
}

TEST(ChangeDetector, IgnoresNonFiniteEvidence) {
    ChangeDetector d(SR / 512.0, 0.5);
    const std::array<double, 12> bad = {std::numeric_limits<double>::quiet_NaN(), 1.0};
    std::array<double, 12> frame{};
    frame[2] = 1.0;
    frame[6] = 0.5;
    frame[9] = 0.7;
    const BPMResult beat{120.0, true, 0.9};
    for (int pass = 0; pass < 60; ++pass) {
        for (int hop = 0; hop < 43; ++hop) {
            d.addOnset(hop % 21 == 0 ? 5.0f : 0.5f);
            d.addOnset(std::numeric_limits<float>::infinity());
            if (hop % 8 == 0) {
                d.addChroma(frame);
                d.addChroma(bad);
            }
        }
        EXPECT_FALSE(d.update(beat));
        ASSERT_TRUE(std::isfinite(d.keyGap()));
        if (d.profileAgreement()) {
            ASSERT_TRUE(std::isfinite(*d.profileAgreement()));
        }
    }
    ASSERT_TRUE(d.profileAgreement().has_value());
    EXPECT_NEAR(*d.profileAgreement(), 1.0, 1e-9);  // the same frames throughout
}

}  // namespace
}  // namespace quelvo
