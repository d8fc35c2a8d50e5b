/*
 * Reports when the newest passes of sound no longer match the longer stretch before them, in pitch
 * content, in the placing of onsets within the beat, or both. Onsets and chroma frames add up in
 * the current pass; update() closes it into a ring, follows the tempo, has evaluate() compare the
 * two stretches, and counts how many passes in a row disagree. Onset placings can be compared only
 * while one beat period holds, so a new tempo voids those already kept.
 */
#include "engine/change_detector.h"

#include "engine/key.h"

#include <algorithm>
#include <cmath>

namespace quelvo {

namespace {

// Clamped before the cast, so a huge quotient cannot overflow the int; one that is not finite
// counts as 0 and comes out as `least`.
int passesIn(double seconds, double passSeconds, int least, int most) {
    const double n = std::round(seconds / passSeconds);
    return static_cast<int>(
        std::clamp(std::isfinite(n) ? n : 0.0, static_cast<double>(least), static_cast<double>(most)));
}

// How well `profile` fits the key `tonic`/`minor`.
double keyScore(const std::array<double, 12>& profile, int tonic, bool minor) {
    std::array<double, 12> rot{};
    for (std::size_t i = 0; i < 12; ++i) {
        // Turns the profile so that the tonic comes first: for tonic 9, rot[0] is profile[9].
        rot[i] = profile[(i + static_cast<std::size_t>(tonic)) % 12];
    }
    return pearson(rot, minor ? MINOR_PROFILE : MAJOR_PROFILE);
}

struct Ranked {
    int tonic = 0;
    bool minor = false;
    // Below any correlation, so the first key tried replaces it.
    double score = -2.0;
};

Ranked bestKey(const std::array<double, 12>& profile) {
    Ranked best;
    for (int t = 0; t < 12; ++t) {
        for (bool minor : {false, true}) {
            const double r = keyScore(profile, t, minor);
            if (r > best.score) {
                best = {t, minor, r};
            }
        }
    }
    return best;
}

template <std::size_t N>
double correlation(const std::array<double, N>& a, const std::array<double, N>& b) {
    double ma = 0.0, mb = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= N;
    mb /= N;
    double num = 0.0, da = 0.0, db = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
        num += (a[i] - ma) * (b[i] - mb);
        da += (a[i] - ma) * (a[i] - ma);
        db += (b[i] - mb) * (b[i] - mb);
    }
    // The floor makes a flat input give 0 instead of a division by zero.
    return num / std::max(std::sqrt(da * db), 1e-12);
}

}  // namespace

// The short stretch takes at most a quarter of the ring and the reference at most the rest, so
// both fit in it together. Later counts use earlier ones, so the members' declaration order
// matters.
ChangeDetector::ChangeDetector(double fps, double passSeconds, const ChangeDetectorOptions& options)
    : opt_(options),
      fps_(fps),
      shortPasses_(passesIn(options.shortSeconds, passSeconds, 1, MAX_PASSES / 4)),
      referencePasses_(passesIn(options.referenceSeconds, passSeconds, 1, MAX_PASSES - shortPasses_)),
      minReferencePasses_(passesIn(options.minReferenceSeconds, passSeconds, 1, referencePasses_)),
      // Passes in a row: the first, and those holdSeconds after it.
      holdPasses_(passesIn(options.holdSeconds, passSeconds, 0, 1000) + 1),
      beatOnlyHoldPasses_(passesIn(options.beatOnlyHoldSeconds, passSeconds, 0, 1000) + 1),
      keyOnlyHoldPasses_(passesIn(options.keyOnlyHoldSeconds, passSeconds, 0, 1000) + 1),
      meanDecay_(std::exp(-1.0 / fps)) {}

void ChangeDetector::reset() {
    passes_.fill(Pass{});
    head_ = 0;
    filled_ = 0;
    current_ = Pass{};
    period_ = 0.0;
    phase_ = 0.0;
    fluxMean_ = 0.0;
    beatAgreed_ = false;
    keyAgreed_ = false;
    offPasses_ = 0;
    beatOffPasses_ = 0;
    keyOffPasses_ = 0;
    beatInDoubt_ = false;
    profileAgreement_.reset();
    keyGap_ = 0.0;
    beatAgreement_.reset();
}

