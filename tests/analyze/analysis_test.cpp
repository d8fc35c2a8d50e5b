#include "analyze/analysis.h"
#include "analyze/raw_source.h"

#include "synth/progressions.h"
#include "synth/synth.h"
#include "engine/analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quelvo::analyze {
namespace {

// Samples from memory, handed out in reads of the given sizes in turn (the
// analysis must not care how a decoder splits its output).
class MemorySource : public SampleSource {
public:
    MemorySource(std::vector<float> samples, double rate, std::vector<std::size_t> readSizes = {})
        : samples(std::move(samples)), rate(rate), sizes(std::move(readSizes)) {}

    double sampleRate() const override { return rate; }
    std::optional<std::int64_t> frames() const override { return static_cast<std::int64_t>(samples.size()); }
    std::size_t read(std::span<float> out) override {
        std::size_t n = std::min(out.size(), samples.size() - pos);
        if (!sizes.empty()) n = std::min(n, sizes[reads++ % sizes.size()]);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(pos), n, out.begin());
        pos += n;
        return n;
    }

private:
    std::vector<float> samples;
    double rate;
    std::vector<std::size_t> sizes;
    std::size_t pos = 0;
    std::size_t reads = 0;
};

// A source that fails after `goodReads` reads of 1000 samples, as a damaged
// file would.
class FailingSource : public SampleSource {
public:
    explicit FailingSource(int goodReads = 1) : goodReads(goodReads) {}
    double sampleRate() const override { return 48000.0; }
    std::optional<std::int64_t> frames() const override { return std::nullopt; }
    std::size_t read(std::span<float> out) override {
        if (reads++ >= goodReads) throw SourceError("broken frame");
        std::fill_n(out.begin(), 1000, 0.1f);
        return 1000;
    }

private:
    int goodReads;
    int reads = 0;
};

// The analyzer fed the first `n` samples directly, in 512-sample blocks.
ResultSnapshot direct(const std::vector<float>& samples, std::size_t n, double sr) {
    Analyzer a(sr);
    const std::span<const float> all(samples.data(), n);
    for (std::size_t i = 0; i < n; i += 512) a.feed(all.subspan(i, std::min<std::size_t>(512, n - i)));
    return a.snapshot();
}

void expectSame(const ResultSnapshot& got, const ResultSnapshot& want) {
    EXPECT_EQ(got.key, want.key);
    EXPECT_EQ(got.bpm, want.bpm);
    EXPECT_EQ(got.tuningCents, want.tuningCents);
    EXPECT_EQ(got.tuningConf, want.tuningConf);
    EXPECT_EQ(got.chroma, want.chroma);
}

class AnalyzeAnalysis : public ::testing::Test {
protected:
    static void SetUpTestSuite() { music = new std::vector<float>(synth(124.0, FS_MINOR, 12.0, SR, 0.0)); }
    static void TearDownTestSuite() {
        delete music;
        music = nullptr;
    }
    static constexpr double SR = 44100.0;
    static std::vector<float>* music;
};
std::vector<float>* AnalyzeAnalysis::music = nullptr;

// Whatever sizes the source reads in and wherever the timeline splits the
// feed, the analyzer ends exactly where feeding it directly leaves it, and
// each timeline point is the state after exactly its share of samples.
TEST_F(AnalyzeAnalysis, EstimatesMatchTheAnalyzerFedDirectly) {
    const ResultSnapshot whole = direct(*music, music->size(), SR);
    ASSERT_TRUE(whole.key.has_value());
    ASSERT_TRUE(whole.bpm.has_value());

    const std::vector<std::vector<std::size_t>> readPatterns = {{}, {1000, 7, 65536, 513}, {1}};
    for (const auto& sizes : readPatterns) {
        SCOPED_TRACE(sizes.empty() ? 0 : sizes.front());
        MemorySource plain(*music, SR, sizes);
        const FileResult r = analyse(plain, std::nullopt);
        EXPECT_EQ(r.frames, static_cast<std::int64_t>(music->size()));
        EXPECT_EQ(r.sampleRate, SR);
        EXPECT_TRUE(r.timeline.empty());
        expectSame(r.final, whole);
    }

    // 2.7 s at 44.1 kHz: 119070 samples per step; four steps fit in 12 s.
    MemorySource stepped(*music, SR, {1000, 7, 65536, 513});
    const FileResult r = analyse(stepped, 2.7);
    expectSame(r.final, whole);
    ASSERT_EQ(r.timeline.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t at = 119070 * (k + 1);
        EXPECT_EQ(r.timeline[k].seconds, static_cast<double>(at) / SR);
        SCOPED_TRACE(k);
        expectSame(r.timeline[k].estimate, direct(*music, at, SR));
    }
}

TEST_F(AnalyzeAnalysis, ProgressCountsEveryFrame) {
    MemorySource source(*music, SR, {30000});
    std::vector<std::int64_t> seen;
    analyse(source, std::nullopt, [&](std::int64_t done) { seen.push_back(done); });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), static_cast<std::int64_t>(music->size()));
}

