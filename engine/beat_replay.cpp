#include "engine/beat_replay.h"

#include <algorithm>
#include <cmath>

namespace quelvo {

void BeatReplay::hop(float onset, bool silent) {
    onsets_.push_back(onset);
    silent_.push_back(silent ? 1 : 0);
}

void BeatReplay::setTempo(double bpm, bool stable) {
    if (bpm > 0.0 && std::isfinite(bpm)) {
        events_.push_back({static_cast<std::int64_t>(onsets_.size()), bpm, stable});
    }
}

void BeatReplay::restart() { events_.push_back({static_cast<std::int64_t>(onsets_.size()), 0.0, false}); }

void BeatReplay::reset() {
    onsets_.clear();
    silent_.clear();
    events_.clear();
}

bool BeatReplay::replay(double fileBpm, BeatTracker& fresh) const {
    const auto first = std::find_if(events_.begin(), events_.end(), [](const Event& e) { return e.bpm > 0.0; });
    if (first == events_.end() || !(fileBpm > 0.0) || !std::isfinite(fileBpm)) {
        return false;
    }
    // A stable reading by octaves nearest the file's tempo; any other, the
    // file's tempo.
    auto tempoFor = [fileBpm](const Event& e) {
        return e.stable ? e.bpm * std::exp2(std::round(std::log2(fileBpm / e.bpm))) : fileBpm;
    };
    fresh.setTempo(tempoFor(*first));
    std::size_t next = 0;
    for (std::size_t n = 0; n <= onsets_.size(); ++n) {
        for (; next < events_.size() && events_[next].beforeHop == static_cast<std::int64_t>(n); ++next) {
            if (events_[next].bpm > 0.0) {
                fresh.setTempo(tempoFor(events_[next]));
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
