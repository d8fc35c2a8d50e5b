/*
 * Checks the averaging of many channels to mono along two ways: mixdown, which takes a list of
 * buffers and may give no result, and mixToMono, which writes the frames of one interleaved run
 * into the caller's vector. Tables of inputs and expected samples drive the first two tests. The
 * last one feeds the same samples to both ways and compares the results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/mixdown.h"

namespace quelvo {
namespace {

// One buffer of a case: its channels, its samples (none = no data), and its
// byte count when it differs from the samples it holds.
struct Buffer {
    std::uint32_t channels;
    std::optional<std::vector<float>> samples;
    // Needed where the size can't follow from the samples: 2048 bytes announced without data, or
    // 18 bytes, which end in the middle of a float.
    std::optional<std::size_t> bytes = std::nullopt;
};

struct MixCase {
    const char* name;
    std::vector<Buffer> buffers;
    // nullopt means that mixdown must refuse the input, which is not the same as returning an
    // empty vector.
    std::optional<std::vector<float>> expected;
};

std::vector<float> ramp(int n, float start, float step) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = start + step * static_cast<float>(i);
    return v;
}

std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<float> v;
    // The left side sets the length, so `right` must hold at least as many samples.
    for (std::size_t i = 0; i < left.size(); ++i) {
        v.push_back(left[i]);
        v.push_back(right[i]);
    }
    return v;
}

std::vector<MixCase> mixCases() {
    // Steps of powers of two keep every sum exact in float.
    const std::vector<float> a = ramp(512, 0.0f, 1.0f / 512);
    const std::vector<float> b = ramp(512, -0.25f, 1.0f / 1024);
    std::vector<float> meanAB(512);
    std::vector<float> meanLR(512);
    for (int j = 0; j < 512; ++j) {
        // The mean of a[j] = j/512 and b[j] = -0.25 + j/1024. At j = 256 these are 0.5 and 0, and
        // the formula gives -0.125 + 0.375 = 0.25.
        meanAB[j] = -0.125f + (1.0f / 512 + 1.0f / 1024) / 2 * j;
        // Here the right side falls by 1/2048 a frame: at j = 256 the mean of 0.5 and -0.125 is
        // 0.1875.
        meanLR[j] = (1.0f / 512 - 1.0f / 2048) / 2 * j;
    }
    const std::vector<float> right = ramp(512, 0.0f, -1.0f / 2048);

    // The first buffer sets the number of frames and decides whether there is a result at all.
    // Each sum is divided by the channels of all buffers, also of those that have run out or carry
    // no data: 3 alone in a frame of two mono buffers gives 1.5, and 1 + 3 beside a mono buffer
    // without data gives 4/3. Three channels with 3, 6, 9 and a mono 4 give 22/4 = 5.5.
    return {
        {"two mono buffers of 512 frames (non-interleaved stereo)", {{1, a}, {1, b}}, meanAB},
        {"one interleaved stereo buffer of 4096 bytes", {{2, interleave(a, right)}}, meanLR},
        {"first buffer with no channels", {{0, a}, {1, b}}, std::nullopt},
        {"first buffer without data", {{1, std::nullopt, 2048}, {1, b}}, std::nullopt},
        {"first buffer shorter than one frame", {{2, std::vector<float>{0.5f}}}, std::nullopt},
        {"no buffers", {}, std::nullopt},
        {"exactly one frame", {{2, std::vector<float>{0.5f, 0.25f}}}, std::vector<float>{0.375f}},
        {"second buffer shorter: the rest holds the first buffer's share",
         {{1, std::vector<float>{1, 2, 3, 4}}, {1, std::vector<float>{10, 20}}},
         std::vector<float>{5.5f, 11.0f, 1.5f, 2.0f}},
        {"second buffer longer: cut to the first buffer's frames",
         {{1, std::vector<float>{2, 4}}, {1, std::vector<float>{6, 8, 100}}},
         std::vector<float>{4, 6}},
        {"a buffer without data still counts its channels",
         {{2, std::vector<float>{1, 3, 5, 7}}, {1, std::nullopt, 8}},
         std::vector<float>{4.0f / 3, 4.0f}},
        {"a later buffer with no channels adds nothing",
         {{1, std::vector<float>{2, 4}}, {0, std::vector<float>{100, 100}}},
         std::vector<float>{2, 4}},
        {"three interleaved channels and a mono buffer",
         {{3, std::vector<float>{3, 6, 9, 0, 0, 3}}, {1, std::vector<float>{4, 8}}},
         std::vector<float>{5.5f, 2.75f}},
        {"a trailing partial frame and stray bytes are ignored",
         {{2, std::vector<float>{1, 2, 3, 4, 5}, 18}},
         std::vector<float>{1.5f, 3.5f}},
    };
}

TEST(Mixdown, AveragesAllChannelsOfAllBuffers) {
    for (const MixCase& c : mixCases()) {
        SCOPED_TRACE(c.name);
        std::vector<AudioBuffer> list;
        for (const Buffer& b : c.buffers) {
            const std::size_t held = b.samples ? b.samples->size() * sizeof(float) : 0;
            // The entry only points at the samples, which stay in the case table until the loop
            // ends.
            list.push_back({b.channels, b.bytes.value_or(held), b.samples ? b.samples->data() : nullptr});
        }

        const std::optional<std::vector<float>> mono = mixdown(list);

        ASSERT_EQ(mono.has_value(), c.expected.has_value());
        if (!mono) continue;
        ASSERT_EQ(mono->size(), c.expected->size());
        // The tolerance is 1e-6 up to a magnitude of 1 and grows with the value above it, so 11
        // may be off by 1.1e-5.
        for (std::size_t j = 0; j < mono->size(); ++j)
            ASSERT_NEAR((*mono)[j], (*c.expected)[j], 1e-6f * std::max(1.0f, std::fabs((*c.expected)[j])))
                << "frame " << j;
    }
}

TEST(Mixdown, InterleavedFramesToMono) {
    struct Row {
        std::vector<float> interleaved;
        std::size_t channels;
        std::vector<float> mono;
    };
    const Row rows[] = {
        {{0.25f, -1.0f, 0.5f}, 1, {0.25f, -1.0f, 0.5f}},
        {{1.0f, 0.0f, 0.5f, 0.5f, -1.0f, 1.0f}, 2, {0.5f, 0.5f, 0.0f}},
        {{0.75f, 0.75f, 0.75f, 0.3f, 0.0f, -0.3f}, 3, {0.75f, 0.0f}},
        {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 6, {1.0f}},
        {{1.0f, 2.0f, 3.0f}, 2, {1.5f}},  // an incomplete last frame is left out
    };
    for (const auto& row : rows) {
        // One element more than the frames expected, so that a write past the end shows: three
        // samples in two channels make one frame, and out[1] must still be 99.
        std::vector<float> out(row.mono.size() + 1, 99.0f);
        mixToMono(row.interleaved, row.channels, out);
        for (std::size_t i = 0; i < row.mono.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], row.mono[i]) << row.channels << " channels, frame " << i;
        EXPECT_EQ(out.back(), 99.0f) << "wrote past the frames";
    }
}

// Capture hands one interleaved buffer to mixdown, files go through
// mixToMono: the same frames must give the same bits.
TEST(Mixdown, OneBufferMixesLikeInterleavedFrames) {
    std::vector<float> stereo(2 * 777);
    // The gain changes with a period of three samples, so it falls on left and right in turn and
    // the two channels differ.
    for (std::size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = std::sin(0.37f * static_cast<float>(i)) * (i % 3 == 0 ? 0.9f : 0.3f);
    const AudioBuffer buffer{2, stereo.size() * sizeof(float), stereo.data()};
    const std::optional<std::vector<float>> live = mixdown(std::span<const AudioBuffer>(&buffer, 1));
    std::vector<float> file(777);
    mixToMono(stereo, 2, file);
    ASSERT_TRUE(live.has_value());
    // Compared without a tolerance, and in length too: both must have 777 samples.
    EXPECT_EQ(*live, file);
}

}  // namespace
}  // namespace quelvo
