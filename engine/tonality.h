// How tonal the sound is: the share of its spectral energy in stable
// narrow peaks.
//
// Fed the precise key's frames (8192-point magnitude spectra, one every 4096
// samples). In each frame, between 50 Hz and the top the key reads, a local
// maximum is a tonal peak when it rises well above the spectral floor around
// it (the geometric mean over about a third of an octave, which the peaks
// themselves barely lift) and a tonal peak stood within a bin of it in the
// previous frame, not much louder. Sustained notes pass; noise gives few such
// peaks, speech moves its harmonics between frames, drums fade or glide. Each
// tonal peak then counts by its closeness to the equal-tempered grid of the
// tuning: a voice's harmonics and a cymbal's partials that hold still for a
// moment fall anywhere between the notes. The frame's value is the energy of
// its tonal peaks (each with its neighbouring bins, weighted so) over all the
// energy read, 0..1.
//
// Two averages of the frame values: a live one over the last seconds
// (exponential, time constant liveTimeConstant, forgotten on restart) and
// one over the whole stream (forgotten only by reset()). Both are weighted
// averages, so the first frame gives a value at once rather than one that
// climbs from zero.
//
// Allocates only at construction. Non-finite magnitudes count as zero.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quelvo {

struct TonalityOptions {
    double floorDb = 15.0;    // a tonal peak's rise above the floor
    double maxDropDb = 12.0;  // ... and its largest fall since the last frame
    // Weight of a peak by its distance d (in semitones, |d| <= 0.5) from the
    // equal-tempered grid of the tuning: cos(pi d)^gridPower (0: none). Notes
    // sit on the grid; a voice's and a cymbal's partials fall anywhere.
    double gridPower = 6.0;
    double liveTimeConstant = 1.5;  // seconds
};

class TonalityMeter {
public:
    // Reads bins [firstBin, lastBin] of each frame; frames come every
    // `frameSeconds`.
    TonalityMeter(std::int64_t firstBin, std::int64_t lastBin, double frameSeconds, double binHz,
                  const TonalityOptions& options = {});

    // One frame (at least lastBin + 2 magnitudes; a shorter one is ignored),
    // with the tuning offset in cents (none: A = 440 Hz). Returns the frame's
    // value.
    double addFrame(std::span<const float> mag, std::optional<double> tuningCents = std::nullopt);

    void restart();  // forgets the live average and the previous frame
    void reset();    // forgets everything

    // Nothing before the first frame.
    std::optional<double> live() const;
    std::optional<double> whole() const;

private:
    TonalityOptions opt_;
    std::int64_t lo_;
    std::int64_t hi_;
    double decay_;
    double rise_;  // power ratio a peak needs over the floor
    double keep_;  // power share a peak keeps from the previous frame
    double binHzOver440_;
    std::vector<double> logPow_;
    std::vector<double> pow_;
    std::vector<double> prevPeak_;  // power of last frame's tonal peaks, else 0
    std::vector<double> peak_;
    bool havePrev_ = false;
    double liveSum_ = 0.0;
    double liveWeight_ = 0.0;
    double wholeSum_ = 0.0;
    double wholeCount_ = 0.0;
};

}  // namespace quelvo
