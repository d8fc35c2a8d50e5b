/*
 * Each call to voteTempo ages the histogram, adds the new reading to it and to a list of recent
 * readings, and then settles the winner. The histogram decides which whole tempo wins, while the
 * recent list supplies the finer value around it and the evidence for octave jumps. Both persist
 * between calls, as does the winner, so results depend on the order of readings until reset()
 * clears all three.
 */
#include "engine/voting.h"

#include <algorithm>
#include <cmath>

namespace quelvo {

namespace {
constexpr double VOTE_DECAY = 0.9875778004938814;  // e^-0.0125 per reading
// The highest index whose right neighbour, 401, still lies inside the table that score() reads.
constexpr std::int64_t LAST_VOTE_INDEX = 400;
}  // namespace

// voteTempo drops the oldest entry before it appends, so the list never outgrows this reservation.
TempoVoting::TempoVoting() { recent.reserve(MAX_RECENT + 1); }

void TempoVoting::reset() {
    votes.fill(0.0);
    recent.clear();
    winner = 0;
}

double TempoVoting::score(std::int64_t i) const {
    if (i <= 0 || i >= static_cast<std::int64_t>(VOTE_BINS) - 1) {
        return 0.0;
    }
    const auto u = static_cast<std::size_t>(i);
    return (0.5 * votes[u - 1] + votes[u]) + 0.5 * votes[u + 1];
}

BPMResult TempoVoting::voteTempo(double tempo, double conf) {
    const double c = conf < 0.0 ? 0.0 : conf;
    // The constant keeps the weight above zero, so even a reading without confidence counts a
    // little.
    const double w = c * c + 0.02;

    double total = 0.0;
    for (double& v : votes) {
        v *= VOTE_DECAY;
        total += v;
    }
    // The vote is split between the two neighbouring bins: 120.25 at confidence 0.5 weighs 0.27,
    // giving 0.2025 to bin 120 and 0.0675 to bin 121. A tempo out of range casts no vote but still
    // enters the recent list.
    if (tempo >= 1.0 && tempo < static_cast<double>(VOTE_BINS - 2)) {
        const double fl = std::floor(tempo);
        const auto i = static_cast<std::size_t>(fl);
        const double f = tempo - fl;
        votes[i] += (1.0 - f) * w;
        votes[i + 1] += f * w;
        total += w;
    }

    if (recent.size() >= MAX_RECENT) {
        recent.erase(recent.begin());
    }
    recent.push_back({tempo, w});

    std::int64_t cand = 0;
    for (std::int64_t i = 1; i <= LAST_VOTE_INDEX; ++i) {
        if (cand > 0) {
            // Strictly greater, so the lower tempo wins a tie.
            if (score(i) > score(cand)) {
                cand = i;
            }
        } else if (score(i) > 0.0) {
            cand = i;
        }
    }

    std::int64_t W = winner;
    if (W == 0) {
        W = cand;
    } else if (score(cand) > 1.25 * score(W)) {
        W = cand;
    } else if (recent.size() >= 8) {
        // Eight consistent readings at twice or half the winner: an octave
        // error that the vote alone would take long to correct.
        double sum = 0.0;
        for (std::size_t j = recent.size() - 8; j < recent.size(); ++j) {
            sum += recent[j].bpm;
        }
        const double m = sum * 0.125;
        bool consistent = true;
        for (std::size_t j = recent.size() - 8; j < recent.size(); ++j) {
            if (!(std::abs(recent[j].bpm - m) <= 1.0)) {
                consistent = false;
            }
        }
        const double ratio = m / static_cast<double>(W);
        // With a winner of 120, the mean must lie within about 3.6 BPM of 240 or 1 BPM of 60.
        const bool octave = std::abs(ratio - 2.0) < 0.03 || std::abs(ratio - 0.5) < 0.008;
        const double nearest = std::round(m);
        // Readings outside the vote range never come from the tempo step;
        // the bound only keeps a direct caller from writing past the table
        // (and from converting a number no integer holds).
        if (consistent && octave && nearest >= 1.0 && nearest <= static_cast<double>(LAST_VOTE_INDEX)) {
            const auto t = static_cast<std::int64_t>(nearest);
            // Moves the three bins that score() reads, so the old winner does not win back on its
            // former votes at the next reading.
            for (std::int64_t i = W - 1; i <= W + 1; ++i) {
                votes[static_cast<std::size_t>(t)] += votes[static_cast<std::size_t>(i)];
                votes[static_cast<std::size_t>(i)] = 0.0;
            }
            W = t;
        }
    }
    winner = W;

    std::int64_t cnt = 0;
    double sumW = 0.0;
    double sumBW = 0.0;
    const auto Wd = static_cast<double>(W);
    for (const TempoReading& r : recent) {
        if (std::abs(r.bpm - Wd) <= 1.0) {
            ++cnt;
            sumW += r.w;
            sumBW += r.bpm * r.w;
        }
    }
    const double mean = sumW > 0.0 ? sumBW / sumW : Wd;
    double var = 0.0;
    for (const TempoReading& r : recent) {
        if (std::abs(r.bpm - Wd) <= 1.0) {
            const double dev = r.bpm - mean;
            var += r.w * (dev * dev);
        }
    }
    const double rounded = std::round(mean);
    const double d = std::abs(mean - rounded);
    double value = rounded;
    if (cnt >= 10 && sumW > 0.0) {
        // Sixteen readings deviating by 0.2 give 0.2 / 2 * 2.5 = 0.25, so a mean of 128.2 shows as
        // 128 but 128.3 keeps its decimal.
        const double spread = std::sqrt(var / sumW) / std::sqrt(static_cast<double>(cnt) * 0.25) * 2.5;
        value = d < std::max(spread, 0.15) ? rounded : std::round(mean * 10.0) / 10.0;
    }

    double q = 0.0;
    bool stable = false;
    if (total > 0.0) {
        q = score(W) / total;
        if (q >= 1.0) {
            q = 1.0;
            stable = recent.size() >= 6;
        } else if (q > 0.6) {
            stable = recent.size() >= 6;
        }
    }
    const double bpmConf = std::min(1.0, (c + 0.5) * q);
    return BPMResult{value, stable, bpmConf};
}

}  // namespace quelvo
