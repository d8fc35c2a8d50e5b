// Key step and chroma frame.
//
// The chroma frame finds spectral peaks between 65 and 2100 Hz in the newest
// 8192 samples, assigns each to a pitch class on the equal-tempered grid
// shifted by the current tuning, weighs it with the square root of its
// magnitude and adds the normalised frame into a leaky profile (time constant
// 25 s). The key step correlates that profile, rotated to each tonic, with the
// Krumhansl–Kessler major and minor profiles and ranks the 24 keys.
#pragma once

#include "engine/results.h"
#include "engine/tuning.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quelvo {

extern const std::array<double, 12> MAJOR_PROFILE;
extern const std::array<double, 12> MINOR_PROFILE;

// Correlation of two 12-value arrays; a constant array gives 0.
double pearson(std::span<const double, 12> a, std::span<const double, 12> b);

// Ranks the 24 keys for a profile. No result when the profile sums to < 1.0.
std::optional<KeyResult> estimateKey(const std::array<double, 12>& chroma);

// Adds one chroma frame from the magnitudes of an 8192-point spectrum: all
// 4096, or at least the lowest chromaBinsRead(sr, 4096).
// Returns false, and changes nothing, when the frame has no peak or its
// weights are not finite.
bool addChromaFrame(std::span<const float> mag, double sr, std::optional<double> tuningCents,
                    std::array<double, 12>& chroma, TuningFrameSums& tuningSums);

// How many of the lowest bins of a spectrum with `available` magnitudes
// addChromaFrame reads at this sample rate.
std::int64_t chromaBinsRead(double sr, std::int64_t available);

// Per-frame decay shared by the chroma and tuning integrators.
double chromaDecay(double sr);

}  // namespace quelvo