void ChangeDetector::addOnset(float flux) {
    if (!std::isfinite(flux)) {
        return;
    }
    // Onsets above the running mean (time constant 1 s), placed on the beat
    // circle.
    fluxMean_ = meanDecay_ * fluxMean_ + (1.0 - meanDecay_) * flux;
    // Without a beat only the mean is kept up, ready for when a tempo comes.
    if (period_ <= 0.0) {
        return;
    }
    const double x = std::max(0.0, flux - fluxMean_);
    constexpr int bins = static_cast<int>(std::tuple_size_v<decltype(Pass::beat)>);
    const double at = phase_ * bins;
    // Shares the onset between the two nearest bins: at 5.25, bin 5 gets 0.75 of it and bin 6 gets
    // 0.25. The min guards against a phase just under 1 rounding up to `bins`; the last bin's
    // neighbour is bin 0.
    const int low = std::min(static_cast<int>(at), bins - 1);
    const double upper = at - low;
    current_.beat[static_cast<std::size_t>(low)] += x * (1.0 - upper);
    current_.beat[static_cast<std::size_t>((low + 1) % bins)] += x * upper;
    current_.onsets += x;
    phase_ += 1.0 / period_;
    phase_ -= std::floor(phase_);
}

void ChangeDetector::addChroma(const std::array<double, 12>& frame) {
    // Checks the whole frame first, so a bad value cannot leave half of it added.
    for (double v : frame) {
        if (!std::isfinite(v)) {
            return;
        }
    }
    for (std::size_t i = 0; i < 12; ++i) {
        current_.pitch[i] += frame[i];
    }
}

bool ChangeDetector::update(const std::optional<BPMResult>& bpm) {
    // Stored before the tempo is looked at, since this pass was measured with the old period and
    // must be voided with the others if that changes.
    passes_[static_cast<std::size_t>(head_)] = current_;
    head_ = (head_ + 1) % MAX_PASSES;
    filled_ = std::min(filled_ + 1, MAX_PASSES);

    // The phase follows the settled beat. A small correction of the tempo is
    // taken and keeps the phase; twice or half the tempo is the same beat
    // and changes nothing; another tempo, or none, makes the kept passes'
    // phases meaningless.
    const bool beat = bpm && std::isfinite(bpm->value) && bpm->value > 0.0;
    const double period = beat ? fps_ * 60.0 / bpm->value : 0.0;
    // With period_ at 50 hops, near(1.0) takes 48 to 52 and near(2.0) takes 96 to 104.
    auto near = [&](double ratio) { return std::abs(period - ratio * period_) <= 0.04 * ratio * period_; };
    if (beat && period_ > 0.0 && near(1.0)) {
        period_ = period;
    } else if (!(beat && period_ > 0.0 && (near(2.0) || near(0.5)))) {
        for (Pass& p : passes_) {
            p.onBeat = false;
        }
        period_ = period;
        // A new beat has to agree with itself once before it can count as lost.
        beatAgreed_ = false;
    }
    current_ = Pass{};
    current_.onBeat = beat;

    evaluate();
    beatInDoubt_ = false;
    // Too few passes or no pitch to compare breaks every run of disagreeing passes.
    if (!profileAgreement_) {
        offPasses_ = 0;
        beatOffPasses_ = 0;
        keyOffPasses_ = 0;
        return false;
    }
    const double pitch = *profileAgreement_;
    // Stays set until reset(), so the key-only count starts only after the pitch content has once
    // been steady.
    keyAgreed_ = keyAgreed_ || pitch >= opt_.keyAgreed;
    beatAgreed_ = beatAgreed_ || (beatAgreement_ && *beatAgreement_ >= opt_.beatAgreed);
    const bool keyOff = pitch < opt_.maxProfileAgreement || keyGap_ >= opt_.keyGap;
    bool beatOff = false;
    bool beatClearlyOff = false;
    // With too few recent onsets, a weak match says little about the beat, so it is not held
    // against it.
    if (beatAgreed_ && beatAgreement_ && beatKept_ && onsetShare_ >= opt_.minOnsetShare) {
        beatOff = *beatAgreement_ < opt_.maxBeatAgreement && *beatKept_ < opt_.maxBeatKept;
        beatClearlyOff = *beatAgreement_ < opt_.beatOnlyAgreement && *beatKept_ < opt_.beatOnlyKept;
    }
    beatInDoubt_ = beatOff;
    // One pass that fails a condition sets its count back to 0. The key-only count runs only where
    // the beat could not be compared.
    offPasses_ = keyOff && beatOff ? offPasses_ + 1 : 0;
    beatOffPasses_ = beatClearlyOff ? beatOffPasses_ + 1 : 0;
    keyOffPasses_ = keyAgreed_ && !beatAgreement_ && pitch < opt_.keyOnlyProfileAgreement ? keyOffPasses_ + 1 : 0;
    return offPasses_ >= holdPasses_ || beatOffPasses_ >= beatOnlyHoldPasses_ || keyOffPasses_ >= keyOnlyHoldPasses_;
}

