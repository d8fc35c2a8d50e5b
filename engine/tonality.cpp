#include "engine/tonality.h"

#include <algorithm>
#include <cmath>

namespace quelvo {

namespace {

// Half-width of the floor's window in bins: some 60 Hz at 44.1 kHz, a third
// of an octave at 180 Hz, wide enough that one note's peak barely lifts it.
constexpr std::int64_t FLOOR_HALF_WIDTH = 12;
constexpr double PI = 3.141592653589793;

}  // namespace

TonalityMeter::TonalityMeter(std::int64_t firstBin, std::int64_t lastBin, double frameSeconds, double binHz,
                             const TonalityOptions& options)
    : opt_(options),
      lo_(std::max<std::int64_t>(1, firstBin)),
      hi_(std::max(lo_, lastBin)),
      decay_(std::exp(-frameSeconds / options.liveTimeConstant)),
      rise_(std::pow(10.0, options.floorDb / 10.0)),
      keep_(std::pow(10.0, -options.maxDropDb / 10.0)),
      binHzOver440_(binHz / 440.0) {
    const auto n = static_cast<std::size_t>(hi_ + 2);
    logPow_.assign(n + 1, 0.0);
    pow_.assign(n, 0.0);
    prevPeak_.assign(n, 0.0);
    peak_.assign(n, 0.0);
}

void TonalityMeter::restart() {
    std::fill(prevPeak_.begin(), prevPeak_.end(), 0.0);
    havePrev_ = false;
    liveSum_ = 0.0;
    liveWeight_ = 0.0;
}

void TonalityMeter::reset() {
    restart();
    wholeSum_ = 0.0;
    wholeCount_ = 0.0;
}

std::optional<double> TonalityMeter::live() const {
    if (!(liveWeight_ > 0.0)) {
        return std::nullopt;
    }
    return liveSum_ / liveWeight_;
}

std::optional<double> TonalityMeter::whole() const {
    if (!(wholeCount_ > 0.0)) {
        return std::nullopt;
    }
    return wholeSum_ / wholeCount_;
}

double TonalityMeter::addFrame(std::span<const float> mag, std::optional<double> tuningCents) {
    if (static_cast<std::int64_t>(mag.size()) < hi_ + 2) {
        return 0.0;
    }
    // Power from lo_ - 1 to hi_ + 1, and prefix sums of its logarithm for
    // the floor (the geometric mean of the power around each bin).
    const std::int64_t first = lo_ - 1;
    const std::int64_t last = hi_ + 1;
    double total = 0.0;
    logPow_[static_cast<std::size_t>(first)] = 0.0;
    for (std::int64_t k = first; k <= last; ++k) {
        const float m = mag[static_cast<std::size_t>(k)];
        const double p = std::isfinite(m) ? static_cast<double>(m) * static_cast<double>(m) : 0.0;
        pow_[static_cast<std::size_t>(k)] = p;
        if (k >= lo_ && k <= hi_) {
            total += p;
        }
        // Prefix sum: logPow_[k + 1] = sum of the logs of bins first..k.
        logPow_[static_cast<std::size_t>(k + 1)] = logPow_[static_cast<std::size_t>(k)] + std::log(p + 1e-30);
    }
    std::fill(peak_.begin(), peak_.end(), 0.0);
    double tonal = 0.0;
    if (total > 0.0 && std::isfinite(total)) {
        for (std::int64_t k = lo_; k <= hi_; ++k) {
            const double p = pow_[static_cast<std::size_t>(k)];
            if (!(p > pow_[static_cast<std::size_t>(k - 1)] && p >= pow_[static_cast<std::size_t>(k + 1)])) {
                continue;
            }
            const std::int64_t a = std::max(first, k - FLOOR_HALF_WIDTH);
            const std::int64_t b = std::min(last, k + FLOOR_HALF_WIDTH);
            const double meanLog = (logPow_[static_cast<std::size_t>(b + 1)] - logPow_[static_cast<std::size_t>(a)]) /
                                   static_cast<double>(b - a + 1);
            if (!(std::log(p) - meanLog > std::log(rise_))) {
                continue;
            }
            peak_[static_cast<std::size_t>(k)] = p;
            const double before =
                std::max({prevPeak_[static_cast<std::size_t>(k - 1)], prevPeak_[static_cast<std::size_t>(k)],
                          prevPeak_[static_cast<std::size_t>(k + 1)]});
            if (before > 0.0 && p >= keep_ * before) {
                double w = 1.0;
                if (opt_.gridPower > 0.0) {
                    // Where the peak lies between the bins (parabola through
                    // the log powers), and how far from a note of the grid.
                    const double la = std::log(pow_[static_cast<std::size_t>(k - 1)] + 1e-30);
                    const double lb = std::log(p);
                    const double lc = std::log(pow_[static_cast<std::size_t>(k + 1)] + 1e-30);
                    const double den = la - 2.0 * lb + lc;
                    const double delta = den != 0.0 ? std::clamp(0.5 * (la - lc) / den, -0.5, 0.5) : 0.0;
                    const double note = 12.0 * std::log2((static_cast<double>(k) + delta) * binHzOver440_) -
                                        tuningCents.value_or(0.0) / 100.0;
                    w = std::pow(std::cos(PI * (note - std::floor(note + 0.5))), opt_.gridPower);
                }
                tonal += w * (pow_[static_cast<std::size_t>(k - 1)] + p + pow_[static_cast<std::size_t>(k + 1)]);
            }
        }
    }
    std::swap(prevPeak_, peak_);
    const bool counted = havePrev_;
    havePrev_ = true;
    if (!counted || !(total > 0.0) || !std::isfinite(total)) {
        return 0.0;  // no previous frame to be stable against, or no energy
    }
    const double value = std::min(1.0, tonal / total);
    liveSum_ = liveSum_ * decay_ + value;
    liveWeight_ = liveWeight_ * decay_ + 1.0;
    wholeSum_ += value;
    wholeCount_ += 1.0;
    return value;
}

}  // namespace quelvo
