// Plain result records of the analysis engine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quelvo {

// Key estimate: best key and second-best key (which may share the tonic, as
// C major and C minor do). Pitch classes are 0..11 with C = 0.
struct KeyResult {
    std::int64_t tonic = 0;
    bool minor = false;
    std::int64_t altTonic = 0;
    bool altMinor = false;
    double conf = 0.0;  // 0..1, from the correlations of the two best keys

    bool operator==(const KeyResult&) const = default;
};

// Tempo estimate. `value` is a whole number of BPM, or has one decimal once
// enough consistent readings justify it.
struct BPMResult {
    double value = 0.0;
    bool stable = false;  // the winner clearly leads the vote and >= 6 readings
    double conf = 0.0;    // 0..1

    bool operator==(const BPMResult&) const = default;
};

// Everything an Analyzer publishes, copied at one moment, so that another
// thread can show it while the analyzer goes on. `generation` counts the
// analyzer's resets: a copy with an older generation predates a reset.
struct ResultSnapshot {
    std::optional<KeyResult> key;
    std::optional<BPMResult> bpm;
    float rms = 0.0f;
    std::array<double, 12> chroma{};
    double silentSeconds = 0.0;
    std::optional<double> tuningCents;
    double tuningConf = 0.0;
    std::int64_t generation = 0;
    // How tonal the sound is, 0..1, when the precise key is reported (see
    // engine/tonality.h); with it, no key means the sound has none.
    std::optional<double> tonality;
};

}  // namespace quelvo