// A source without a single sample has nothing to give results for: that is
// an error, as for a source that cannot be read.
TEST(AnalyzeAnalysisEdges, NothingToReadIsAnError) {
    MemorySource empty({}, 48000.0);
    try {
        analyse(empty, 1.0);
        ADD_FAILURE() << "no error";
    } catch (const SourceError& e) {
        EXPECT_STREQ(e.what(), "it holds no audio");
    }
    // One sample is audio, if not much of it.
    MemorySource one({0.25f}, 48000.0);
    const FileResult r = analyse(one, 1.0);
    EXPECT_EQ(r.frames, 1);
    EXPECT_FALSE(r.partial);
    EXPECT_FALSE(r.final.key);
}

TEST(AnalyzeAnalysisEdges, UnusableRatesAndReadErrorsAreThrown) {
    for (double rate : {0.0, 20.0, -48000.0, std::nan(""), 2.0e6, 1.0e300}) {
        MemorySource s(std::vector<float>(100, 0.0f), rate);
        EXPECT_THROW(analyse(s, std::nullopt), std::invalid_argument) << rate;
        EXPECT_TRUE(sampleRateProblem(rate).has_value()) << rate;
    }
    for (double rate : {8000.0, 44100.0, 48000.0, 192000.0, 1.0e6}) {
        EXPECT_FALSE(sampleRateProblem(rate).has_value()) << rate;
    }
    FailingSource failingAtOnce(0);
    EXPECT_THROW(analyse(failingAtOnce, std::nullopt), SourceError);
}

// A failure after some audio: the results of that audio, marked partial with
// the reason; the timeline stops where the audio did.
TEST(AnalyzeAnalysisEdges, AFailureAfterSomeAudioGivesAPartialResult) {
    FailingSource failing(3);
    const FileResult r = analyse(failing, 0.01);
    EXPECT_EQ(r.frames, 3000);
    ASSERT_TRUE(r.partial.has_value());
    EXPECT_EQ(*r.partial, "broken frame");
    ASSERT_EQ(r.timeline.size(), 6u);
    EXPECT_DOUBLE_EQ(r.timeline.back().seconds, 0.06);
    EXPECT_NEAR(r.final.rms, 0.1f, 1e-6f);

    MemorySource whole(std::vector<float>(3000, 0.1f), 48000.0);
    EXPECT_FALSE(analyse(whole, std::nullopt).partial.has_value());
}

// Bytes of `values` as little-endian 32-bit floats.
std::vector<unsigned char> littleEndian(const std::vector<float>& values) {
    std::vector<unsigned char> bytes;
    for (float v : values) {
        const auto w = std::bit_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(w >> (8 * b)));
    }
    return bytes;
}

// Feeds `bytes` into a pipe in pieces of the given sizes, pausing between
// them so that reads see the pieces apart, and reads it all as raw samples.
std::vector<float> readRaw(const std::vector<unsigned char>& bytes, const std::vector<std::size_t>& pieces) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    std::thread writer([&] {
        std::size_t pos = 0;
        for (std::size_t i = 0; pos < bytes.size(); ++i) {
            const std::size_t n = std::min(pieces[i % pieces.size()], bytes.size() - pos);
            if (::write(fds[1], bytes.data() + pos, n) != static_cast<ssize_t>(n)) break;
            pos += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fds[1]);
    });
    RawSource source(fds[0], 48000.0);
    std::vector<float> got;
    std::vector<float> buf(5);
    try {
        while (std::size_t n = source.read(buf)) got.insert(got.end(), buf.begin(), buf.begin() + n);
    } catch (...) {
        writer.join();
        ::close(fds[0]);
        throw;
    }
    writer.join();
    ::close(fds[0]);
    return got;
}

TEST(AnalyzeRawSource, SamplesSurviveAnySplitOfTheStream) {
    const std::vector<float> values = {0.0f, -0.5f, 1.0f / 3.0f, 1e-40f, -3.4e38f, 0.25f,
                                       7.0f, -0.0f, 0.125f,      2.0f,   -1.0f,    0.75f};
    const auto bytes = littleEndian(values);
    for (const auto& pieces : std::vector<std::vector<std::size_t>>{{48}, {1}, {3, 6, 1}, {5, 2}}) {
        const std::vector<float> got = readRaw(bytes, pieces);
        ASSERT_EQ(got.size(), values.size()) << pieces.front();
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(values[i])) << "sample " << i;
        }
    }
}

TEST(AnalyzeRawSource, AStreamEndingInsideASampleIsAnError) {
    auto bytes = littleEndian({0.5f, 0.25f});
    bytes.push_back(0x00);
    bytes.push_back(0x3f);
    try {
        readRaw(bytes, {3});
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_NE(std::string(e.what()).find("2 stray bytes"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace quelvo::analyze
