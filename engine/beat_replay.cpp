#include "engine/beat_replay.h"

#include <cmath>

namespace quelvo {

namespace {

// Readings within this share of each other agree (as the tempo estimators').
constexpr double AGREE = 0.04;

}  // namespace

void BeatReplay::hop(float onset, bool silent) {
    onsets_.push_back(onset);
    silent_.push_back(silent ? 1 : 0);
}

void BeatReplay::setTempo(double bpm, bool stable) {
    if (bpm > 0.0 && std::isfinite(bpm)) {
        events_.push_back({static_cast<std::int64_t>(onsets_.size()), bpm, stable});
        anyTempo_ = true;
    }
}

void BeatReplay::restart() { events_.push_back({static_cast<std::int64_t>(onsets_.size()), 0.0, false}); }

void BeatReplay::reset() {
    onsets_.clear();
    silent_.clear();
    events_.clear();
    anyTempo_ = false;
}

bool BeatReplay::replay(double fileBpm, BeatTracker& fresh) const {
    if (!anyTempo_ || !(fileBpm > 0.0) || !std::isfinite(fileBpm)) {
        return false;
    }
    // What each event sets, from the last back: a stable reading, and the
    // readings just before it that agree with it (the change began there),
    // by octaves nearest the file's tempo; any other, the file's tempo.
    std::vector<double> tempos(events_.size(), fileBpm);
    double following = 0.0;  // the tempo of the stable run after, 0: none
    for (std::size_t i = events_.size(); i-- > 0;) {
        const Event& e = events_[i];
        if (e.bpm == 0.0) {
            following = 0.0;
            continue;
        }
        const double folded = e.bpm * std::exp2(std::round(std::log2(fileBpm / e.bpm)));
        if (e.stable) {
            following = folded;
        } else if (!(std::abs(folded - following) <= AGREE * following)) {
            following = 0.0;
        }
        if (following > 0.0) {
            tempos[i] = folded;
        }
    }
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].bpm > 0.0) {
            fresh.setTempo(tempos[i]);
            break;
        }
    }
    std::size_t next = 0;
    for (std::size_t n = 0; n <= onsets_.size(); ++n) {
        for (; next < events_.size() && events_[next].beforeHop == static_cast<std::int64_t>(n); ++next) {
            if (events_[next].bpm > 0.0) {
                fresh.setTempo(tempos[next]);
            } else {
                fresh.restart();
            }
        }
        if (n < onsets_.size()) {
            fresh.hop(onsets_[n], silent_[n] != 0);
        }
    }
    fresh.finish();
    return true;
}

}  // namespace quelvo
