/*
 * Tests for AVX2 at run time and settles on the widest level that runs, which TempoEstimator's
 * constructor falls back to when the requested level is unsupported.
 */
#include "engine/simd.h"

namespace quelvo {

bool simdLevelSupported(SimdLevel level) {
    switch (level) {
    case SimdLevel::Scalar:
    case SimdLevel::Vec128: return true;
    case SimdLevel::Vec256:
#if defined(__x86_64__)
        __builtin_cpu_init();  // harmless if done; needed before static constructors ran
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    // Reached only by a value cast from outside the enumerators.
    return false;
}

SimdLevel bestSimdLevel() {
    // Detected on the first call only; Vec128 needs no test, being supported everywhere.
    static const SimdLevel best = simdLevelSupported(SimdLevel::Vec256) ? SimdLevel::Vec256 : SimdLevel::Vec128;
    return best;
}

const char* simdLevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Scalar: return "scalar";
    case SimdLevel::Vec128: return "vec128";
    case SimdLevel::Vec256: return "vec256";
    }
    return "unknown";
}

}  // namespace quelvo
