/*
 * Averages interleaved float buffers into one mono block in which each channel weighs the same.
 * The first buffer alone sets the length; the others add to it as far as they reach.
 */
#include "capture/mixdown.h"

#include <algorithm>

namespace quelvo {

std::optional<std::vector<float>> mixdown(std::span<const AudioBuffer> buffers)
{
    if (buffers.empty())
        return std::nullopt;

    std::uint64_t total = 0;
    for (const AudioBuffer& b : buffers)
        total += b.channels;

    const AudioBuffer& first = buffers.front();
    if (first.channels == 0 || first.data == nullptr || total < 1)
        return std::nullopt;

    const std::size_t samples = first.bytes / sizeof(float);
    if (first.channels > samples)
        return std::nullopt;
    const std::size_t frames = samples / first.channels;

    std::vector<float> mono(frames, 0.0f);
    // Two stereo buffers make a total of 4 and a scale of 0.25. A buffer without data still counts
    // in the total, so it acts as silence.
    const float scale = 1.0f / static_cast<float>(total);

    for (const AudioBuffer& b : buffers) {
        if (b.data == nullptr)
            continue;
        const std::size_t c = b.channels;
        // A buffer with no channels must not divide by zero, and a longer one must not write past
        // mono.
        const std::size_t m = std::min((b.bytes / sizeof(float)) / std::max<std::size_t>(c, 1), frames);
        const float* d = static_cast<const float*>(b.data);
        for (std::size_t j = 0; j < m; ++j) {
            for (std::size_t k = 0; k < c; ++k) {
                const float share = d[j * c + k] * scale;
                mono[j] += share;
            }
        }
    }
    return mono;
}

}  // namespace quelvo
