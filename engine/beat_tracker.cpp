#include "engine/beat_tracker.h"

#include <algorithm>
#include <cmath>

namespace quelvo {

BeatTracker::BeatTracker(double fps, double delaySeconds, std::size_t maxBeats, const BeatTrackerOptions& options)
    : fps_(fps),
      delay_(delaySeconds),
      maxBeats_(maxBeats),
      opt_(options),
      ring_(std::max<std::int64_t>(2, static_cast<std::int64_t>(std::ceil(fps * MEMORY_SECONDS)))),
      meanFrames_(std::max<std::int64_t>(0, static_cast<std::int64_t>(std::round(fps * options.meanSeconds)))),
      raw_(static_cast<std::size_t>(ring_)),
      novelty_(static_cast<std::size_t>(ring_)),
      score_(static_cast<std::size_t>(ring_)),
      back_(static_cast<std::size_t>(ring_)),
      silent_(static_cast<std::size_t>(ring_)),
      weights_(static_cast<std::size_t>(2.0 * fps * 60.0 / MIN_BPM) + 3),
      chain_(static_cast<std::size_t>(ring_)),
      decision_(static_cast<std::int64_t>(std::round(options.decisionSeconds * fps))) {
    beats_.reserve(maxBeats_);
}

void BeatTracker::reset() {
    beats_.clear();
    frame_ = 0;
    restart();
}

void BeatTracker::restart() {
    start_ = frame_;
    lastBeat_ = -1;
    period_ = 0.0;
}

std::int64_t BeatTracker::oldest() const { return std::max(start_, frame_ - ring_); }

void BeatTracker::hop(float onset, bool silent) {
    const std::int64_t n = frame_;
    raw_[slot(n)] = silent ? 0.0f : onset;
    silent_[slot(n)] = silent ? 1 : 0;
    frame_ += 1;
    // The flux above its mean over the hops before: sustained sound adds
    // nothing, the first sound after none counts whole.
    double sum = 0.0;
    std::int64_t count = 0;
    for (std::int64_t m = n - 1; m >= oldest() && count < meanFrames_; --m, ++count) {
        sum += raw_[slot(m)];
    }
    const double mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
    novelty_[slot(n)] = std::max(0.0, static_cast<double>(raw_[slot(n)]) - mean);
    if (period_ <= 0.0) {
        score_[slot(n)] = (1.0 - opt_.weight) * novelty_[slot(n)];
        back_[slot(n)] = -1;
        return;
    }
    scoreFrame(n);
    commit(decision_);
}

void BeatTracker::scoreFrame(std::int64_t n) {
    double best = 0.0;
    std::int64_t from = -1;
    const std::int64_t first = oldest();
    for (std::int64_t d = gapLo_; d <= gapHi_ && n - d >= first; ++d) {
        const double v = weights_[static_cast<std::size_t>(d)] * score_[slot(n - d)];
        if (v > best) {
            best = v;
            from = n - d;
        }
    }
    score_[slot(n)] = (1.0 - opt_.weight) * novelty_[slot(n)] + opt_.weight * best;
    back_[slot(n)] = from;
}

void BeatTracker::setTempo(double bpm) {
    if (!(bpm > 0.0) || !std::isfinite(bpm)) {
        return;
    }
    const double period = fps_ * 60.0 / std::clamp(bpm, MIN_BPM, MAX_BPM);
    if (period == period_) {
        return;
    }
    const bool rescore = !(std::abs(period - period_) <= RESCORE_SHARE * period_);
    period_ = period;
    gapLo_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(period / 2.0)));
    gapHi_ =
        std::min(static_cast<std::int64_t>(std::floor(period * 2.0)), static_cast<std::int64_t>(weights_.size()) - 1);
    for (std::int64_t d = gapLo_; d <= gapHi_; ++d) {
        const double x = opt_.tightness * std::log(static_cast<double>(d) / period);
        weights_[static_cast<std::size_t>(d)] = std::exp(-0.5 * x * x);
    }
    if (rescore) {
        for (std::int64_t n = std::max(oldest(), lastBeat_ + 1); n < frame_; ++n) {
            scoreFrame(n);
        }
        commit(decision_);
    }
}

void BeatTracker::finish() {
    if (period_ > 0.0) {
        commit(0);
    }
}

void BeatTracker::commit(std::int64_t lag) {
    const std::int64_t first = oldest();
    const std::int64_t newest = frame_ - 1;
    if (newest < first) {
        return;
    }
    // The path's end: the best score of the last period.
    std::int64_t end = newest;
    const auto span = static_cast<std::int64_t>(std::ceil(period_));
    for (std::int64_t m = newest; m > newest - span && m >= first; --m) {
        if (score_[slot(m)] > score_[slot(end)]) {
            end = m;
        }
    }
    // The best end in the phase of the committed beats (a whole number of
    // periods after the newest of them, give or take a tenth of one) stays
    // the end unless that one scores clearly more.
    if (opt_.keepShare > 0.0 && lastBeat_ >= first) {
        const std::int64_t lowest = std::max(first, newest - span + 1);
        const double tolerance = std::max(2.0, 0.1 * period_);
        std::int64_t kept = -1;
        const double beatsAgo = std::floor(static_cast<double>(lowest - lastBeat_) / period_);
        for (double k = std::max(1.0, beatsAgo);
             static_cast<double>(lastBeat_) + k * period_ - tolerance <= static_cast<double>(newest); k += 1.0) {
            const double centre = static_cast<double>(lastBeat_) + k * period_;
            const auto from = std::max(lowest, static_cast<std::int64_t>(std::ceil(centre - tolerance)));
            const auto to = std::min(newest, static_cast<std::int64_t>(std::floor(centre + tolerance)));
            for (std::int64_t m = from; m <= to; ++m) {
                if (kept < 0 || score_[slot(m)] > score_[slot(kept)]) {
                    kept = m;
                }
            }
        }
        if (kept >= 0 && score_[slot(kept)] >= opt_.keepShare * score_[slot(end)]) {
            end = kept;
        }
    }
    // Back along it to the last committed beat.
    std::size_t length = 0;
    for (std::int64_t x = end; x >= first && x > lastBeat_ && length < chain_.size(); x = back_[slot(x)]) {
        chain_[length++] = x;
    }
    // Forward again, committing what is old enough; a beat closer than half
    // a period to the last one is the path changing its mind, not a beat.
    while (length > 0) {
        const std::int64_t beat = chain_[--length];
        if (beat > newest - lag) {
            break;
        }
        if (lastBeat_ >= 0 && static_cast<double>(beat - lastBeat_) < 0.5 * period_) {
            continue;
        }
        // A path starts on an onset, not on the quiet before the first one.
        if (back_[slot(beat)] < first && novelty_[slot(beat)] <= 0.0) {
            continue;
        }
        record(beat);
    }
}

void BeatTracker::record(std::int64_t n) {
    lastBeat_ = n;
    if (silent_[slot(n)] != 0) {
        return;
    }
    if (maxBeats_ > 0 && beats_.size() == maxBeats_) {
        beats_.erase(beats_.begin());
    }
    // An attack at the very start would otherwise fall before it.
    beats_.push_back(std::max(0.0, static_cast<double>(n + 1) / fps_ - delay_));
}

}  // namespace quelvo
