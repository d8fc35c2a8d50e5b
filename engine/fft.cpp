/*
 * Turns the newest n samples into bin magnitudes. The constructor does the costly work once: it
 * checks the size, settles the SIMD level and bin count, then fills the bit-reversal, twiddle and
 * window tables and, if a vector kernel will run, reordered copies for it. run() takes the tail of
 * its input and hands it to runPlain() or a kernel, which work in the same re, im and mag buffers.
 * Each run therefore overwrites the magnitudes the previous one returned.
 */
#include "engine/fft.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace quelvo {

namespace {
constexpr double TWO_PI = 6.283185307179586;

// n & (n - 1) clears the lowest set bit, so it leaves 0 just when a single bit was set; n > 0
// keeps 0 itself out.
bool isPowerOfTwo(std::int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Mirrors the lowest `bits` bits: 3 (011) in 3 bits becomes 6 (110). With bits = 0 the result is
// 0.
std::int64_t reverseBits(std::int64_t value, std::int64_t bits) {
    std::int64_t r = 0;
    for (std::int64_t b = 0; b < bits; ++b) {
        r = (r << 1) | ((value >> b) & 1);
    }
    return r;
}

std::int64_t floatLanes(SimdLevel level) {
    switch (level) {
    case SimdLevel::Scalar: return 1;
    case SimdLevel::Vec128: return kernels::vec128::FLOAT_LANES;
    case SimdLevel::Vec256:
#if defined(__x86_64__)
        return kernels::vec256::FLOAT_LANES;
#else
        return 1;
#endif
    }
    return 1;
}
}  // namespace

FFT::FFT(std::int64_t size, std::int64_t bins, SimdLevel level) : n(size), level_(level) {
    if (n < 0) {
        throw std::invalid_argument("FFT size must not be negative (got " + std::to_string(n) + ")");
    }
    if (n != 0 && !isPowerOfTwo(n)) {
        throw std::invalid_argument("FFT size must be a power of two (got " + std::to_string(n) + ")");
    }
    // This must come before floatLanes() and the table layout below, which depend on the level
    // that will really run.
    if (!simdLevelSupported(level_)) {
        level_ = bestSimdLevel();
    }
    bins_ = bins < 0 || bins > n / 2 ? n / 2 : bins;
    const auto count = static_cast<std::size_t>(n);
    std::int64_t bits = 0;
    // Ends with bits = log2(n): 8 gives 3. Sizes 0 and 1 leave it at 0.
    while ((std::int64_t{1} << (bits + 1)) <= n) {
        ++bits;
    }
    rev.resize(count);
    for (std::int64_t i = 0; i < n; ++i) {
        rev[static_cast<std::size_t>(i)] = reverseBits(i, bits);
    }
    cs.resize(count / 2);
    sn.resize(count / 2);
    for (std::size_t j = 0; j < count / 2; ++j) {
        // Each angle is computed afresh in double and rounded once, so no error builds up along
        // the table. The minus sign on the sine makes the transform the forward one.
        const double angle = TWO_PI * static_cast<double>(j) / static_cast<double>(n);
        cs[j] = static_cast<float>(std::cos(angle));
        sn[j] = -static_cast<float>(std::sin(angle));
    }
    win.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The general formula divides by n - 1, which is 0 here.
        if (n == 1) {
            win[i] = 0.0f;  // a one-point symmetric window has no interior
            continue;
        }
        const double angle = TWO_PI * static_cast<double>(i) / static_cast<double>(n - 1);
        win[i] = static_cast<float>(0.5 - 0.5 * std::cos(angle));
    }
    re.assign(count, 0.0f);
    im.assign(count, 0.0f);
    mag.assign(count / 2, 0.0f);

