// Keeps the shown key from flickering between neighbours while a piece's
// evidence is still thin: the first key shows at once, and another key
// replaces it only after leading for HOLD_SECONDS without a break. Used for
// the precise key; the standard key is shown as estimated.
//
// Pure: fed each estimate with the time it was read, so it serves the live
// display and the benchmark that counts flips alike.
#pragma once

#include "engine/results.h"

#include <optional>

namespace quelvo {

class KeySettler {
public:
    // On the key data set's pieces (bench/key-flips.sh) 6 s leaves no piece
    // with more than one flip in its first 20 s, where the estimate flips
    // about three times a piece; 4 s left eight pieces with two or more.
    static constexpr double HOLD_SECONDS = 6.0;

    // The key to show at `seconds` (any clock that only moves forward) when
    // the estimator reports `estimate`. No estimate (nothing heard yet, or a
    // restart) forgets the shown key, so that the next one shows at once.
    std::optional<KeyResult> update(double seconds, const std::optional<KeyResult>& estimate);
    void reset();

private:
    std::optional<KeyResult> shown_;
    std::optional<KeyResult> challenger_;
    double challengerSince_ = 0.0;
};

}  // namespace quelvo
