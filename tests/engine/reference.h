// The straightforward forms of the engine's two hot loops, kept here as the
// references that the vector kernels must match bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace quelvo::reference {

// Textbook radix-2 decimation-in-time magnitudes of the newest n samples,
// Hann-windowed, single precision, all n/2 bins.
inline std::vector<float> magnitudes(const std::vector<float>& samples, std::int64_t n) {
    const double twoPi = 6.283185307179586;
    const auto count = static_cast<std::size_t>(n);
    std::size_t bits = 0;
    while ((std::size_t{1} << (bits + 1)) <= count) {
        ++bits;
    }
    std::vector<float> re(count), im(count), cs(count / 2), sn(count / 2);
    for (std::size_t j = 0; j < count / 2; ++j) {
        cs[j] = static_cast<float>(std::cos(twoPi * static_cast<double>(j) / static_cast<double>(n)));
        sn[j] = -static_cast<float>(std::sin(twoPi * static_cast<double>(j) / static_cast<double>(n)));
    }
    const std::size_t off = samples.size() - count;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b) {
            r = (r << 1) | ((i >> b) & 1);
        }
        const float w =
            n == 1
                ? 0.0f
                : static_cast<float>(0.5 - 0.5 * std::cos(twoPi * static_cast<double>(i) / static_cast<double>(n - 1)));
        re[r] = samples[off + i] * w;
        im[r] = 0.0f;
    }
    for (std::size_t size = 2; size <= count; size *= 2) {
        const std::size_t half = size / 2;
        const std::size_t step = count / size;
        for (std::size_t s = 0; s < count; s += size) {
            for (std::size_t j = 0; j < half; ++j) {
                const std::size_t k = j * step, u = s + j + half, l = s + j;
                const float tr = re[u] * cs[k] - im[u] * sn[k];
                const float ti = cs[k] * im[u] + re[u] * sn[k];
                re[u] = re[l] - tr;
                im[u] = im[l] - ti;
                re[l] = re[l] + tr;
                im[l] = im[l] + ti;
            }
        }
    }
    std::vector<float> mag(count / 2);
    for (std::size_t j = 0; j < count / 2; ++j) {
        mag[j] = std::sqrt(re[j] * re[j] + im[j] * im[j]);
    }
    return mag;
}

// Direct autocorrelation: for each lag, one sequential sum divided by the
// number of its terms.
inline std::vector<double> autocorrelation(const std::vector<double>& o) {
    const auto n = static_cast<std::int64_t>(o.size());
    std::vector<double> ac(static_cast<std::size_t>(n / 2 + 1));
    for (std::int64_t lag = 0; lag <= n / 2; ++lag) {
        double sum = 0.0;
        for (std::int64_t i = lag; i < n; ++i) {
            sum += o[static_cast<std::size_t>(i)] * o[static_cast<std::size_t>(i - lag)];
        }
        ac[static_cast<std::size_t>(lag)] = sum / static_cast<double>(n - lag);
    }
    return ac;
}

}  // namespace quelvo::reference
