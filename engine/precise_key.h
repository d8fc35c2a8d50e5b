// Precise key estimator.
//
// Fed the same 8192-point magnitude spectra as the chroma frame (one every
// 4096 samples) and the current tuning offset. Each frame:
//  1. spectral peaks (parabolic interpolation) between 50 Hz and 2100 Hz are
//     placed on a semitone grid shifted by the tuning, each weighted by its
//     closeness to the grid and compressed (square root);
//  2. the semitone spectrum is whitened: its running mean over an octave is
//     subtracted, so that a broad floor or a loud register adds no notes;
//  3. the notes fold into a pitch-class profile; each frame adds its profile
//     normalised to sum 1.
// Steps measured and left out (a transcription of overtones to their
// fundamentals, bass and treble profiles apart, published key profiles) are
// written down in bench/key-accuracy.md.
// Profiles are integrated twice: a live one that leaks with a time constant
// (25 s) and is forgotten when the stream restarts, and a whole-stream one
// that never leaks and spans restarts (forgotten only by reset()): the key
// of a whole file across its silent gaps.
// The key step correlates the profile, rotated to each tonic, with major and
// minor key profiles learned from the development pieces of the key data set,
// which beat the published ones measured beside them.
//
// Confidence is a logistic function of the lead of the best key's correlation
// over the runner-up, calibrated on the development pieces so that answers
// at 0.8 or above are right about 95 % of the time there
// (bench/key-accuracy.sh shows the reliability on the held-out pieces).
//
// Sound that is not tonal enough has no key: the same frames feed a
// TonalityMeter (engine/tonality.h), and a key is reported only while its
// tonality (live: of the last seconds; whole: of the whole stream) reaches
// minTonality (see the options for the live key's way back). Between
// minTonality and fullTonality the confidence is scaled down in proportion,
// so that a weakly tonal sound never shows a confident key; above
// fullTonality it stands as calibrated on music.
//
// Cost: under 0.1 ms per second of audio (BM_AnalyzerOneMinutePreciseKey
// against BM_AnalyzerOneMinute in `make bench`). Allocates
// only at construction. Non-finite magnitudes are ignored.
#pragma once

#include "engine/results.h"
#include "engine/tonality.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quelvo {

// Tunable parameters of the design, for the benchmarks that measure them;
// the defaults are the design.
struct PreciseKeyOptions {
    double liveTimeConstant = 25.0;  // seconds
    TonalityOptions tonality;
    // Below minTonality no key; the live key, once gone, comes back only at
    // showTonality, so that a voice hovering at the edge does not make it
    // blink. From fullTonality on the confidence stands as calibrated.
    // Measured with bench/tonality-check.sh: over whole files, voices, noise
    // and drum loops stay below 0.11 and the held-out pieces of the key data
    // set above 0.119 (the median near 0.5); over the last seconds, voices and
    // drums stay below 0.17. All three 0: no gate.
    double minTonality = 0.11;
    double showTonality = 0.18;
    double fullTonality = 0.35;
};

class PreciseKey {
public:
    explicit PreciseKey(double sampleRate, const PreciseKeyOptions& options = {});

    // How many of the lowest bins of the 8192-point spectrum the frames read.
    std::int64_t binsRead() const { return kHi_ + 2; }

    // One spectrum frame; `mag` holds at least binsRead() magnitudes (a
    // shorter frame is ignored). No tuning reads the grid at A = 440 Hz.
    void addFrame(std::span<const float> mag, std::optional<double> tuningCents);

    // Re-ranks the keys from the integrated profiles; cheap, call it when a
    // result is wanted (the analyzer does on each estimation pass).
    void update();

    // The stream starts again after a long silence: the live profile is
    // forgotten, the whole-stream profile kept.
    void restart();
    // Forgets everything.
    void reset();

    const std::optional<KeyResult>& key() const { return live_; }
    const std::optional<KeyResult>& wholeKey() const { return whole_; }
    // How tonal the sound is, 0..1: of the last seconds, and of the whole
    // stream. Nothing before the first frames.
    std::optional<double> tonality() const { return meter_.live(); }
    std::optional<double> wholeTonality() const { return meter_.whole(); }
    const PreciseKeyOptions& options() const { return opt_; }

    // Integrated pitch-class profiles, for diagnostics and for learning key
    // profiles.
    const std::array<double, 12>& liveProfile() const { return liveSum_; }
    const std::array<double, 12>& wholeProfile() const { return wholeSum_; }

    // Ranks the 24 keys for a pitch-class profile; no result for an empty one.
    static std::optional<KeyResult> rank(const std::array<double, 12>& profile);

    // A ranked key with its confidence scaled down for a tonality between
    // minTonality and fullTonality.
    static KeyResult scaled(const KeyResult& key, double tonality, const PreciseKeyOptions& options);

private:
    static constexpr int NOTE_LO = 28;   // E1, lowest fundamental considered
    static constexpr int NOTE_HI = 108;  // C8, top of the note grid
    static constexpr int NOTES = NOTE_HI - NOTE_LO + 1;

    PreciseKeyOptions opt_;
    double sr_;
    double decay_;
    std::int64_t kLo_ = 1;
    std::int64_t kHi_ = 1;
    int topNote_ = NOTE_HI;  // highest grid note the spectrum reaches
    std::vector<double> midiOfBin_;
    std::array<double, NOTES> spec_{};
    std::array<double, NOTES> mean_{};  // the whitening's running mean
    std::array<double, 12> liveSum_{};
    std::array<double, 12> wholeSum_{};
    std::optional<KeyResult> rankedLive_;  // before the tonality's say
    std::optional<KeyResult> rankedWhole_;
    std::optional<KeyResult> live_;
    std::optional<KeyResult> whole_;
    TonalityMeter meter_;
    bool liveTonal_ = false;  // the live tonality reached showTonality and stayed above minTonality
};

}  // namespace quelvo