    // The vector kernels need a whole lanes x lanes tile; smaller transforms
    // take the plain loop.
    const std::int64_t lanes = floatLanes(level_);
    if (lanes == 1 || n < lanes * lanes) {
        // level() then reports Scalar, and the vector tables stay empty, since runPlain() reads
        // only rev, cs, sn and win.
        level_ = SimdLevel::Scalar;
        return;
    }
    // Stage with half-size h uses twiddle k = j * (n / 2h) for j < h; row h
    // of these tables holds them contiguously at [h, 2h).
    twiddleRe.assign(count, 0.0f);
    twiddleIm.assign(count, 0.0f);
    for (std::int64_t h = 1; h < n; h *= 2) {
        for (std::int64_t j = 0; j < h; ++j) {
            // For n = 16 and h = 4, k is 2j, so entries 4 to 7 take cs[0], cs[2], cs[4] and cs[6].
            // Entry 0 belongs to no stage and stays 0.
            const auto k = static_cast<std::size_t>(j * (n / (2 * h)));
            twiddleRe[static_cast<std::size_t>(h + j)] = cs[k];
            twiddleIm[static_cast<std::size_t>(h + j)] = sn[k];
        }
    }
    std::int64_t laneBits = 0;
    while ((std::int64_t{1} << laneBits) < lanes) {
        ++laneBits;
    }
    // An index splits into laneBits at the top, laneBits at the bottom and these in between. With
    // n = 2048 and 8 lanes, 11 - 6 = 5 bits remain, hence 32 groups.
    const std::int64_t middleBits = bits - 2 * laneBits;
    revMiddle.resize(static_cast<std::size_t>(n / (lanes * lanes)));
    for (std::size_t g = 0; g < revMiddle.size(); ++g) {
        revMiddle[g] = static_cast<std::int32_t>(reverseBits(static_cast<std::int64_t>(g), middleBits));
    }
    winGrouped.resize(count);
    for (std::size_t g = 0; g < revMiddle.size(); ++g) {
        for (std::int64_t i = 0; i < lanes; ++i) {
            for (std::int64_t lane = 0; lane < lanes; ++lane) {
                // The top bits choose the row, the middle bits the group and the low bits the
                // lane. With n = 64 and 4 lanes, g = 1 and i = 1 give 2 * 16 + 2 * 4 + lane, so
                // win[40 + lane] lands at winGrouped[20 + lane].
                const std::int64_t sample = reverseBits(i, laneBits) * (n / lanes) + revMiddle[g] * lanes + lane;
                winGrouped[(g * static_cast<std::size_t>(lanes) + static_cast<std::size_t>(i)) *
                               static_cast<std::size_t>(lanes) +
                           static_cast<std::size_t>(lane)] = win[static_cast<std::size_t>(sample)];
            }
        }
    }
}

std::span<const float> FFT::run(std::span<const float> samples) {
    if (samples.size() < static_cast<std::size_t>(n)) {
        throw std::invalid_argument("FFT::run needs at least " + std::to_string(n) + " samples (got " +
                                    std::to_string(samples.size()) + ")");
    }
    const float* frame = samples.data() + (samples.size() - static_cast<std::size_t>(n));
    const kernels::FftBuffers buffers{
        n,         bins_,     winGrouped.data(), twiddleRe.data(), twiddleIm.data(), revMiddle.data(),
        re.data(), im.data(), mag.data()};
    switch (level_) {
    case SimdLevel::Scalar: runPlain(frame); break;
    case SimdLevel::Vec128: kernels::vec128::fft(buffers, frame); break;
    // Reached on x86-64 only: elsewhere floatLanes() gives 1 for this level and the constructor
    // has already switched to Scalar.
    case SimdLevel::Vec256:
#if defined(__x86_64__)
        kernels::vec256::fft(buffers, frame);
#endif
        break;
    }
    return {mag.data(), static_cast<std::size_t>(bins_)};
}

// The textbook loop: bit-reversed load, then every butterfly of every stage.
void FFT::runPlain(const float* frame) {
    const auto count = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < count; ++i) {
        const auto r = static_cast<std::size_t>(rev[i]);
        // The input is real, so im starts at zero; it must be cleared on each run because the last
        // transform left its results there.
        re[r] = frame[i] * win[i];
        im[r] = 0.0f;
    }
    if (n <= 1) {
        return;
    }
    for (std::size_t size = 2; size <= count; size *= 2) {
        const std::size_t half = size / 2;
        // The twiddle table is laid out for the largest stage; smaller stages stride through it.
        // With count = 2048 and size = 8, step is 256.
        const std::size_t step = count / size;
        for (std::size_t s = 0; s < count; s += size) {
            for (std::size_t j = 0; j < half; ++j) {
                const std::size_t k = j * step;
                const std::size_t u = s + j + half;
                const std::size_t l = s + j;
                const float tr = re[u] * cs[k] - im[u] * sn[k];
                const float ti = cs[k] * im[u] + re[u] * sn[k];
                // The upper half is written first because both halves need the old re[l] and
                // im[l]; storing the lower half earlier would corrupt the difference.
                re[u] = re[l] - tr;
                im[u] = im[l] - ti;
                re[l] = re[l] + tr;
                im[l] = im[l] + ti;
            }
        }
    }
    // The plain loop computes the full transform whatever bins_ is; the limit saves only square
    // roots here.
    for (std::size_t j = 0; j < static_cast<std::size_t>(bins_); ++j) {
        mag[j] = std::sqrt(re[j] * re[j] + im[j] * im[j]);
    }
}

}  // namespace quelvo
