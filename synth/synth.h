// Synthetic music with a known key, tempo and tuning, for the self-test.
#pragma once

#include <vector>

namespace quelvo {

// Renders `secs` seconds at `sr` Hz: chord tones restarting on every beat and
// changing every bar of four beats (the progression repeats), a pitch-swept
// kick on every beat and a short noise burst on every off-beat. Notes are MIDI
// numbers (69 = A = 440 Hz), every tone offset by `cents`. The noise comes
// from an unseeded random source, so no two calls give the same block.
// Requires bpm > 0, at least one chord and a finite secs * sr >= 0.
std::vector<float> synth(double bpm, const std::vector<std::vector<int>>& chords, double secs, double sr, double cents);

// The same signal with the off-beat noise drawn in [-noiseLevel, noiseLevel]
// instead of [-0.05, 0.05]. With noiseLevel 0 it is the deterministic tone and
// kick part alone, which lets tests compare renders sample by sample.
std::vector<float> synthWithNoiseLevel(double bpm, const std::vector<std::vector<int>>& chords, double secs, double sr,
                                       double cents, double noiseLevel);

// The same signal with every noise draw replaced by `noiseValue` (the draw is
// a number in [-1, 1] scaled by 0.05 in synth), for tests that compare the
// off-beat envelope with the direct formulas.
std::vector<float> synthWithFixedNoise(double bpm, const std::vector<std::vector<int>>& chords, double secs, double sr,
                                       double cents, double noiseValue);

}  // namespace quelvo
