#include "capture/resting.h"

#include <algorithm>

namespace quelvo {

Resting::Step Resting::answered(bool playing, std::uint64_t now) {
    // Music that stops counts from the first answer without it: the last
    // answer with it may be long ago, as the server announces only changes.
    if (playing || playing_) lastPlaying_ = now;
    playing_ = playing;
    if (playing) {
        if (!resting_) return Step::Stay;
        resting_ = false;
        return Step::Wake;
    }
    if (resting_ || now < lastPlaying_ + REST_AFTER_US) return Step::Stay;
    resting_ = true;
    silentSince_ = now;
    return Step::Rest;
}

std::uint64_t Resting::takeSilence(std::uint64_t now) {
    const std::uint64_t gap = std::min(now > silentSince_ ? now - silentSince_ : 0, LONGEST_SILENCE_US);
    silentSince_ = std::max(silentSince_, now);
    return gap;
}

}  // namespace quelvo
