// Which vector instructions the engine's hot loops use.
//
// Every level computes bit-identical results: the vector kernels perform the
// same single- and double-precision operations, in the same order per output
// value, as the plain loops; they only work on several independent values at
// once. The level is picked once per object at construction.
#pragma once

namespace quelvo {

enum class SimdLevel {
    Scalar,  // the plain loops, one value at a time
    Vec128,  // 16-byte vectors: SSE2 on any x86-64, NEON or generic elsewhere
    Vec256,  // 32-byte vectors: AVX2, x86-64 only, chosen at run time
};

// The fastest level this processor runs.
SimdLevel bestSimdLevel();

// Whether this processor can run `level`.
bool simdLevelSupported(SimdLevel level);

const char* simdLevelName(SimdLevel level);

}  // namespace quelvo
