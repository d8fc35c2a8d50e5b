/*
 * Weighs each estimate against the shown key and a single timed challenger, which is dropped when
 * the shown key returns.
 */
#include "model/key_settler.h"

namespace quelvo {

namespace {

bool sameKey(const KeyResult& a, const KeyResult& b) { return a.tonic == b.tonic && a.minor == b.minor; }

}  // namespace

std::optional<KeyResult> KeySettler::update(double seconds, const std::optional<KeyResult>& estimate) {
    if (!estimate) {
        reset();
        return std::nullopt;
    }
    if (!shown_ || sameKey(*shown_, *estimate)) {
        shown_ = estimate;
        challenger_.reset();
        return shown_;
    }
    // A different challenger restarts the wait: with A shown, B from 0 s and C from 4 s, C shows
    // no earlier than 10 s.
    if (!challenger_ || !sameKey(*challenger_, *estimate)) {
        challenger_ = estimate;
        challengerSince_ = seconds;
    }
    if (seconds - challengerSince_ >= HOLD_SECONDS) {
        shown_ = estimate;
        challenger_.reset();
    }
    return shown_;
}

void KeySettler::reset() {
    shown_.reset();
    challenger_.reset();
}

}  // namespace quelvo
