// Fixed-size magnitude spectrum: symmetric Hann window, iterative radix-2
// decimation-in-time transform, single precision throughout.
//
// run() reads the newest n samples of a longer history (its last n elements)
// and returns bin magnitudes of the unnormalised forward transform (DC at bin
// 0, Nyquist not returned). Tables are built once; run() reuses its buffers
// and allocates nothing. One instance serves one thread at a time.
//
// A caller that reads only the lowest bins says so at construction: the
// transform then skips the butterflies that feed only higher bins. Whatever
// the SimdLevel and the number of bins, each returned magnitude is bit for bit
// the one the plain radix-2 loop computes (a NaN, which only non-finite input
// can give and the analyzer never passes, may differ in its payload).
//
// Cost of one run on one core, as the analyzer uses them (`make bench`,
// BM_Transform): 2048 points up to bin 469, about 2.3 µs with AVX2, 3.8 µs
// with SSE2, 16 µs with the plain loop; 8192 points up to bin 359, about
// 13, 16 and 116 µs.
#pragma once

#include "engine/kernels.h"
#include "engine/simd.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quelvo {

class FFT {
public:
    // n must be >= 0 and a power of two; throws std::invalid_argument
    // otherwise. bins: how many magnitudes run() returns (bins 0..bins-1);
    // negative means all n/2, more than n/2 is capped at n/2.
    explicit FFT(std::int64_t n, std::int64_t bins = -1, SimdLevel level = bestSimdLevel());

    // samples.size() must be >= n (throws std::invalid_argument otherwise).
    // The returned view of bins() magnitudes points at the internal output
    // buffer: it is valid, and unchanged, until the next run().
    std::span<const float> run(std::span<const float> samples);

    std::int64_t size() const { return n; }
    std::int64_t bins() const { return bins_; }
    SimdLevel level() const { return level_; }

private:
    void runPlain(const float* frame);

    std::int64_t n;
    std::int64_t bins_;
    SimdLevel level_;
    std::vector<std::int64_t> rev;
    std::vector<float> cs;
    std::vector<float> sn;
    std::vector<float> win;
    std::vector<float> re;
    std::vector<float> im;
    std::vector<float> mag;
    // Vector kernels only: per-stage twiddle rows, the middle-bit reversal
    // and the window in the order the first stages read it (one contiguous
    // run per group rather than rows a power of two apart).
    std::vector<float> twiddleRe;
    std::vector<float> twiddleIm;
    std::vector<std::int32_t> revMiddle;
    std::vector<float> winGrouped;
};

}  // namespace quelvo
