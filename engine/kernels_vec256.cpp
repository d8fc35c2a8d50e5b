// 32-byte kernels for x86-64 processors with AVX2, selected at run time
// (see simd.cpp). Only this file is compiled for AVX2; FMA stays off.
#if defined(__x86_64__)
#pragma GCC target("avx2")
#define QUELVO_VEC_BYTES 32
#define QUELVO_KERNEL_NS vec256
#include "engine/kernels.inc"
#endif
