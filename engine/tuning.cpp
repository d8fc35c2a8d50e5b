#include "engine/tuning.h"

#include <algorithm>
#include <cmath>

namespace quelvo {

namespace {
constexpr double TWO_PI = 6.283185307179586;
}

void TuningFrameSums::addPeak(double midi, double b) {
    // Deviation from the nearest note as an angle: a full semitone is a full
    // turn, so +50 and -50 cents meet at the same point.
    const double ph = TWO_PI * (midi - std::round(midi));
    sumRe += b * std::cos(ph);
    sumIm += b * std::sin(ph);
    sumMag += b;
}

void TuningIntegrator::update(const TuningFrameSums& frame, double decay) {
    if (!(frame.sumMag > 0.0)) {
        return;
    }
    tuneRe = decay * tuneRe + frame.sumRe / frame.sumMag;
    tuneIm = decay * tuneIm + frame.sumIm / frame.sumMag;
    tuneN = tuneN * decay + 1.0;
    tuningConf = std::min(std::sqrt(tuneRe * tuneRe + tuneIm * tuneIm) / tuneN, 1.0);
    if (tuneN > 12.0) {
        tuningCents = std::atan2(tuneIm, tuneRe) / TWO_PI * 100.0;
    }
}

}  // namespace quelvo
