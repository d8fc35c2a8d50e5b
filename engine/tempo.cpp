#include "engine/tempo.h"

#include "engine/kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvo {

namespace {

// Half-width of the running mean the novelty is measured against.
constexpr double LOCAL_MEAN_SECONDS = 0.15;
// The tempo range searched, and the log-normal preference within it.
constexpr double MIN_BPM = 60.0;
constexpr double MAX_BPM = 200.0;
constexpr double PRIOR_CENTRE_BPM = 120.0;
constexpr double PRIOR_WIDTH_OCTAVES = 0.9;
// 3/2 of the winner replaces it when its comb reaches this share of the
// winner's (and its half-period peak is clearly stronger).
constexpr double DOTTED_COMB_SHARE = 0.85;
// Autocorrelation peaks fitted for the beat period: how many at most, and how
// far (as a share of the lag, plus one frame) each may lie from its multiple.
constexpr std::int64_t MAX_FITTED_PEAKS = 16;
constexpr double PEAK_TOLERANCE = 0.03;

}  // namespace

TempoEstimator::TempoEstimator(std::size_t capacity, double framesPerSecond, SimdLevel simd)
    : fps(framesPerSecond),
      e(capacity),
      o(capacity),
      c(capacity + 1),
      ac(capacity / 2 + 1),
      reversed(capacity + kernels::AUTOCORRELATION_PAD),
      level(simdLevelSupported(simd) ? simd : bestSimdLevel()) {}

void TempoEstimator::autocorrelate(std::int64_t n) {
    // The kernels pad with zeros, which is exact only for finite,
    // non-negative values. o is that for every envelope the analyzer builds;
    // a caller's envelope holding -inf gives infinities, and the plain loop.
    bool padSafe = true;
    for (std::int64_t i = 0; i < n; ++i) {
        padSafe = padSafe && std::isfinite(o[static_cast<std::size_t>(i)]);
    }
    const kernels::AutocorrelationBuffers buffers{o.data(), n, half, reversed.data(), ac.data()};
    if (padSafe && level == SimdLevel::Vec128) {
        kernels::vec128::autocorrelation(buffers);
        return;
    }
#if defined(__x86_64__)
    if (padSafe && level == SimdLevel::Vec256) {
        kernels::vec256::autocorrelation(buffers);
        return;
    }
#endif
    for (std::int64_t lag = 0; lag <= half; ++lag) {
        double sum = 0.0;
        for (std::int64_t i = lag; i < n; ++i) {
            sum += o[static_cast<std::size_t>(i)] * o[static_cast<std::size_t>(i - lag)];
        }
        ac[static_cast<std::size_t>(lag)] = sum / static_cast<double>(n - lag);
    }
}

double TempoEstimator::at(double x) const {
    // Outside the lags, or not a number (a tempo search over a caller's
    // envelope that found no finite score): nothing there.
    if (!(x >= 0.0 && x < static_cast<double>(half))) {
        return 0.0;
    }
    const auto i = static_cast<std::int64_t>(x);
    if (i + 1 > half) {
        return 0.0;
    }
    const double frac = x - static_cast<double>(i);
    return ac[static_cast<std::size_t>(i)] * (1.0 - frac) + ac[static_cast<std::size_t>(i + 1)] * frac;
}

double TempoEstimator::comb(double bpm) const {
    const double lag = fps * 60.0 / bpm;
    auto count = static_cast<std::int64_t>(limit / lag);
    if (count < 2) {
        count = 1;
    }
    double sum = 0.0;
    for (std::int64_t k = 1; k <= count; ++k) {
        sum += at(static_cast<double>(k) * lag);
    }
    return sum / static_cast<double>(count);
}

std::int64_t TempoEstimator::prepare(const std::vector<float>& ring, std::int64_t envPos, std::int64_t envCount) {
    const auto length = static_cast<std::int64_t>(ring.size());
    const std::int64_t n = std::min<std::int64_t>(envCount, static_cast<std::int64_t>(e.size()));
    if (n <= 0 || length <= 0) {
        return 0;
    }
    const auto un = static_cast<std::size_t>(n);

    // Envelope in time order.
    const std::int64_t start = (envPos - n + length) % length;
    for (std::int64_t i = 0; i < n; ++i) {
        e[static_cast<std::size_t>(i)] = static_cast<double>(ring[static_cast<std::size_t>((start + i) % length)]);
    }

    // Novelty above the local mean.
    const auto w = static_cast<std::int64_t>(std::round(fps * LOCAL_MEAN_SECONDS));
    c[0] = 0.0;
    for (std::size_t i = 0; i < un; ++i) {
        c[i + 1] = c[i] + e[i];
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t lo = std::max<std::int64_t>(0, i - w);
        const std::int64_t hi = std::min<std::int64_t>(i + w + 1, n);
        const double mean =
            (c[static_cast<std::size_t>(hi)] - c[static_cast<std::size_t>(lo)]) / static_cast<double>(hi - lo);
        o[static_cast<std::size_t>(i)] = std::max(0.0, e[static_cast<std::size_t>(i)] - mean);
    }

    return n;
}

