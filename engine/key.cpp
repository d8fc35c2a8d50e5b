/*
 * Builds a pitch-class profile from spectra and reads a key from it. addChromaFrame() turns the
 * peaks of one spectrum into a frame that sums to 1 and adds it to the caller's decaying profile,
 * passing the same peaks to the tuning sums. estimateKey() later compares that profile with 24
 * rotated templates through pearson(). No state is kept here: the profile and the tuning sums
 * belong to the caller.
 */
#include "engine/key.h"

#include "engine/analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quelvo {

// Krumhansl–Kessler probe-tone profiles, index 0 = tonic, unnormalised.
const std::array<double, 12> MAJOR_PROFILE = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
const std::array<double, 12> MINOR_PROFILE = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// Means are removed and the spread divided out, so neither the level nor the scale of an array
// affects the result; unnormalised profiles can be compared directly.
double pearson(std::span<const double, 12> a, std::span<const double, 12> b) {
    double sa = 0.0;
    double sb = 0.0;
    for (std::size_t i = 0; i < 12; ++i) {
        sa += a[i];
        sb += b[i];
    }
    const double ma = sa / 12.0;
    const double mb = sb / 12.0;
    double num = 0.0;
    double da = 0.0;
    double db = 0.0;
    for (std::size_t i = 0; i < 12; ++i) {
        const double xa = a[i] - ma;
        const double xb = b[i] - mb;
        num += xa * xb;
        da += xa * xa;
        db += xb * xb;
    }
    // The floor keeps a constant array from dividing 0 by 0.
    return num / std::max(std::sqrt(da * db), 1e-12);
}

std::optional<KeyResult> estimateKey(const std::array<double, 12>& chroma) {
    double total = 0.0;
    for (double v : chroma) {
        total += v;
    }
    // Written as a negation so that a NaN total is refused too. Each accepted chroma frame adds
    // about 1 to the sum, while decay takes some away.
    if (!(total >= 1.0)) {
        return std::nullopt;
    }
    struct Candidate {
        std::int64_t t;
        bool minor;
        double r;
    };
    std::array<Candidate, 24> list{};
    std::array<double, 12> rot{};
    for (std::int64_t t = 0; t < 12; ++t) {
        for (std::size_t i = 0; i < 12; ++i) {
            // Brings the candidate tonic to index 0, where the templates have theirs: for t = 9,
            // rot[0] is chroma[9].
            rot[i] = chroma[(i + static_cast<std::size_t>(t)) % 12];
        }
        list[static_cast<std::size_t>(2 * t)] = {t, false, pearson(rot, MAJOR_PROFILE)};
        list[static_cast<std::size_t>(2 * t + 1)] = {t, true, pearson(rot, MINOR_PROFILE)};
    }
    // Stable insertion sort, highest r first: equal correlations keep list
    // order (lower tonic first, major before minor). std::stable_sort would
    // allocate a scratch buffer on every pass.
    for (std::size_t i = 1; i < list.size(); ++i) {
        const Candidate item = list[i];
        std::size_t j = i;
        while (j > 0 && list[j - 1].r < item.r) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = item;
    }
    const double r0 = list[0].r;
    const double r1 = list[1].r;
    // The lead over the runner-up counts far more than the fit itself: r0 = 0.9 and r1 = 0.85 give
    // 0.36 + 0.30 = 0.66, but equal scores leave only 0.36.
    double conf = r0 * 0.4 + (r0 - r1) * 6.0;
    conf = std::min(conf, 1.0);
    if (conf < 0.0) {
        conf = 0.0;
    }
    return KeyResult{list[0].t, list[0].minor, list[1].t, list[1].minor, conf};
}

std::int64_t chromaBinsRead(double sr, std::int64_t available) {
    const double binHz = sr / Analyzer::N_CH;
    // Peaks up to 2100 Hz, and every peak needs its right-hand neighbour
    // inside the spectrum.
    const auto kHi = std::min<std::int64_t>(static_cast<std::int64_t>(2100.0 / binHz), available - 1);
    return kHi + 1;
}

