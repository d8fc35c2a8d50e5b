/*
 * Decodes a whole file into memory with libsndfile, then has mixToMono reduce the interleaved
 * channels to one.
 */
#include "bench/mono_file.h"

#include "audio/mixdown.h"

#include <sndfile.h>

namespace quelvo {

std::optional<std::pair<std::vector<float>, double>> readMono(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        return std::nullopt;
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * channels);
    const sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    // The frames really read set the length, not the header's count: if 90 of 100 stereo frames
    // arrive, 180 floats are mixed into 90.
    std::vector<float> mono(static_cast<std::size_t>(got > 0 ? got : 0));
    mixToMono(std::span<const float>(interleaved).first(mono.size() * channels), channels, mono);
    return std::make_pair(std::move(mono), static_cast<double>(info.samplerate));
}

}  // namespace quelvo
