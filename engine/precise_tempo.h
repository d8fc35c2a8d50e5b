// Precise tempo estimator.
//
// Runs beside the standard tempo step, on what that step has just computed:
// its raw reading T (60..200 BPM, refined to a fraction of a BPM) and the
// autocorrelation of the onset novelty. The standard step's misses are
// octave errors (T is half or twice the beat), so this estimator keeps the
// standard step's period and decides only the metrical level, from evidence:
//  1. candidates: T/2, T and 2T within MIN_BPM..MAX_BPM (optionally 2T/3
//     and 3T/2 as well);
//  2. each candidate's periodicity: the mean autocorrelation at its beat
//     multiples up to 4 s (as the standard comb);
//  3. two log-normal preferences weigh the candidates: one for the tempo
//     and one for the onsets per beat (the onsets being the novelty's clear
//     peaks), centres and widths chosen on the development pieces of the
//     tempo data set;
//  4. the beat contrast of the low-band onsets (kick, bass, chord roots):
//     their comb less their autocorrelation half a beat off the beat
//     multiples, high for the beat and near 0 for the level half as fast
//     (whose off-beats are the real beats) or twice as fast (whose every
//     other beat has none); the best score is the reading.
// Readings are then smoothed over a short window (FOLLOW_READINGS, a few
// seconds) instead of the standard vote's long memory, and the newest 5 s
// of envelope, read on their own, overrule the long reading once they
// disagree for two seconds (checkRecent()), so that the published tempo
// follows a change within some 4 s.
// The standard step waits for 5 s of envelope; before that, from
// EARLY_SECONDS on, this estimator runs the same step on the short envelope
// there is, so that a first tempo comes sooner.
//
// Cost: the step on at most 5 s of envelope per pass (before the standard
// step runs, and for the recent reading after), the autocorrelation of the
// low-band onsets for each reading (5 s and 12 s of them, to 4 s of lag),
// and a few dozen autocorrelation look-ups per candidate (and a fold of the
// novelty, when the phase contrast is weighed). Allocates only at
// construction.
#pragma once

#include "engine/backbeat.h"
#include "engine/results.h"
#include "engine/tempo.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quelvo {

