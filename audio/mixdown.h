// Mono from multichannel audio: every sample times 1/channels, summed in
// channel order. Live capture and file analysis both mix here, so a file and
// the same audio played live reach the analyzer as the same samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quelvo {

// Writes the mono mix of the whole frames in `interleaved` (an incomplete
// last frame is left out) to `out`, which holds at least that many samples.
// One channel is copied as it is.
void mixToMono(std::span<const float> interleaved, std::size_t channels, std::span<float> out);

// One buffer of 32-bit float samples as the sound system hands it over:
// `channels` interleaved channels, `bytes` bytes, or no data at all.
struct AudioBuffer {
    std::uint32_t channels = 0;
    std::size_t bytes = 0;
    const void* data = nullptr;
};

// Averages every channel of every buffer into one mono block. The first buffer
// decides the frame count; a later, shorter buffer adds only its own frames and
// a buffer without data adds nothing, but every buffer's channels count in the
// 1/total scale. No block (nullopt) when the list is empty or the first buffer
// has no channels, no data or less than one whole frame.
std::optional<std::vector<float>> mixdown(std::span<const AudioBuffer> buffers);

}  // namespace quelvo
