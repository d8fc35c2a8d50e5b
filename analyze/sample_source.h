// Where the analysis gets its mono samples from: a decoded file, raw samples
// on a pipe, or memory in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

namespace quelvo::analyze {

// A read that failed part way; what() says why, without the file name.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SampleSource {
public:
    virtual ~SampleSource() = default;

    virtual double sampleRate() const = 0;

    // Mono frames in the whole source, when known before reading (progress
    // only; the analysis reads to the end regardless).
    virtual std::optional<std::int64_t> frames() const = 0;

    // Fills the front of `out` with the next samples and returns how many;
    // 0 only at the end. Throws SourceError when reading fails.
    virtual std::size_t read(std::span<float> out) = 0;
};

}  // namespace quelvo::analyze