struct PreciseTempoOptions {
    // The steps, for measuring each one's worth; the defaults are the design.
    bool octaveChoice = true;  // false: the standard reading, smoothed only
    // Measured again with the recorded songs in the data set (the file's
    // tempo, files right): centres of 125..135 BPM at widths of 0.6..0.9
    // gain 4..9 of 170 development files (130: 122 to 131, 7 of them
    // recorded songs), but 130 loses 2 of 68 held-out ones (three files
    // at 100..108 BPM then read double, one at 145 mended). Left at 120.
    double priorCentre = 120.0;  // BPM
    double priorWidth = 0.7;     // octaves (standard deviation)
    // Onsets per beat, log-normal as well: centre in octaves (2 = four onsets
    // a beat) and width; a width of 0 leaves the onset density out (the same
    // development Acc1 and Acc2, and 150 BPM music with one or two onsets a
    // beat no longer read as 75, but sparse grooves at 60..72 BPM read
    // double; lower centres lose 2..19 points of development Acc1).
    double densityCentre = 2.0;
    double densityWidth = 1.5;
    // Score taken from 2/3 and 3/2 of the standard reading (a triple or
    // dotted feel); negative leaves them out (measured: no gain at any cost
    // tried, and triplet grooves still read at 3/2).
    double tripleCost = -1.0;
    // Weight of the phase contrast (Candidate::phaseContrast, as a log) in
    // the score; 0 leaves it out.
    double phaseWeight = 0.0;
    // Whether the newest TempoEstimator::FIRST_SECONDS of envelope, read on
    // their own (checkRecent()), may overrule the long reading after a
    // tempo change.
    bool followRecent = true;
    // Harmonic rhythm (addChroma()): weight of the log-normal preference on
    // the beats from one chord change to the next, centre and width in
    // octaves (2 = a change every four beats); a weight of 0 leaves the
    // harmony out. The chord change is the change of the chroma frames
    // (harmonySpan frames on either side); its period is the one whose
    // first three multiples (0.5..3 s) it repeats at best: 4 beats in about
    // half the development pieces, 2 or 8 in most of the rest. Measured
    // (development files right of 134): alone it gains nothing (102 as
    // without: the tempo preference already says as much); after the
    // low-band contrast (110) weight 0.25, 0.5, 0.75, 1, 2 give 113, 114,
    // 111, 109, 102, centre 1.5, 2.5 111, 109, width 0.7, 1.5 109, 113,
    // span 2, 3 110, 109. Left out all the same: on synthetic pieces the
    // period takes the chord cycle (four chords, changes of unequal size)
    // for the chord change, periods beyond 3 s go unseen, and grooves of
    // 60..72 BPM with sixteenth hi-hats and one chord throughout read
    // double with it; a peak as narrow as the one above is more likely
    // the development pieces' than the music's.
    double harmonyWeight = 0.0;
    double harmonyCentre = 2.0;
    double harmonyWidth = 1.0;
    // Chroma frames averaged on each side of a chord change (1..4).
    int harmonySpan = 1;
    // Metrical structure in the onsets: weight of the log of the
    // autocorrelation at four beats over that at one beat; 0 leaves it out
    // (measured: 0.5 and 1 lose 4 and 6 development files).
    double barWeight = 0.0;
    // Weight of the beat contrast (Candidate::contrast: the comb less the
    // mean autocorrelation half a beat off the beat multiples) of all the
    // onsets added to the score; 0 leaves it out. Measured on the
    // development pieces: 1 gains 9 files (of 134) alone and 0.25 gains 2
    // after the low-band contrast, but it prefers whatever level has nothing
    // between its beats: grooves with even hi-hats read at the hi-hat rate.
    double contrastWeight = 0.0;
    // Low-band onsets (addLowOnset()): the flux of the magnitude (no log,
    // so that only loud onsets count) of the onset bands below lowBandHz,
    // autocorrelated on their own; their beat contrast weighs in with
    // lowContrastWeight. Kick, bass and chord roots mark the beat, hi-hats
    // and melody the subdivisions: a level too slow has low onsets half-way
    // between its beats, one too fast has its every other beat without
    // them. A lowBandHz of 0 leaves them out. Measured on the development
    // pieces (files right of 134, 102 without): weight 1.5, 2, 2.5, 3 at
    // 300 Hz: 107, 110, 110, 109; 200 and 400 Hz at 2: 106, 109; the
    // onset envelope's log flux instead of the magnitude's: 109, and
    // synthetic grooves with noise hi-hats then read at the hi-hat rate.
    double lowBandHz = 300.0;
    double lowContrastWeight = 2.0;
    bool lowLinear = true;
    // Bass and backbeat (addBackbeatOnsets(), engine/backbeat.h): the
    // onsets of the bands up to bassTopHz and of those from there up to
    // bodyTopHz (a band across bassTopHz counts for neither), both of the
    // linear magnitude; their alternation at a candidate's beat weighs in
    // with backbeatWeight (0 leaves it out). The low-band contrast hears
    // where the bass falls; this, whether the rest answers it on the beats
    // between, which should tell a fast groove with a snare on every other
    // beat from one at half its tempo with the snare on its off-beats.
    // Measured (files right of 134 development and 58 held-out): on
    // development pieces, weight 2, 2.5, 3 at 150 Hz gain 7 files for the
    // file's tempo (108 to 115) and 4 to 5 for the last reading (110 to
    // 114, 115), beat F-measure 0.862 to 0.879; 120 and 170 Hz gain 2 to 6.
    // On the held-out pieces it lost: 45 to 44 for the file's tempo, 43 to
    // 39 for the last reading (fast pieces still read at half, and a 144 BPM
    // tune now at 72), beat F-measure 0.815 to 0.809. Left out.
    double backbeatWeight = 0.0;
    double bassTopHz = 150.0;
    double bodyTopHz = 4200.0;
};

class PreciseTempo {
public:
    static constexpr double MIN_BPM = 40.0;
    static constexpr double MAX_BPM = 240.0;
    static constexpr std::size_t FOLLOW_READINGS = 6;
    // Readings within this share of each other agree (the accuracy
    // tolerance).
    static constexpr double AGREE = 0.04;

    static constexpr double EARLY_SECONDS = 2.5;

    // fps: envelope frames per second.
    explicit PreciseTempo(double fps, const PreciseTempoOptions& options = {});

