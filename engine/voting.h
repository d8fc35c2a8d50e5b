// Tempo voting: turns the raw tempo readings (about two a second) into the
// published, steadier tempo.
//
// A decaying histogram over whole BPM (half-life about 55 readings) picks a
// winner; a rival takes over only when its smoothed score beats the winner's
// by 25 %, or when 8 consistent recent readings agree on twice or half the
// winner's tempo (the votes move with it). The value is the weighted mean of
// the recent readings near the winner: a whole number until at least 10 of
// them agree tightly enough to justify one decimal.
#pragma once

#include "engine/results.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quelvo {

struct TempoReading {
    double bpm;
    double w;
};

class TempoVoting {
public:
    TempoVoting();

    // Records one raw reading and returns the new published estimate.
    BPMResult voteTempo(double tempo, double conf);
    void reset();

    // Smoothed vote at index i; 0 outside 1..400.
    double score(std::int64_t i) const;

    static constexpr std::size_t VOTE_BINS = 402;
    static constexpr std::size_t MAX_RECENT = 60;

    const std::array<double, VOTE_BINS>& tempoVotes() const { return votes; }
    const std::vector<TempoReading>& tempoRecent() const { return recent; }
    std::int64_t tempoWinner() const { return winner; }

private:
    std::array<double, VOTE_BINS> votes{};
    std::vector<TempoReading> recent;  // oldest first; capacity reserved once
    std::int64_t winner = 0;
};

}  // namespace quelvo
