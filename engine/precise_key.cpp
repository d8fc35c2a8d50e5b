#include "engine/precise_key.h"

#include "engine/key.h"

#include <algorithm>
#include <cmath>

namespace quelvo {

namespace {

constexpr double PI = 3.141592653589793;

// Index 0 = tonic. Only the shape matters: the key step correlates.
// Mean profile of the 44 development pieces of the key data set and their
// copies, each rotated to its tonic (bench/key-accuracy.sh --learn prints it). Left-one-piece-
// out on the development pieces it beat the published profiles (90 % exact
// against 82-85 %): synthesised popular and folk music leans more on the
// tonic and fifth than the classical corpora behind those.
constexpr std::array<double, 12> LEARNED_MAJOR = {0.166, 0.024, 0.117, 0.026, 0.130, 0.077,
                                                  0.031, 0.183, 0.024, 0.106, 0.033, 0.084};
constexpr std::array<double, 12> LEARNED_MINOR = {0.163, 0.021, 0.079, 0.129, 0.028, 0.090,
                                                  0.050, 0.171, 0.049, 0.062, 0.086, 0.071};

// Confidence = 1 / (1 + exp(-(CONF_A * lead + CONF_B))), lead = r0 - r1 of
// the two best keys. Fitted on the development pieces, each ranked with
// profiles learned from the others (bench/key-accuracy.sh --calibrate): the
// slope by likelihood, the offset so that 0.8 falls where those pieces were
// right at least 95 % of the time, a margin for so small a set.
constexpr double CONF_A = 18.5;
constexpr double CONF_B = -0.049;

std::int64_t firstBin(double sr) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(50.0 / (sr / 8192.0))));
}

// The top of the spectrum read: higher peaks are mostly overtones.
constexpr double MAX_HZ = 2100.0;

std::int64_t lastBin(double sr) {
    const double topHz = std::min(MAX_HZ, 0.45 * sr);
    return std::max<std::int64_t>(firstBin(sr),
                                  std::min<std::int64_t>(static_cast<std::int64_t>(topHz / (sr / 8192.0)), 4094));
}

}  // namespace

PreciseKey::PreciseKey(double sampleRate, const PreciseKeyOptions& options)
    : opt_(options),
      sr_(sampleRate),
      kLo_(firstBin(sampleRate)),
      kHi_(lastBin(sampleRate)),
      meter_(kLo_, kHi_, 4096.0 / sampleRate, sampleRate / 8192.0, options.tonality) {
    const double binHz = sr_ / 8192.0;
    decay_ = std::exp(-(4096.0 / sr_) / opt_.liveTimeConstant);
    midiOfBin_.assign(static_cast<std::size_t>(kHi_ + 2), 0.0);
    for (std::int64_t k = 1; k < kHi_ + 2; ++k) {
        midiOfBin_[static_cast<std::size_t>(k)] = 12.0 * std::log2(static_cast<double>(k) * binHz / 440.0) + 69.0;
    }
    topNote_ =
        std::clamp(static_cast<int>(std::floor(midiOfBin_[static_cast<std::size_t>(kHi_)] + 0.5)), NOTE_LO, NOTE_HI);
}

void PreciseKey::reset() {
    restart();
    wholeSum_.fill(0.0);
    rankedWhole_.reset();
    whole_.reset();
    meter_.reset();
}

void PreciseKey::restart() {
    liveSum_.fill(0.0);
    rankedLive_.reset();
    live_.reset();
    liveTonal_ = false;
    meter_.restart();
}