    // One chroma frame (its pitch-class energies, as the chroma profile took
    // them in), every CHROMA_EVERY envelope frames; all zeros when the sound
    // was too faint for one. Keeps the last HARMONY_SECONDS of chord change
    // (the frames' change from one to the next).
    void addChroma(const std::array<double, 12>& frame);
    static constexpr std::size_t CHROMA_EVERY = 8;

    // The onset flux of the bands below options().lowBandHz, one value per
    // envelope frame (the frames the onset envelope ring gets).
    void addLowOnset(double flux);
    // The onsets of the bass and of the rest (see backbeatWeight), one pair
    // per envelope frame.
    void addBackbeatOnsets(double bass, double body);
    static constexpr double HARMONY_SECONDS = 12.0;

    // An estimation pass before the standard step runs (less than
    // TempoEstimator::FIRST_SECONDS of envelope), on the onset
    // envelope ring (as TempoEstimator::estimateTempo reads it); does
    // nothing with less than EARLY_SECONDS of it.
    void updateEarly(const std::vector<float>& ring, std::int64_t envPos, std::int64_t envCount);

    // One estimation pass: the standard step's raw reading `standardBpm` and
    // the autocorrelation it came from (lags 0..n/2 of n envelope frames).
    // `novelty` is the onset novelty it was computed from.
    void update(double standardBpm, double conf, std::span<const double> ac, std::span<const double> novelty);

    // Before update(), on the same pass: reads the newest
    // TempoEstimator::FIRST_SECONDS of the envelope ring on their own. When
    // that reading and the long one disagree (beyond an octave of each
    // other) on CHANGE_PASSES passes in a row, the tempo has changed: the
    // window restarts and takes the recent readings until the long reading
    // agrees again. The long envelope holds the old tempo for some 6 s
    // after a change; this one for some 2.5 s. Costs a second, shorter
    // autocorrelation per pass.
    void checkRecent(const std::vector<float>& ring, std::int64_t envPos, std::int64_t envCount);
    static constexpr int CHANGE_PASSES = 4;

    // Forgets every reading, the whole stream's evidence included.
    void reset();
    // Forgets the readings but keeps the whole stream's evidence: the sound
    // after a long silence, or a new piece, of the same stream.
    void restart();

    // The tempo of everything fed since construction or reset(), restarts
    // included: every pass's autocorrelations (the onsets' and the low
    // band's, each as a share of its zero-lag value) averaged lag by lag,
    // read by the standard step's search and given its metrical level as a
    // pass's are. A file's tempo: a closing ritardando or the last seconds
    // at 3/2 no longer outvote the rest of the file, as they do the short
    // window of bpm(). Stable when bpm() is and agrees with it. None before
    // the first pass. Each call costs a tempo search and an octave choice
    // (no autocorrelation); each pass adds some 1,000 additions.
    std::optional<BPMResult> wholeTempo();
    static constexpr double WHOLE_LAG_SECONDS = 6.0;

    // The metrical level chosen from one autocorrelation (for tests and the
    // data-set tools); no reading when the autocorrelation is empty or flat.
    std::optional<double> chooseLevel(double standardBpm, std::span<const double> ac,
                                      std::span<const double> novelty = {});

    // Onsets a second in a novelty: its clear local peaks.
    double onsetRate(std::span<const double> novelty) const;

    // The evidence of the latest choice, for the data-set tools: each
    // candidate's tempo, comb (a share of the zero-lag value), the
    // contrast of its beats with the midpoints between them and the mean
    // at its odd beat multiples alone (both measured, neither gained
    // anything) and its onsets per beat. RATIOS beyond half and double are
    // measured, not chosen.
    struct Candidate {
        double ratio = 0.0;  // to the standard reading
        double bpm = 0.0;
        double comb = 0.0;
        double contrast = 0.0;
        double odd = 0.0;
        double onsetsPerBeat = 0.0;
        // The novelty folded at the period: its best phase's mean over the
        // mean of all phases, and over the mean half a period away (both 0
        // unless phaseWeight > 0).
        double phasePeak = 0.0;
        double phaseContrast = 0.0;
        // The autocorrelation of the chord change (a share of its zero-lag
        // value; 0 unless harmonyWeight > 0) and of the onset novelty at
        // 1..BEATS_READ beats.
        std::array<double, 8> harmonyAt{};
        std::array<double, 8> onsetAt{};
        // Beats from one chord change to the next (0: none, or harmonyWeight
        // 0).
        double beatsPerChange = 0.0;
        // The low-band onsets' comb and beat contrast (0 without them).
        double lowComb = 0.0;
        double lowContrast = 0.0;
        // Bass and backbeat alternation at its beat (0 unless backbeatWeight
        // > 0; only for the candidates scored).
        double alternation = 0.0;
    };
    static constexpr std::size_t BEATS_READ = 8;
    static constexpr std::array<double, 7> RATIOS{0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0};
    const std::array<Candidate, RATIOS.size()>& candidates() const { return candidates_; }

