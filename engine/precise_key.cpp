#include "engine/precise_key.h"

#include "engine/key.h"

#include <algorithm>
#include <cmath>

namespace quelvo {

namespace {

constexpr double PI = 3.141592653589793;

// Index 0 = tonic. Only the shape matters: the key step correlates.
constexpr std::array<double, 12> TEMPERLEY_MAJOR = {0.748, 0.060, 0.488, 0.082, 0.670, 0.460,
                                                    0.096, 0.715, 0.104, 0.366, 0.057, 0.400};
constexpr std::array<double, 12> TEMPERLEY_MINOR = {0.712, 0.084, 0.474, 0.618, 0.049, 0.460,
                                                    0.105, 0.747, 0.404, 0.067, 0.133, 0.330};
constexpr std::array<double, 12> AS_MAJOR = {0.238, 0.006, 0.111, 0.006, 0.137, 0.094,
                                             0.016, 0.214, 0.009, 0.080, 0.008, 0.081};
constexpr std::array<double, 12> AS_MINOR = {0.220, 0.006, 0.104, 0.123, 0.019, 0.103,
                                             0.012, 0.214, 0.062, 0.022, 0.061, 0.052};
// Mean profile (bass and treble together) of the 44 development pieces of the
// key data set and their copies, each rotated to its tonic, read with the
// default options (bench/key-accuracy.sh --learn prints it). Left-one-piece-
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

void profilesFor(KeyProfileSet set, const std::array<double, 12>*& major, const std::array<double, 12>*& minor) {
    switch (set) {
    case KeyProfileSet::KrumhanslKessler:
        major = &MAJOR_PROFILE;
        minor = &MINOR_PROFILE;
        return;
    case KeyProfileSet::Temperley:
        major = &TEMPERLEY_MAJOR;
        minor = &TEMPERLEY_MINOR;
        return;
    case KeyProfileSet::AlbrechtShanahan:
        major = &AS_MAJOR;
        minor = &AS_MINOR;
        return;
    case KeyProfileSet::Learned:
        major = &LEARNED_MAJOR;
        minor = &LEARNED_MINOR;
        return;
    }
    major = &TEMPERLEY_MAJOR;
    minor = &TEMPERLEY_MINOR;
}

std::int64_t firstBin(double sr) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(50.0 / (sr / 8192.0))));
}

std::int64_t lastBin(double sr, double maxHz) {
    const double topHz = std::min(maxHz, 0.45 * sr);
    return std::max<std::int64_t>(firstBin(sr),
                                  std::min<std::int64_t>(static_cast<std::int64_t>(topHz / (sr / 8192.0)), 4094));
}

}  // namespace

