// Chord progressions with a known key for the synthetic music: one chord per
// bar, MIDI note numbers, bass first.
#pragma once

#include <vector>

namespace quelvo {

using Progression = std::vector<std::vector<int>>;

extern const Progression D_MAJOR;
extern const Progression A_MINOR;
extern const Progression FS_MINOR;
extern const Progression C_MAJOR;
// F♯ minor in two chords (i, iv), for tests that want a short cycle.
extern const Progression TWO_CHORD;

}  // namespace quelvo
