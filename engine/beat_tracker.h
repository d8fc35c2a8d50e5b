// Beat tracker: beat times from the onset envelope and the tempo.
//
// Fed one onset value per analysis hop (the analyzer's spectral flux, its
// bands above HIGH_HZ weighted up: see BeatTrackerOptions) and, whenever the
// tempo is re-estimated, its beat period. Each hop gets a cumulative score,
// the online form of the dynamic-programming beat tracker:
//   score[n] = (1 - WEIGHT) * novelty[n] + WEIGHT * max_d w(d) * score[n - d]
// over gaps d of half to twice the period, w(d) a log-Gaussian around the
// period (TIGHTNESS), and the best predecessor kept as a back-link. The
// novelty is the onset value (less its mean over the last `meanSeconds`,
// by default nothing). The beat path is the back-link chain from the
// best-scoring hop of the last period; once beats are committed, from the
// best hop in their phase instead, unless the best of all scores clearly
// more (`keepShare`): two chains a fraction of a beat apart (the beats and
// the off-beats of a syncopated groove) often score alike, and the path
// would otherwise hop between them. A beat on the path is committed once
// `decisionSeconds` of later sound back it (the latency of each beat),
// finish() commits the rest at the end of a file.
//
// Before the first tempo nothing is tracked: the onsets of the last
// MEMORY_SECONDS are kept, and the first tempo scores them all, so that the
// beats from the start of the sound come out too. A tempo that moves by more
// than RESCORE_SHARE re-scores the hops after the last committed beat with
// the new period.
//
// Beat times are seconds of stream time since construction or reset(),
// silent hops counted, less the onset frame's delay (`delaySeconds`). No
// beat is placed in silence; restart() (sound after a long silence) forgets
// the path but keeps the beats and the clock.
//
// Storage: the newest `maxBeats` beat times (0: all of them, for a file).
// Everything else is sized at construction: hop() and setTempo() allocate
// nothing (with maxBeats 0, only the growing list of beats does).
//
// Cost per hop: some 1.5 periods of multiply-compares (about 70 at 120 BPM
// and 48 kHz), some 0.03 ms per second of audio (`quelvo_bench
// --benchmark_filter=BeatTracker`); a re-score costs that for each hop of
// the memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quelvo {

struct BeatTrackerOptions {
    // Seconds of later sound that back a beat before it is committed.
    double decisionSeconds = 1.0;
    // How much of the cumulative score comes from the past path (0..1) and
    // the strictness of the preference for gaps of one period. Chosen on the
    // development pieces of the tempo data set (beat F-measure, standard
    // tempo: 0.689 with 0.9 and 5, 0.739 with these; 0.995..0.999 no better).
    // With the options below still so: 0.770 with weight 0.9, 0.804 with
    // 0.995; 0.787 with tightness 5, 0.803 with 12.
    double weight = 0.99;
    double tightness = 8.0;
    // Seconds of onset values before a hop whose mean the novelty leaves
    // out (0: none). Leaving out the mean of 0.3 s weakened an onset a
    // sixteenth after another, the beat after a pickup: on the development
    // pieces, with the weights below, F 0.804 without it, 0.784 with 0.3 s.
    double meanSeconds = 0.0;
    // The analyzer's onset value for the beats: its flux with each band's
    // rise weighted 1 + lowWeight up to LOW_HZ, 1 + highWeight above HIGH_HZ.
    // Hats and snares mark the beat more often than the kicks and bass
    // notes of a syncopated groove do: development F 0.796 with highWeight
    // 0, 0.804 with 4 (2: 0.795, 8: 0.804); weighting the low bands up lost
    // (0.755 to 0.740 with lowWeight 1 before keepShare, 0.798 after).
    double lowWeight = 0.0;
    double highWeight = 4.0;
    static constexpr double LOW_HZ = 200.0;
    static constexpr double HIGH_HZ = 2500.0;
    // Once beats are committed, the path keeps to their phase while its best
    // end in that phase scores at least this share of the best end of all
    // (0: it follows the best end, whatever its phase). Development F 0.778
    // without, 0.804 with 0.65..0.7, 0.798 with 0.75, 0.780 with 0.85.
    double keepShare = 0.7;
};

class BeatTracker {
public:
    static constexpr double MIN_BPM = 40.0;
    static constexpr double MAX_BPM = 240.0;
    static constexpr double MEMORY_SECONDS = 8.0;
    static constexpr double RESCORE_SHARE = 0.04;
    // Beats kept by a live analyzer: some minutes of music.
    static constexpr std::size_t LIVE_BEATS = 1024;

    // fps: hops per second; delaySeconds: how long after an attack the
    // onset envelope peaks.
    BeatTracker(double fps, double delaySeconds, std::size_t maxBeats = LIVE_BEATS,
                const BeatTrackerOptions& options = {});

    // One hop's onset value; a silent hop carries no beat.
    void hop(float onset, bool silent);
    // The current tempo, in BPM (clamped to MIN_BPM..MAX_BPM).
    void setTempo(double bpm);
    // Commits every beat on the path so far (at the end of a file).
    void finish();
    // Forgets the path (sound starts afresh), keeps the beats and the clock.
    void restart();
    // Forgets everything, the beats included, and restarts the clock.
    void reset();

    // Committed beat times, oldest first.
    std::span<const double> beats() const { return beats_; }
    // The beat period in use, in hops; 0 before the first tempo.
    double period() const { return period_; }
    // Hops fed since construction or reset().
    std::int64_t hops() const { return frame_; }
    // Hops per second.
    double fps() const { return fps_; }

private:
    std::size_t slot(std::int64_t n) const { return static_cast<std::size_t>(n % ring_); }
    std::int64_t oldest() const;
    void scoreFrame(std::int64_t n);
    void commit(std::int64_t lag);
    void record(std::int64_t n);

    double fps_;
    double delay_;
    std::size_t maxBeats_;
    BeatTrackerOptions opt_;
    std::int64_t ring_;
    std::int64_t meanFrames_;
    std::vector<float> raw_;
    std::vector<double> novelty_;
    std::vector<double> score_;
    std::vector<std::int64_t> back_;
    std::vector<unsigned char> silent_;
    std::vector<double> weights_;  // by gap, 0..2 * longest period
    std::vector<std::int64_t> chain_;
    std::vector<double> beats_;
    double rawSum_ = 0.0;
    double period_ = 0.0;
    std::int64_t gapLo_ = 0;
    std::int64_t gapHi_ = 0;
    std::int64_t frame_ = 0;      // next hop's number
    std::int64_t start_ = 0;      // first hop of the current stretch of sound
    std::int64_t lastBeat_ = -1;  // newest committed beat's hop, or -1
    std::int64_t decision_ = 0;   // hops
};

}  // namespace quelvo