PreciseKey::PreciseKey(double sampleRate, const PreciseKeyOptions& options)
    : opt_(options),
      sr_(sampleRate),
      kLo_(firstBin(sampleRate)),
      kHi_(lastBin(sampleRate, options.maxHz)),
      meter_(kLo_, kHi_, 4096.0 / sampleRate, sampleRate / 8192.0, options.tonality) {
    const double binHz = sr_ / 8192.0;
    decay_ = std::exp(-(4096.0 / sr_) / opt_.liveTimeConstant);
    midiOfBin_.assign(static_cast<std::size_t>(kHi_ + 2), 0.0);
    for (std::int64_t k = 1; k < kHi_ + 2; ++k) {
        midiOfBin_[static_cast<std::size_t>(k)] = 12.0 * std::log2(static_cast<double>(k) * binHz / 440.0) + 69.0;
    }
    topNote_ =
        std::clamp(static_cast<int>(std::floor(midiOfBin_[static_cast<std::size_t>(kHi_)] + 0.5)), NOTE_LO, NOTE_HI);
    for (int h = 0; h < PARTIALS; ++h) {
        partialOffset_[static_cast<std::size_t>(h)] =
            static_cast<int>(std::lround(12.0 * std::log2(static_cast<double>(h + 1))));
        partialAmp_[static_cast<std::size_t>(h)] = std::pow(opt_.partialDecay, h);
    }
    // A template's partials above the top of the grid are never observed, so
    // its update divides by the weight of the partials that are.
    for (int j = 0; j < NOTES; ++j) {
        double s = 0.0;
        for (int h = 0; h < PARTIALS; ++h) {
            if (NOTE_LO + j + partialOffset_[static_cast<std::size_t>(h)] <= topNote_) {
                s += partialAmp_[static_cast<std::size_t>(h)];
            }
        }
        norm_[static_cast<std::size_t>(j)] = s;
    }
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
    meter_.addFrame(mag, opt_.useTuning ? tuningCents : std::nullopt);
    const double binHz = sr_ / 8192.0;
    const double shift = (opt_.useTuning && tuningCents) ? *tuningCents / 100.0 : 0.0;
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
    if (opt_.whitening) {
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
            ratio_[static_cast<std::size_t>(i)] = s / static_cast<double>(hi - lo + 1);
        }
        for (int i = 0; i <= top; ++i) {
            spec_[static_cast<std::size_t>(i)] =
                std::max(0.0, spec_[static_cast<std::size_t>(i)] - ratio_[static_cast<std::size_t>(i)]);
        }
    }

    const std::array<double, NOTES>* notes = &spec_;
    if (opt_.transcription) {
        for (int j = 0; j <= top; ++j) {
            act_[static_cast<std::size_t>(j)] = spec_[static_cast<std::size_t>(j)] + 1e-6;
        }
        for (int it = 0; it < opt_.iterations; ++it) {
            std::fill(model_.begin(), model_.begin() + top + 1, 1e-12);
            for (int j = 0; j <= top; ++j) {
                const double aj = act_[static_cast<std::size_t>(j)];
                for (int h = 0; h < PARTIALS; ++h) {
                    const int i = j + partialOffset_[static_cast<std::size_t>(h)];
                    if (i > top) {
                        break;
                    }
                    model_[static_cast<std::size_t>(i)] += partialAmp_[static_cast<std::size_t>(h)] * aj;
                }
            }
            for (int i = 0; i <= top; ++i) {
                ratio_[static_cast<std::size_t>(i)] =
                    spec_[static_cast<std::size_t>(i)] / model_[static_cast<std::size_t>(i)];
            }
            for (int j = 0; j <= top; ++j) {
                double g = 0.0;
                for (int h = 0; h < PARTIALS; ++h) {
                    const int i = j + partialOffset_[static_cast<std::size_t>(h)];
                    if (i > top) {
                        break;
                    }
                    g += partialAmp_[static_cast<std::size_t>(h)] * ratio_[static_cast<std::size_t>(i)];
                }
                act_[static_cast<std::size_t>(j)] *= g / norm_[static_cast<std::size_t>(j)];
            }
        }
        notes = &act_;
    }

    std::array<double, 24> frame{};
    double total = 0.0;
    for (int j = 0; j <= top; ++j) {
        const double v = (*notes)[static_cast<std::size_t>(j)];
        const int midi = NOTE_LO + j;
        const auto pc = static_cast<std::size_t>(midi % 12);
        frame[(opt_.bassTreble && midi < BASS_TOP) ? 12 + pc : pc] += v;
        total += v;
    }
    if (!(total > 0.0) || !std::isfinite(total)) {
        return;
    }
    for (std::size_t i = 0; i < 24; ++i) {
        const double f = frame[i] / total;
        liveSum_[i] = liveSum_[i] * decay_ + f;
        wholeSum_[i] += f;
    }
}

void PreciseKey::update() {
    // An empty profile keeps the key it had; too little tonality has none.
    if (auto k = rank(liveSum_, opt_)) {
        rankedLive_ = *k;
    }
    if (auto k = rank(wholeSum_, opt_)) {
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

std::optional<KeyResult> PreciseKey::rank(const std::array<double, 24>& profile, const PreciseKeyOptions& options) {
    std::array<double, 12> c{};
    double total = 0.0;
    const double wb = options.bassTreble ? options.bassWeight : 1.0;
    for (std::size_t i = 0; i < 12; ++i) {
        c[i] = profile[i] + wb * profile[12 + i];
        total += c[i];
    }
    if (!(total > 1e-9) || !std::isfinite(total)) {
        return std::nullopt;
    }
    const std::array<double, 12>* major = nullptr;
    const std::array<double, 12>* minor = nullptr;
    profilesFor(options.profiles, major, minor);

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
            const double r = pearson(rot, mode == 0 ? *major : *minor);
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
