// Tuning estimate: how far the music's reference pitch lies from A = 440 Hz.
//
// Every spectral peak of a chroma frame gives its deviation from the nearest
// equal-tempered note as an angle on a one-semitone circle; the frame's
// magnitude-weighted mean phasor is integrated with the chroma decay. The
// offset (cents, -50..50) appears once the integrator weight exceeds 12
// (13 frames, about 1.1 s at 48 kHz); the confidence is the mean phasor length.
#pragma once

#include <optional>

namespace quelvo {

struct TuningFrameSums {
    double sumRe = 0.0;
    double sumIm = 0.0;
    double sumMag = 0.0;

    // One accepted peak: fractional note number and magnitude.
    void addPeak(double midi, double b);
};

struct TuningIntegrator {
    double tuneRe = 0.0;
    double tuneIm = 0.0;
    double tuneN = 0.0;
    std::optional<double> tuningCents;
    double tuningConf = 0.0;

    // Once per chroma frame; does nothing for a frame without peaks.
    void update(const TuningFrameSums& frame, double decay);
    void reset() { *this = TuningIntegrator{}; }
};

}  // namespace quelvo
