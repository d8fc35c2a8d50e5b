/*
 * Records hops, tempo readings and restarts, then plays them into a fresh tracker once the whole
 * file's tempo is known. Each event holds the number of hops stored before it, which alone ties
 * the two lists together, so calls must come in the order the live tracker got them. The replay
 * first marks the long stable runs, then walks hops and events side by side.
 */
#include "engine/beat_replay.h"

#include "engine/precise_tempo.h"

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
    // The negated comparison also turns away a fileBpm that is not a number, before anything
    // reaches `fresh`.
    if (first == events_.end() || !(fileBpm > 0.0) || !std::isfinite(fileBpm)) {
        return false;
    }
    // Which readings belong to a run of stable ones that agree for
    // HELD_SECONDS of sound or more: from the run's first reading to the
    // event that ends it (a restart or any other reading) or the end.
    std::vector<unsigned char> held(events_.size(), 0);
    const double heldHops = HELD_SECONDS * fresh.fps();
    for (std::size_t i = 0; i < events_.size();) {
        std::size_t last = i;
        if (events_[i].bpm > 0.0 && events_[i].stable) {
            // Compared with the run's first reading, not the neighbour, so a slow drift cannot
            // stretch a run. A restart is stored as not stable and ends it.
            while (last + 1 < events_.size() && events_[last + 1].stable &&
                   std::abs(events_[last + 1].bpm - events_[i].bpm) <= PreciseTempo::AGREE * events_[i].bpm) {
                ++last;
            }
            const auto from = static_cast<std::size_t>(events_[i].beforeHop);
            const auto to =
                last + 1 < events_.size() ? static_cast<std::size_t>(events_[last + 1].beforeHop) : onsets_.size();
            const auto sounding = std::count(silent_.begin() + static_cast<std::ptrdiff_t>(from),
                                             silent_.begin() + static_cast<std::ptrdiff_t>(to), 0);
            std::fill(held.begin() + static_cast<std::ptrdiff_t>(i),
                      held.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                      static_cast<double>(sounding) >= heldHops ? 1 : 0);
        }
        i = last + 1;
    }
    // A held reading by octaves nearest the file's tempo; any other, the
    // file's tempo.
    auto tempoFor = [&](std::size_t i) {
        const Event& e = events_[i];
        // With fileBpm 120, a held 62 gives a log2 of 0.95, rounded to 1, and so 124.
        return held[i] != 0 ? e.bpm * std::exp2(std::round(std::log2(fileBpm / e.bpm))) : fileBpm;
    };
    // Gives a tempo before hop 0, so scoring need not wait for the first recorded reading.
    fresh.setTempo(tempoFor(static_cast<std::size_t>(first - events_.begin())));
    std::size_t next = 0;
    // Goes one step past the last hop, so that events recorded after it are applied too.
    for (std::size_t n = 0; n <= onsets_.size(); ++n) {
        for (; next < events_.size() && events_[next].beforeHop == static_cast<std::int64_t>(n); ++next) {
            if (events_[next].bpm > 0.0) {
                fresh.setTempo(tempoFor(next));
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
