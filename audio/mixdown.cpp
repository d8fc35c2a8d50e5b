/*
 * Both entry points reduce interleaved frames to mono through one shared accumulating loop, which
 * adds onto its output and so relies on the caller to zero it first. They differ in where the
 * scale comes from: the channel count of one stream, or the channel total over a list of buffers.
 */
#include "audio/mixdown.h"

#include <algorithm>

namespace quelvo {

namespace {

// Adds `frames` frames of `channels` interleaved samples, each times `scale`,
// onto `out`.
void addScaled(const float* in, std::size_t channels, std::size_t frames, float scale, float* out) {
    for (std::size_t j = 0; j < frames; ++j) {
        for (std::size_t k = 0; k < channels; ++k) {
            out[j] += in[j * channels + k] * scale;
        }
    }
}

}  // namespace

void mixToMono(std::span<const float> interleaved, std::size_t channels, std::span<float> out) {
    // Zero channels yields zero frames, so the division is skipped here and the infinite scale
    // further down multiplies nothing.
    const std::size_t frames = channels ? interleaved.size() / channels : 0;
    if (channels == 1) {
        std::copy_n(interleaved.begin(), frames, out.begin());
        return;
    }
    std::fill_n(out.begin(), frames, 0.0f);
    addScaled(interleaved.data(), channels, frames, 1.0f / static_cast<float>(channels), out.data());
}

std::optional<std::vector<float>> mixdown(std::span<const AudioBuffer> buffers) {
    if (buffers.empty()) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    for (const AudioBuffer& b : buffers) {
        total += b.channels;
    }
    const AudioBuffer& first = buffers.front();
    if (first.channels == 0 || first.data == nullptr || total < 1) {
        return std::nullopt;
    }
    const std::size_t samples = first.bytes / sizeof(float);
    if (first.channels > samples) {
        return std::nullopt;
    }
    // Integer division drops a partial frame: 20 bytes in stereo are 5 samples, hence 2 frames.
    const std::size_t frames = samples / first.channels;

    std::vector<float> mono(frames, 0.0f);
    const float scale = 1.0f / static_cast<float>(total);
    for (const AudioBuffer& b : buffers) {
        if (b.data == nullptr || b.channels == 0) {
            continue;
        }
        // Capping at `frames` keeps a longer later buffer from writing past the end of `mono`; its
        // surplus is dropped.
        const std::size_t m = std::min((b.bytes / sizeof(float)) / b.channels, frames);
        addScaled(static_cast<const float*>(b.data), b.channels, m, scale, mono.data());
    }
    return mono;
}

}  // namespace quelvo
