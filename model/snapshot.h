// A copy of the analyzer's results, taken on the analysis queue and handed to
// the main thread, so that the display never reads the analyzer itself.
#pragma once

#include "engine/results.h"

#include <array>
#include <optional>

namespace quelvo {

class Analyzer;

struct ResultSnapshot {
    std::optional<KeyResult> key;
    std::optional<BPMResult> bpm;
    float rms = 0.0f;
    std::array<double, 12> chroma{};
    double silentSeconds = 0.0;
    std::optional<double> tuningCents;
    double tuningConf = 0.0;

    // Reads the seven results; call only where the analyzer lives.
    static ResultSnapshot of(const Analyzer& analyzer);
};

}  // namespace quelvo
