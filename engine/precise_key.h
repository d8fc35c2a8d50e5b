// Precise key estimator.
//
// Fed the same 8192-point magnitude spectra as the chroma frame (one every
// 4096 samples) and the current tuning offset. Each frame:
//  1. spectral peaks (parabolic interpolation) between 50 Hz and the top of
//     the spectrum are placed on a semitone grid shifted by the tuning, each
//     weighted by its closeness to the grid and compressed (square root);
//  2. the semitone spectrum is whitened against its running octave-wide mean,
//     so that a loud register does not outweigh the rest;
//  3. an approximate transcription splits it into note activations with a
//     dictionary of harmonic templates (six partials, amplitudes s^(h-1)),
//     found by non-negative multiplicative updates (Lee & Seung), which moves
//     the energy of overtones back to their fundamentals;
//  4. activations below MIDI 55 form a bass pitch-class profile, the rest a
//     treble profile; each frame adds its normalised profiles.
// Profiles are integrated twice: a live one that leaks with a time constant
// (25 s) and is forgotten when the stream restarts, and a whole-stream one
// that never leaks and spans restarts (it is forgotten only by reset()), which
// gives the key of a whole file across its silent gaps.
// The key step correlates treble + bassWeight * bass, rotated to each tonic,
// with the major and minor key profiles chosen in the options.
//
// Confidence is a logistic function of the lead of the best key's correlation
// over the runner-up, fitted on the development pieces of the key data set
// (bench/key-accuracy.sh).
//
// Allocates only at construction. Non-finite magnitudes are ignored.
#pragma once

#include "engine/results.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quelvo {

enum class KeyProfileSet {
    KrumhanslKessler,
    Temperley,         // Kostka–Payne corpus counts (Temperley 2007)
    AlbrechtShanahan,  // Albrecht & Shanahan 2013
    Learned,           // averaged from the development pieces of the data set
};

struct PreciseKeyOptions {
    // The steps, for measuring each one's worth; the defaults are the design.
    bool useTuning = true;
    bool whitening = true;
    bool transcription = false;  // measured: no gain on the data set
    bool bassTreble = false;     // measured: no gain over one profile
    double bassWeight = 0.5;
    double partialDecay = 0.7;  // s: amplitude of partial h is s^(h-1)
    int iterations = 12;
    double maxHz = 2100.0;  // top of the spectrum read
    KeyProfileSet profiles = KeyProfileSet::Learned;
    double liveTimeConstant = 25.0;  // seconds
};

class PreciseKey {
public:
    // `bins`: how many magnitudes each frame will have (at least binsRead()).
    PreciseKey(double sampleRate, const PreciseKeyOptions& options = {});

    // How many of the lowest bins of the 8192-point spectrum the frames read.
    std::int64_t binsRead() const { return kHi_ + 2; }

    // One spectrum frame; `mag` holds at least binsRead() magnitudes.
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
    const PreciseKeyOptions& options() const { return opt_; }

    // Integrated profiles (treble then bass pitch classes), for diagnostics
    // and for learning key profiles.
    const std::array<double, 24>& liveProfile() const { return liveSum_; }
    const std::array<double, 24>& wholeProfile() const { return wholeSum_; }

    // Ranks the 24 keys for a treble + bass profile with these options; no
    // result for an empty profile.
    static std::optional<KeyResult> rank(const std::array<double, 24>& profile,
                                         const PreciseKeyOptions& options);

private:
    static constexpr int NOTE_LO = 28;   // E1, lowest fundamental considered
    static constexpr int NOTE_HI = 108;  // C8, top of the note grid
    static constexpr int NOTES = NOTE_HI - NOTE_LO + 1;
    static constexpr int BASS_TOP = 55;  // G3: activations below are bass
    static constexpr int PARTIALS = 6;

    PreciseKeyOptions opt_;
    double sr_;
    double decay_;
    std::int64_t kLo_ = 1;
    std::int64_t kHi_ = 1;
    int topNote_ = NOTE_HI;  // highest grid note the spectrum reaches
    std::vector<double> midiOfBin_;
    std::array<double, NOTES> spec_{};
    std::array<double, NOTES> act_{};
    std::array<double, NOTES> model_{};
    std::array<double, NOTES> ratio_{};
    std::array<double, NOTES> norm_{};
    std::array<int, PARTIALS> partialOffset_{};
    std::array<double, PARTIALS> partialAmp_{};
    std::array<double, 24> liveSum_{};
    std::array<double, 24> wholeSum_{};
    std::optional<KeyResult> live_;
    std::optional<KeyResult> whole_;
};

}  // namespace quelvo