void PreciseKey::addFrame(std::span<const float> mag, std::optional<double> tuningCents) {
    if (static_cast<std::int64_t>(mag.size()) < binsRead()) {
        return;
    }
    meter_.addFrame(mag, tuningCents);
    const double binHz = sr_ / 8192.0;
    const double shift = tuningCents ? *tuningCents / 100.0 : 0.0;
    spec_.fill(0.0);
    bool any = false;
    for (std::int64_t k = kLo_; k <= kHi_; ++k) {
        const float a = mag[static_cast<std::size_t>(k - 1)];
        const float b = mag[static_cast<std::size_t>(k)];
        const float c = mag[static_cast<std::size_t>(k + 1)];
        if (!(a < b && c <= b) || !std::isfinite(b) || !std::isfinite(a) || !std::isfinite(c)) {
            continue;
        }
        const double la = std::log(static_cast<double>(a) + 1e-9);
        const double lb = std::log(static_cast<double>(b) + 1e-9);
        const double lc = std::log(static_cast<double>(c) + 1e-9);
        const double den = (la - 2.0 * lb) + lc;
        const double delta = den != 0.0 ? std::clamp(0.5 * (la - lc) / den, -0.5, 0.5) : 0.0;
        const double midi = 12.0 * std::log2((static_cast<double>(k) + delta) * binHz / 440.0) + 69.0;
        const double p = midi - shift;
        const double n = std::floor(p + 0.5);
        const int note = static_cast<int>(n);
        if (note < NOTE_LO || note > topNote_) {
            continue;
        }
        // Peaks between two notes are more likely noise or inharmonic.
        const double closeness = std::cos(PI * (p - n));
        spec_[static_cast<std::size_t>(note - NOTE_LO)] += std::sqrt(static_cast<double>(b)) * closeness * closeness;
        any = true;
    }
    if (!any) {
        return;
    }
    const int top = topNote_ - NOTE_LO;  // last index in use
    // Subtract the running mean over an octave: what rises above its
    // neighbourhood is a note, the broad floor under it is not.
    double s = 0.0;
    int lo = 0;
    int hi = -1;
    for (int i = 0; i <= top; ++i) {
        while (hi < std::min(i + 6, top)) {
            ++hi;
            s += spec_[static_cast<std::size_t>(hi)];
        }
        while (lo < i - 6) {
            s -= spec_[static_cast<std::size_t>(lo)];
            ++lo;
        }
        mean_[static_cast<std::size_t>(i)] = s / static_cast<double>(hi - lo + 1);
    }
    for (int i = 0; i <= top; ++i) {
        spec_[static_cast<std::size_t>(i)] =
            std::max(0.0, spec_[static_cast<std::size_t>(i)] - mean_[static_cast<std::size_t>(i)]);
    }

    std::array<double, 12> frame{};
    double total = 0.0;
    for (int j = 0; j <= top; ++j) {
        const double v = spec_[static_cast<std::size_t>(j)];
        frame[static_cast<std::size_t>((NOTE_LO + j) % 12)] += v;
        total += v;
    }
    if (!(total > 0.0) || !std::isfinite(total)) {
        return;
    }
    for (std::size_t i = 0; i < 12; ++i) {
        const double f = frame[i] / total;
        liveSum_[i] = liveSum_[i] * decay_ + f;
        wholeSum_[i] += f;
    }
}

void PreciseKey::update() {
    // An empty profile keeps the key it had; too little tonality has none.
    if (auto k = rank(liveSum_)) {
        rankedLive_ = *k;
    }
    if (auto k = rank(wholeSum_)) {
        rankedWhole_ = *k;
    }
    const bool gated = opt_.minTonality > 0.0 || opt_.showTonality > 0.0 || opt_.fullTonality > 0.0;
    if (!gated) {
        live_ = rankedLive_;
        whole_ = rankedWhole_;
        return;
    }
    const std::optional<double> t = meter_.live();
    if (t && *t >= opt_.showTonality) {
        liveTonal_ = true;
    } else if (!t || !(*t >= opt_.minTonality)) {
        liveTonal_ = false;
    }
    live_.reset();
    if (rankedLive_ && liveTonal_) {
        live_ = scaled(*rankedLive_, *t, opt_);
    }
    const std::optional<double> w = meter_.whole();
    whole_.reset();
    if (rankedWhole_ && w && *w >= opt_.minTonality) {
        whole_ = scaled(*rankedWhole_, *w, opt_);
    }
}

KeyResult PreciseKey::scaled(const KeyResult& key, double tonality, const PreciseKeyOptions& options) {
    KeyResult k = key;
    if (tonality < options.fullTonality) {
        k.conf *= std::max(0.0, tonality - options.minTonality) / (options.fullTonality - options.minTonality);
    }
    return k;
}

std::optional<KeyResult> PreciseKey::rank(const std::array<double, 12>& c) {
    double total = 0.0;
    for (double v : c) {
        total += v;
    }
    if (!(total > 1e-9) || !std::isfinite(total)) {
        return std::nullopt;
    }

    // Best and runner-up; ties keep the lower tonic, major first.
    double r0 = -2.0;
    double r1 = -2.0;
    std::int64_t t0 = 0;
    std::int64_t t1 = 0;
    bool m0 = false;
    bool m1 = false;
    std::array<double, 12> rot{};
    for (std::int64_t t = 0; t < 12; ++t) {
        for (std::size_t i = 0; i < 12; ++i) {
            rot[i] = c[(i + static_cast<std::size_t>(t)) % 12];
        }
        for (int mode = 0; mode < 2; ++mode) {
            const double r = pearson(rot, mode == 0 ? LEARNED_MAJOR : LEARNED_MINOR);
            if (r > r0) {
                r1 = r0;
                t1 = t0;
                m1 = m0;
                r0 = r;
                t0 = t;
                m0 = mode == 1;
            } else if (r > r1) {
                r1 = r;
                t1 = t;
                m1 = mode == 1;
            }
        }
    }
    const double conf = 1.0 / (1.0 + std::exp(-(CONF_A * (r0 - r1) + CONF_B)));
    return KeyResult{t0, m0, t1, m1, conf};
}

}  // namespace quelvo