    // The chord change of the latest choice, oldest first, less its mean
    // (empty when there was too little), and its autocorrelation.
    std::span<const double> harmonyChange() const { return {changeSeq_.data(), harmonyLags_ ? changeCount_ : 0}; }
    std::span<const double> harmonyAutocorrelationValues() const { return {harmonyAc_.data(), harmonyLags_}; }

    const std::optional<BPMResult>& bpm() const { return bpm_; }
    const PreciseTempoOptions& options() const { return opt_; }

private:
    // Which stretch of the stream the evidence is of (the backbeat reads it
    // itself): the newest frames `ac` came from, or the whole stream.
    enum class Span { Recent, Whole };
    // The level of `standardBpm` scored on the evidence given (see
    // chooseLevel()); fills candidates_.
    double bestLevel(double standardBpm, std::span<const double> ac, std::span<const double> lowAc,
                     std::span<const double> novelty, double rate, double changeSeconds, bool harmony, Span span);
    // Adds one pass's autocorrelations to the whole stream's.
    void addToWhole(std::span<const double> ac, std::span<const double> lowAc, double rate);
    std::pair<double, double> foldedPeak(std::span<const double> novelty, double period);
    // The chord change's autocorrelation of the newest frames, into
    // harmonyAc_; false when there is too little or no change.
    bool harmonyAutocorrelation();

    double fps_;
    PreciseTempoOptions opt_;
    TempoEstimator early_;
    std::array<double, FOLLOW_READINGS> tempo_{};
    std::array<double, FOLLOW_READINGS> conf_{};
    std::size_t count_ = 0;  // readings held, <= FOLLOW_READINGS
    std::size_t next_ = 0;   // where the next reading goes
    std::optional<BPMResult> bpm_;
    std::optional<double> recent_;  // this pass's recent reading
    int disagreeing_ = 0;           // passes in a row recent and long disagree
    bool followingRecent_ = false;
    std::array<Candidate, RATIOS.size()> candidates_{};
    std::vector<double> folded_;  // by phase, one period of the slowest tempo
    double chromaFps_;
    static constexpr int MAX_HARMONY_SPAN = 4;
    // The newest frames, each its sum 1 (or all 0), and how many of the
    // newest in a row had sound.
    std::array<std::array<double, 12>, 2 * MAX_HARMONY_SPAN> recentChroma_{};
    std::size_t recentPos_ = 0;
    std::size_t recentCount_ = 0;
    std::vector<double> change_;  // ring of chord change, one per chroma frame
    std::size_t changePos_ = 0;
    std::size_t changeCount_ = 0;
    std::vector<double> changeSeq_;  // the ring in time order, less its mean
    std::vector<double> harmonyAc_;  // lags 0..changeSeq_/2
    std::size_t harmonyLags_ = 0;    // lags filled
    std::vector<float> low_;         // ring of low-band onset flux
    std::int64_t lowPos_ = 0;
    std::int64_t lowCount_ = 0;
    TempoEstimator lowStep_;         // for its novelty and autocorrelation of the low band
    std::span<const double> lowAc_;  // the low band's of the latest choice (in lowStep_)
    double rate_ = 0.0;              // onsets a second of the latest choice
    // The whole stream's passes: sums of their autocorrelations as shares,
    // and how many passes reached each lag; their mean is searched by
    // wholeStep_.
    std::vector<double> wholeAc_, wholeLowAc_, wholeMean_, wholeLowMean_;
    std::vector<std::int64_t> wholeCount_, wholeLowCount_;
    double wholeRate_ = 0.0;
    std::int64_t wholePasses_ = 0;
    TempoEstimator wholeStep_;
    Backbeat backbeat_;
};

}  // namespace quelvo
