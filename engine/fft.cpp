#include "engine/fft.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace quelvo {

namespace {
constexpr double TWO_PI = 6.283185307179586;

bool isPowerOfTwo(std::int64_t n) { return n > 0 && (n & (n - 1)) == 0; }
}  // namespace

FFT::FFT(std::int64_t size) : n(size) {
    if (n < 0) {
        throw std::invalid_argument("FFT size must not be negative (got " + std::to_string(n) + ")");
    }
    if (n != 0 && !isPowerOfTwo(n)) {
        throw std::invalid_argument("FFT size must be a power of two (got " + std::to_string(n) + ")");
    }
    const auto count = static_cast<std::size_t>(n);
    std::int64_t bits = 0;
    while ((std::int64_t{1} << (bits + 1)) <= n) {
        ++bits;
    }
    rev.resize(count);
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t r = 0;
        for (std::int64_t b = 0; b < bits; ++b) {
            r = (r << 1) | ((i >> b) & 1);
        }
        rev[static_cast<std::size_t>(i)] = r;
    }
    cs.resize(count / 2);
    sn.resize(count / 2);
    for (std::size_t j = 0; j < count / 2; ++j) {
        const double angle = TWO_PI * static_cast<double>(j) / static_cast<double>(n);
        cs[j] = static_cast<float>(std::cos(angle));
        sn[j] = -static_cast<float>(std::sin(angle));
    }
    win.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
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
}

std::span<const float> FFT::run(std::span<const float> samples) {
    if (samples.size() < static_cast<std::size_t>(n)) {
        throw std::invalid_argument("FFT::run needs at least " + std::to_string(n) + " samples (got " +
                                    std::to_string(samples.size()) + ")");
    }
    const std::size_t count = static_cast<std::size_t>(n);
    const std::size_t off = samples.size() - count;
    for (std::size_t i = 0; i < count; ++i) {
        const auto r = static_cast<std::size_t>(rev[i]);
        re[r] = samples[off + i] * win[i];
        im[r] = 0.0f;
    }
    if (n <= 1) {
        return mag;
    }
    for (std::size_t size = 2; size <= count; size *= 2) {
        const std::size_t half = size / 2;
        const std::size_t step = count / size;
        for (std::size_t s = 0; s < count; s += size) {
            for (std::size_t j = 0; j < half; ++j) {
                const std::size_t k = j * step;
                const std::size_t u = s + j + half;
                const std::size_t l = s + j;
                const float tr = re[u] * cs[k] - im[u] * sn[k];
                const float ti = cs[k] * im[u] + re[u] * sn[k];
                re[u] = re[l] - tr;
                im[u] = im[l] - ti;
                re[l] = re[l] + tr;
                im[l] = im[l] + ti;
            }
        }
    }
    for (std::size_t j = 0; j < count / 2; ++j) {
        mag[j] = std::sqrt(re[j] * re[j] + im[j] * im[j]);
    }
    return mag;
}

}  // namespace quelvo
