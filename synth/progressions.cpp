/*
 * Chord tables for the synthesizer; each four-chord progression ends on its opening chord, so
 * repeating it holds that chord for two bars, and TWO_CHORD is FS_MINOR's first half.
 */
#include "synth/progressions.h"

namespace quelvo {

const Progression D_MAJOR = {{50, 62, 66, 69}, {43, 62, 67, 71}, {45, 61, 64, 69}, {50, 62, 66, 69}};
const Progression A_MINOR = {{45, 60, 64, 69}, {50, 62, 65, 69}, {40, 59, 64, 68}, {45, 60, 64, 69}};
const Progression FS_MINOR = {{42, 61, 66, 69}, {47, 59, 62, 66}, {49, 61, 65, 68}, {42, 61, 66, 69}};
const Progression C_MAJOR = {{48, 60, 64, 67}, {53, 60, 65, 69}, {43, 59, 62, 67}, {48, 60, 64, 67}};
const Progression TWO_CHORD = {{42, 61, 66, 69}, {47, 59, 62, 66}};

}  // namespace quelvo
