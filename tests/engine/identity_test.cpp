// The whole analyzer, fed long music-like streams, must reach exactly the same
// state whichever vector kernels it uses: the plain loops are the reference.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "engine/analyzer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace quelvo {
namespace {

// Stricter than ==, since 0.0 and -0.0 differ here, but two NaNs count as the same result.
bool same(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Every readable result, compared bit for bit.
void expectSameState(const Analyzer& got, const Analyzer& want, const std::string& where) {
    // An ASSERT in this helper ends only the helper, so the caller has to look at
    // HasFatalFailure() afterwards.
    for (std::size_t i = 0; i < 12; ++i) {
        ASSERT_TRUE(same(got.chroma()[i], want.chroma()[i])) << where << " chroma " << i;
    }
    ASSERT_TRUE(same(got.rms(), want.rms())) << where << " rms";
    ASSERT_EQ(got.key(), want.key()) << where << " key";
    // Presence is compared first: the branch below tests only got, and this assertion is what
    // makes it valid to read want's value there. The tuning further down follows the same pattern.
    ASSERT_EQ(got.bpm().has_value(), want.bpm().has_value()) << where << " bpm";
    if (got.bpm()) {
        ASSERT_TRUE(same(got.bpm()->value, want.bpm()->value)) << where << " bpm " << got.bpm()->value;
        ASSERT_TRUE(same(got.bpm()->conf, want.bpm()->conf)) << where << " bpm conf";
        ASSERT_EQ(got.bpm()->stable, want.bpm()->stable) << where << " stable";
    }
    ASSERT_EQ(got.tuningCents().has_value(), want.tuningCents().has_value()) << where << " tuning";
    if (got.tuningCents()) {
        ASSERT_TRUE(same(*got.tuningCents(), *want.tuningCents())) << where << " tuning cents";
    }
    ASSERT_TRUE(same(got.tuningConf(), want.tuningConf())) << where << " tuning conf";
    ASSERT_EQ(got.generation(), want.generation()) << where << " generation";
    ASSERT_TRUE(same(got.silentSeconds(), want.silentSeconds())) << where << " silence";
}

void append(std::vector<float>& to, const std::vector<float>& more) { to.insert(to.end(), more.begin(), more.end()); }

struct Stream {
    const char* name;
    double sr;
    std::vector<float> samples;
    std::size_t resetAt;  // a client reset after the block that crosses this sample
};

// The synthetic music with seeded noise instead of the unseeded off-beat
// bursts, so that a failure can be replayed.
std::vector<float> music(double bpm, const Progression& chords, double secs, double sr, double cents) {
    // Static, so the noise runs on from call to call instead of repeating. The samples of a piece
    // therefore depend on how many calls came before it: adding or reordering calls in streams()
    // changes the noise of all later pieces.
    static std::mt19937 rng(20261216);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    std::vector<float> out = synthWithNoiseLevel(bpm, chords, secs, sr, cents, 0.0);
    for (float& x : out) {
        x += noise(rng);
    }
    return out;
}

std::vector<Stream> streams() {
    std::vector<Stream> out;
    // Key, tempo and tuning changes, a silence long enough to reset, quiet
    // passages between the silence and chroma thresholds, a client reset.
    Stream a{"48 kHz set", 48000.0, {}, 0};
    append(a.samples, music(124.0, FS_MINOR, 40.0, 48000.0, 0.0));
    // 144000 samples are 3 s at 48 kHz.
    append(a.samples, std::vector<float>(144000, 0.0f));
    append(a.samples, music(100.0, D_MAJOR, 30.0, 48000.0, 40.0));
    std::vector<float> quiet = music(95.0, A_MINOR, 10.0, 48000.0, 0.0);
    for (float& x : quiet) {
        x *= 0.002f;
    }
    append(a.samples, quiet);
    append(a.samples, music(140.0, TWO_CHORD, 25.0, 48000.0, -42.0));
    // Falls 10 s before the end, inside the last piece. The checks after the loop read the state
    // built since this reset, so those 10 s must be enough to find key, tempo and tuning again.
    a.resetAt = a.samples.size() - 48000 * 10;
    out.push_back(std::move(a));

    Stream b{"44.1 kHz set", 44100.0, {}, 0};
    append(b.samples, music(87.5, C_MAJOR, 30.0, 44100.0, 0.0));
    append(b.samples, music(150.0, FS_MINOR, 30.0, 44100.0, 15.66738339053554));
    // The position stops at the stream's size, so it can't reach size + 1 and the reset never
    // fires.
    b.resetAt = b.samples.size() + 1;  // none
    out.push_back(std::move(b));
    return out;
}

TEST(AnalyzerLevels, LongMusicStreamsGiveIdenticalResultsAtEveryLevel) {
    // Scalar is left out because it is the reference. On a machine with neither vector level this
    // list stays empty, and only the checks on the reference itself remain.
    std::vector<SimdLevel> fast;
    for (SimdLevel level : {SimdLevel::Vec128, SimdLevel::Vec256}) {
        if (simdLevelSupported(level)) {
            fast.push_back(level);
        }
    }
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> blockSize(1, 4096);
    for (const Stream& stream : streams()) {
        Analyzer reference(stream.sr, SimdLevel::Scalar);
        // Kept in the same order as fast, so that index i names the level of analyzer i in a
        // failure message.
        std::vector<Analyzer> analyzers;
        for (SimdLevel level : fast) {
            analyzers.emplace_back(stream.sr, level);
        }
        bool resetDone = false;
        std::size_t pos = 0;
        std::size_t blocks = 0;
        while (pos < stream.samples.size()) {
            // One draw per step, shared by all analyzers: they see the same block boundaries, and
            // the varied sizes from 1 to 4096 make blocks end at many different offsets.
            const std::size_t take = std::min(blockSize(rng), stream.samples.size() - pos);
            const auto block = std::span(stream.samples).subspan(pos, take);
            pos += take;
            reference.feed(block);
            for (Analyzer& a : analyzers) {
                a.feed(block);
            }
            // The position stays past resetAt once it has crossed it, so without the flag each
            // later block would reset again. The reset comes after the feed, at the same sample
            // for the reference and the others; otherwise their states would differ for a reason
            // that has nothing to do with the kernels.
            if (!resetDone && pos >= stream.resetAt) {
                resetDone = true;
                reference.reset();
                for (Analyzer& a : analyzers) {
                    a.reset();
                }
            }
            // Comparing after each block, not just at the end, catches differences that later
            // audio would cover up and names the block where the first one appears.
            for (std::size_t i = 0; i < analyzers.size(); ++i) {
                expectSameState(
                    analyzers[i], reference,
                    std::string(stream.name) + " " + simdLevelName(fast[i]) + " at sample " + std::to_string(pos));
                // Stops at the first difference, since the states would probably go on differing
                // in each block that follows.
                if (HasFatalFailure()) {
                    return;
                }
            }
            ++blocks;
        }
        // The streams must have exercised every result.
        EXPECT_TRUE(reference.key().has_value()) << stream.name;
        EXPECT_TRUE(reference.bpm().has_value()) << stream.name;
        EXPECT_TRUE(reference.tuningCents().has_value()) << stream.name;
        // Blocks average about 2048 samples, so the shorter stream, 60 s at 44.1 kHz or 2,646,000
        // samples, makes roughly 1290 of them.
        EXPECT_GT(blocks, 1000u) << stream.name;
    }
}

}  // namespace
}  // namespace quelvo
