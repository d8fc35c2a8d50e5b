// Results records the model's tests show: the worked example (F♯ minor at
// 124 BPM, 32 cents flat) and a record that brings nothing new.
#pragma once

#include "engine/results.h"

namespace quelvo::test {

inline KeyResult fSharpMinor() { return KeyResult{6, true, 9, false, 0.82}; }

inline ResultSnapshot workedExample() {
    ResultSnapshot s;
    s.key = fSharpMinor();
    s.bpm = BPMResult{124.0, true, 0.7};
    s.rms = 0.1f;
    s.silentSeconds = 0.0;
    s.tuningCents = -31.77;
    s.tuningConf = 0.6;
    s.chroma = {2.0, 1.0, 0.5, 0.2, 1.6, 0.4, 2.0, 0.3, 1.2, 1.4, 0.1, 0.8};
    return s;
}

// Sound, and no estimate.
inline ResultSnapshot quietNothing() {
    ResultSnapshot s;
    s.rms = 0.1f;
    return s;
}

}  // namespace quelvo::test
