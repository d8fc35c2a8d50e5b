// Fixed-size magnitude spectrum: symmetric Hann window, iterative radix-2
// decimation-in-time transform, single precision throughout.
//
// run() reads the newest n samples of a longer history (its last n elements)
// and returns the n/2 bin magnitudes of the unnormalised forward transform
// (DC at bin 0, Nyquist not returned). Tables are built once; run() reuses its
// buffers and allocates nothing. One instance serves one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quelvo {

class FFT {
public:
    // n must be >= 0 and a power of two; throws std::invalid_argument otherwise.
    explicit FFT(std::int64_t n);

    // samples.size() must be >= n (throws std::invalid_argument otherwise).
    // The returned view points at the internal output buffer: it is valid,
    // and unchanged, until the next run().
    std::span<const float> run(std::span<const float> samples);

    std::int64_t size() const { return n; }

private:
    std::int64_t n;
    std::vector<std::int64_t> rev;
    std::vector<float> cs;
    std::vector<float> sn;
    std::vector<float> win;
    std::vector<float> re;
    std::vector<float> im;
    std::vector<float> mag;
};

}  // namespace quelvo
