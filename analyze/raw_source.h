// Raw little-endian 32-bit float mono samples from a file descriptor, for
// pipes ("-" with --raw RATE).
#pragma once

#include "analyze/sample_source.h"

#include <vector>

namespace quelvo::analyze {

class RawSource : public SampleSource {
public:
    // Reads `fd` (not closed here) at `sampleRate` Hz.
    RawSource(int fd, double sampleRate);

    double sampleRate() const override { return rate; }
    std::optional<std::int64_t> frames() const override { return std::nullopt; }
    // Throws SourceError on a read error and when the stream ends part way
    // through a sample.
    std::size_t read(std::span<float> out) override;

private:
    int fd;
    double rate;
    std::vector<unsigned char> bytes;
    std::size_t held = 0;  // bytes of an incomplete sample kept from the last read
};

}  // namespace quelvo::analyze
