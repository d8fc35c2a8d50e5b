// Vector kernels of the FFT and the tempo autocorrelation, compiled once per
// vector width (kernels_vec128.cpp, kernels_vec256.cpp). Plain data in, plain
// data out: this header must stay free of inline code, because the 256-bit
// translation unit is compiled for AVX2 and nothing it defines may be picked
// up by code that runs on processors without it.
#pragma once

#include <cstdint>

namespace quelvo::kernels {

// Tables and buffers of one FFT, owned by the FFT object.
struct FftBuffers {
    std::int64_t n;                 // transform size, a power of two >= lanes²
    std::int64_t bins;              // magnitudes wanted: bins 0 .. bins-1
    const float* win;               // Hann window in the order the first stages read it
    const float* twiddleRe;         // stage of half-size h: cos at [h + j], j < h
    const float* twiddleIm;         // likewise the negated sine
    const std::int32_t* revMiddle;  // bit reversal of the middle index bits
    float* re;
    float* im;
    float* mag;
};

// Autocorrelation buffers of the tempo step.
struct AutocorrelationBuffers {
    const double* o;  // n values, all finite and >= +0
    std::int64_t n;
    std::int64_t half;  // lags 0 .. half
    double* reversed;   // scratch, n + AUTOCORRELATION_PAD entries
    double* ac;         // half + 1 results
};

constexpr std::int64_t AUTOCORRELATION_PAD = 32;

namespace vec128 {
constexpr std::int64_t FLOAT_LANES = 4;
void fft(const FftBuffers& b, const float* frame);
void autocorrelation(const AutocorrelationBuffers& b);
}  // namespace vec128

#if defined(__x86_64__)
namespace vec256 {
constexpr std::int64_t FLOAT_LANES = 8;
void fft(const FftBuffers& b, const float* frame);
void autocorrelation(const AutocorrelationBuffers& b);
}  // namespace vec256
#endif

}  // namespace quelvo::kernels