bool TempoEstimator::autocorrelationUpTo(const std::vector<float>& ring, std::int64_t envPos, std::int64_t envCount,
                                         std::int64_t maxLag) {
    const std::int64_t n = prepare(ring, envPos, envCount);
    if (n <= 0) {
        return false;
    }
    frames = n;
    half = std::max<std::int64_t>(std::min(n / 2, maxLag), 0);
    autocorrelate(n);
    return ac[0] > 0.0 && std::isfinite(ac[0]);
}

std::optional<TempoReadingRaw> TempoEstimator::estimateTempo(const std::vector<float>& ring, std::int64_t envPos,
                                                             std::int64_t envCount) {
    const std::int64_t n = prepare(ring, envPos, envCount);
    if (n <= 0) {
        return std::nullopt;
    }

    // Autocorrelation, lags 0..half.
    frames = n;
    half = n / 2;
    autocorrelate(n);
    // No variation, or an envelope with infinities in it (never one the
    // analyzer builds): no reading. Infinite sums would leave every score
    // undefined and the searches below without a tempo to refine.
    if (!(ac[0] > 0.0) || !std::isfinite(ac[0])) {
        return std::nullopt;
    }
    return search();
}

std::optional<TempoReadingRaw> TempoEstimator::estimateFromAutocorrelation(std::span<const double> given) {
    if (given.size() < 3 || given.size() > ac.size() || !(given[0] > 0.0) || !std::isfinite(given[0])) {
        return std::nullopt;
    }
    for (const double v : given) {
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
    }
    std::copy(given.begin(), given.end(), ac.begin());
    half = static_cast<std::int64_t>(given.size()) - 1;
    frames = 0;
    return search();
}

TempoReadingRaw TempoEstimator::search() {
    limit = std::min(static_cast<double>(half - 1), fps * COMB_SECONDS);

    // Coarse search with a log-normal preference around 120 BPM.
    double tempo = 0.0;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (double bpm = MIN_BPM; bpm <= MAX_BPM; bpm += 0.5) {
        const double x = std::log2(bpm / PRIOR_CENTRE_BPM) / PRIOR_WIDTH_OCTAVES;
        const double s = comb(bpm) * std::exp(-0.5 * (x * x));
        if (s > bestScore) {
            bestScore = s;
            tempo = bpm;
        }
    }

    // A swung or dotted feel can make 2/3 of the real tempo win.
    if (tempo * 1.5 <= MAX_BPM && comb(tempo * 1.5) >= DOTTED_COMB_SHARE * comb(tempo)) {
        const double a15 = at(fps * 30.0 / (tempo * 1.5));
        const double a1 = at(fps * 30.0 / tempo);
        const double threshold = a1 <= 1e-12 ? 1.5e-12 : 1.5 * a1;
        if (a15 > threshold) {
            tempo = tempo * 1.5;
        }
    }

    // Fine search without the preference.
    double best = -std::numeric_limits<double>::infinity();
    double bestB = tempo;
    for (double b = tempo - 1.0; b <= tempo + 1.0; b += 0.05) {
        const double s = comb(b);
        if (s > best) {
            best = s;
            bestB = b;
        }
    }
    const double conf = std::min(best / ac[0], 1.0);
    tempo = bestB;

    // Fit the beat period to the autocorrelation peaks at its multiples.
    const double beat = fps * 60.0 / tempo;
    auto count = static_cast<std::int64_t>(static_cast<double>(half - 1) / beat);
    count = std::min<std::int64_t>(count, MAX_FITTED_PEAKS);
    if (count >= 2) {
        auto v = [&](std::int64_t j) { return j >= 0 && j <= half ? ac[static_cast<std::size_t>(j)] : 0.0; };
        double sXY = 0.0;
        double sXX = 0.0;
        for (std::int64_t k = 1; k <= count; ++k) {
            const double target = beat * static_cast<double>(k);
            const auto p = static_cast<std::int64_t>(std::round(target));
            std::int64_t pk = p;
            for (std::int64_t j = p - 2; j <= p + 2; ++j) {
                if (v(j) > v(pk)) {
                    pk = j;
                }
            }
            double floor = v(pk - 4);
            for (std::int64_t j = pk - 3; j <= pk + 4; ++j) {
                floor = std::min(floor, v(j));
            }
            const double y0 = v(pk - 1);
            const double y1 = v(pk);
            const double y2 = v(pk + 1);
            const double weight = (y0 - floor) + (y1 - floor) + (y2 - floor);
            if (weight > 0.0 && y1 > floor) {
                const double centre =
                    ((y0 - floor) * static_cast<double>(pk - 1) + (y1 - floor) * static_cast<double>(pk) +
                     (y2 - floor) * static_cast<double>(pk + 1)) /
                    weight;
                if (std::abs(centre - target) <= PEAK_TOLERANCE * target + 1.0) {
                    const double h = y1 - floor;
                    const auto kd = static_cast<double>(k);
                    sXY += centre * kd * h;
                    sXX += kd * kd * h;
                }
            }
        }
        if (sXX > 0.0) {
            const double fitted = fps * 60.0 / (sXY / sXX);
            if (std::abs(fitted - tempo) < 1.0) {
                tempo = fitted;
            }
        }
    }
    return TempoReadingRaw{tempo, conf};
}

}  // namespace quelvo