double chromaDecay(double sr) {
    constexpr double samplesPerFrame = static_cast<double>(Analyzer::HOP * Analyzer::CHROMA_EVERY);
    // The exponent is the time between chroma frames over the time constant, so the profile fades
    // at the same pace per second at any sample rate.
    return std::exp(-(samplesPerFrame / sr) / Analyzer::KEY_TIME_CONST);
}

bool addChromaFrame(std::span<const float> mag, double sr, std::optional<double> tuningCents,
                    std::array<double, 12>& chroma, TuningFrameSums& tuningSums) {
    const double binHz = sr / Analyzer::N_CH;
    const auto kLo = static_cast<std::int64_t>(std::ceil(65.0 / binHz));
    const std::int64_t kHi = chromaBinsRead(sr, static_cast<std::int64_t>(mag.size())) - 1;
    const double shift = tuningCents ? *tuningCents / 100.0 : 0.0;

    std::array<double, 12> frame{};
    double sumSqrt = 0.0;
    // Starting at 1 or above keeps k - 1 in range, and stopping before kHi makes kHi the last bin
    // read, as a neighbour only.
    for (std::int64_t k = std::max<std::int64_t>(kLo, 1); k < kHi; ++k) {
        const float a = mag[static_cast<std::size_t>(k - 1)];
        const float b = mag[static_cast<std::size_t>(k)];
        const float c = mag[static_cast<std::size_t>(k + 1)];
        // Strict on the left, loose on the right: two equal top bins count as one peak, at the
        // lower bin.
        if (!(a < b && c <= b)) {
            continue;
        }
        const double la = std::log(static_cast<double>(a) + 1e-9);
        const double lb = std::log(static_cast<double>(b) + 1e-9);
        const double lc = std::log(static_cast<double>(c) + 1e-9);
        const double den = (la - 2.0 * lb) + lc;
        // Vertex of a parabola through the three log magnitudes, in bins from k. Logs of 0, 2 and
        // 1 give 0.5 * -1 / -3, about 0.17 towards the louder right side.
        const double delta = den != 0.0 ? 0.5 * (la - lc) / den : 0.0;
        const double f = (static_cast<double>(k) + delta) * binHz;
        const double midi = 12.0 * std::log2(f / 440.0) + 69.0;
        // With a tuning of +30 cents, a peak at 69.6 becomes 69.3 and rounds to 69 rather than 70.
        const double note = std::round(midi - shift);
        // Only a spectrum holding infinities (never one of the analyzer's:
        // it clips its samples) or a tuning that is not a number gets here
        // without a note number; such a peak has no pitch class.
        if (!(std::fabs(note) < 1e15)) {
            continue;
        }
        auto pc = static_cast<std::int64_t>(note) % 12;
        // The remainder keeps the sign of the note in C++: -1 % 12 is -1, which must become 11.
        if (pc < 0) {
            pc += 12;
        }
        const double w = std::sqrt(static_cast<double>(b));
        frame[static_cast<std::size_t>(pc)] += w;
        sumSqrt += w;
        // The tuning sums get the unshifted pitch, so they measure against the standard grid and
        // not one already corrected.
        tuningSums.addPeak(midi, static_cast<double>(b));
    }
    // Leaving before the loop below also skips the decay, so a frame without peaks does not age
    // the profile.
    if (!(sumSqrt > 0.0) || !std::isfinite(sumSqrt)) {
        return false;
    }
    const double decay = chromaDecay(sr);
    for (std::size_t i = 0; i < 12; ++i) {
        // Dividing by sumSqrt gives loud and quiet frames equal weight.
        chroma[i] = frame[i] / sumSqrt + chroma[i] * decay;
    }
    return true;
}

}  // namespace quelvo
