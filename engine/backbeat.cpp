#include "engine/backbeat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvo {

namespace {

// The beats at which the cross-correlation is read: odd ones add, even ones
// take away.
constexpr int BEATS = 4;

// The spread of two onsets (the root of the product of their variances)
// below which there is nothing to measure.
constexpr double MIN_SPREAD = 1e-12;

// Linear interpolation between the integer lags around `lag`; `c(l)` the
// value at lag l, 0 beyond `lags`.
template <typename F>
double interpolated(double lag, std::int64_t lags, F c) {
    const auto l = static_cast<std::int64_t>(std::floor(lag));
    if (l < 1 || l + 1 >= lags) {
        return 0.0;
    }
    const double frac = lag - static_cast<double>(l);
    return c(l) * (1.0 - frac) + c(l + 1) * frac;
}

// Odd beats less even beats, over the spread; `c` sums both ways, so half
// of it is their mean. 0 unless the lags reach all BEATS beats (a short
// stretch of sound read at 1 and 2 beats only made the first tempo shown
// wrong more often).
template <typename F>
double alternate(double period, std::int64_t lags, double spread, F c) {
    if (!(spread > MIN_SPREAD) || !(period > 0.0) || !(std::floor(BEATS * period) + 1.0 < static_cast<double>(lags))) {
        return 0.0;
    }
    double sum = 0.0;
    for (int k = 1; k <= BEATS; ++k) {
        sum += (k % 2 == 1 ? 1.0 : -1.0) * interpolated(k * period, lags, c);
    }
    return 0.5 * sum / spread;
}

}  // namespace

Backbeat::Backbeat(double fps, double windowSeconds, double wholeLagSeconds)
    : bass_(static_cast<std::size_t>(std::max(2.0, std::ceil(fps * windowSeconds)))),
      body_(bass_.size()),
      bassThenBody_(static_cast<std::size_t>(std::max(2.0, std::ceil(fps * wholeLagSeconds) + 2.0))),
      bodyThenBass_(bassThenBody_.size()),
      products_(bassThenBody_.size()) {}

double Backbeat::at(std::int64_t age, const std::vector<float>& ring) const {
    const auto size = static_cast<std::int64_t>(ring.size());
    return ring[static_cast<std::size_t>((pos_ - 1 - age + size) % size)];
}

void Backbeat::add(double bassOnset, double bodyOnset) {
    // As the rings keep them; beyond a float's range (or not a number),
    // none.
    constexpr double MOST = std::numeric_limits<float>::max();
    const bool usable = std::abs(bassOnset) <= MOST && std::abs(bodyOnset) <= MOST;
    const float bassValue = usable ? static_cast<float>(bassOnset) : 0.0f;
    const float bodyValue = usable ? static_cast<float>(bodyOnset) : 0.0f;
    const double bass = bassValue;
    const double body = bodyValue;
    bass_[static_cast<std::size_t>(pos_)] = bassValue;
    body_[static_cast<std::size_t>(pos_)] = bodyValue;
    pos_ = (pos_ + 1) % static_cast<std::int64_t>(bass_.size());
    count_ = std::min(count_ + 1, static_cast<std::int64_t>(bass_.size()));
    const auto lags = std::min<std::int64_t>(static_cast<std::int64_t>(bassThenBody_.size()), count_);
    for (std::int64_t lag = 1; lag < lags; ++lag) {
        const auto i = static_cast<std::size_t>(lag);
        bassThenBody_[i] += at(lag, bass_) * body;
        bodyThenBass_[i] += at(lag, body_) * bass;
        products_[i] += 1;
    }
    bassSum_ += bass;
    bassSquares_ += bass * bass;
    bodySum_ += body;
    bodySquares_ += body * body;
    hops_ += 1;
}

void Backbeat::restart() { count_ = 0; }

void Backbeat::reset() {
    restart();
    std::fill(bassThenBody_.begin(), bassThenBody_.end(), 0.0);
    std::fill(bodyThenBass_.begin(), bodyThenBass_.end(), 0.0);
    std::fill(products_.begin(), products_.end(), 0);
    bassSum_ = bassSquares_ = bodySum_ = bodySquares_ = 0.0;
    hops_ = 0;
}

double Backbeat::recentAlternation(double period, std::int64_t frames) const {
    const std::int64_t n = std::min(frames, count_);
    if (n < 2) {
        return 0.0;
    }
    // Age a counts back from the newest hop: hop i of the window (0 the
    // oldest) has age n - 1 - i.
    double bassMean = 0.0, bodyMean = 0.0, bassSquares = 0.0, bodySquares = 0.0;
    for (std::int64_t a = 0; a < n; ++a) {
        const double b = at(a, bass_);
        const double d = at(a, body_);
        bassMean += b;
        bodyMean += d;
        bassSquares += b * b;
        bodySquares += d * d;
    }
    const auto count = static_cast<double>(n);
    bassMean /= count;
    bodyMean /= count;
    const double spread = std::sqrt(std::max(0.0, bassSquares / count - bassMean * bassMean) *
                                    std::max(0.0, bodySquares / count - bodyMean * bodyMean));
    // The means' product is the same at every lag, so odd less even beats
    // leaves it out: the raw means of the products suffice.
    return alternate(period, n, spread, [&](std::int64_t lag) {
        double sum = 0.0;
        for (std::int64_t a = 0; a + lag < n; ++a) {
            sum += at(a + lag, bass_) * at(a, body_) + at(a + lag, body_) * at(a, bass_);
        }
        return sum / static_cast<double>(n - lag);
    });
}

double Backbeat::wholeAlternation(double period) const {
    if (hops_ < 2) {
        return 0.0;
    }
    const auto count = static_cast<double>(hops_);
    const double bassMean = bassSum_ / count;
    const double bodyMean = bodySum_ / count;
    const double spread = std::sqrt(std::max(0.0, bassSquares_ / count - bassMean * bassMean) *
                                    std::max(0.0, bodySquares_ / count - bodyMean * bodyMean));
    std::int64_t lags = 0;
    while (lags < static_cast<std::int64_t>(products_.size()) &&
           (lags == 0 || products_[static_cast<std::size_t>(lags)] > 0)) {
        ++lags;
    }
    return alternate(period, lags, spread, [&](std::int64_t lag) {
        const auto i = static_cast<std::size_t>(lag);
        return (bassThenBody_[i] + bodyThenBass_[i]) / static_cast<double>(products_[i]);
    });
}

}  // namespace quelvo