std::array<double, 12> ChangeDetector::recentPitch(double decayPerPass) const {
    std::array<double, 12> sum{};
    double weight = 1.0;
    for (int back = 1; back <= std::min(filled_, shortPasses_); ++back) {
        // head_ is the next slot to write, so 1 back is the newest pass; adding MAX_PASSES keeps
        // the index from going negative.
        const Pass& p = passes_[static_cast<std::size_t>((head_ - back + MAX_PASSES) % MAX_PASSES)];
        for (std::size_t i = 0; i < 12; ++i) {
            sum[i] += weight * p.pitch[i];
        }
        // With a decay of 0.5 the passes weigh 1, 0.5, 0.25 and so on, newest first.
        weight *= decayPerPass;
    }
    return sum;
}

double ChangeDetector::unevenness(const Pass& p) {
    const double n = static_cast<double>(p.beat.size());
    // Each onset's two shares add up to the whole, so `onsets` is also the sum of the bins.
    // Dividing the spread by this mean makes the result independent of loudness: bins 4, 0, 0, 0
    // give 1.73, even ones 0.
    const double mean = p.onsets / n;
    double var = 0.0;
    for (double v : p.beat) {
        var += (v - mean) * (v - mean);
    }
    return mean > 0.0 ? std::sqrt(var / n) / mean : 0.0;
}

void ChangeDetector::evaluate() {
    // Cleared first, so that an early return leaves no result of an earlier pass behind.
    profileAgreement_.reset();
    keyGap_ = 0.0;
    beatAgreement_.reset();
    beatStrength_ = 0.0;
    beatKept_.reset();
    onsetShare_ = 0.0;
    if (filled_ < shortPasses_ + minReferencePasses_) {
        return;
    }
    Pass recent, before;
    bool onBeat = true;
    const int span = std::min(filled_, shortPasses_ + referencePasses_);
    for (int back = 1; back <= span; ++back) {
        const Pass& p = passes_[static_cast<std::size_t>((head_ - back + MAX_PASSES) % MAX_PASSES)];
        Pass& into = back <= shortPasses_ ? recent : before;
        for (std::size_t i = 0; i < 12; ++i) {
            into.pitch[i] += p.pitch[i];
        }
        for (std::size_t i = 0; i < into.beat.size(); ++i) {
            into.beat[i] += p.beat[i];
        }
        into.onsets += p.onsets;
        // A single pass off the beat rules out the beat comparison for the whole span.
        onBeat = onBeat && p.onBeat;
    }
    double recentSum = 0.0, beforeSum = 0.0;
    for (std::size_t i = 0; i < 12; ++i) {
        recentSum += recent.pitch[i];
        beforeSum += before.pitch[i];
    }
    if (!(recentSum > 0.0) || !(beforeSum > 0.0)) {
        return;
    }
    profileAgreement_ = pearson(recent.pitch, before.pitch);
    const Ranked settled = bestKey(before.pitch);
    // How much better the recent pitch fits its own best key than the earlier one: 0.8 against 0.5
    // gives 0.3, the same key 0.
    keyGap_ = bestKey(recent.pitch).score - keyScore(recent.pitch, settled.tonic, settled.minor);

    if (!onBeat || !(before.onsets > 0.0) || !(recent.onsets > 0.0)) {
        return;
    }
    // Onsets per pass, as the stretches differ in length: 20 over 4 passes against 120 over 12
    // gives 0.5.
    onsetShare_ = recent.onsets / shortPasses_ / (before.onsets / (span - shortPasses_));
    beatStrength_ = unevenness(before);
    beatKept_ = unevenness(recent) / std::max(beatStrength_, 1e-12);
    // A nearly even reference has no shape to match, so the agreement stays empty and update() can
    // fall back on the key alone.
    if (beatStrength_ >= opt_.minBeatStrength) {
        beatAgreement_ = correlation(recent.beat, before.beat);
    }
}

}  // namespace quelvo
