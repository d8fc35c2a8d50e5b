// 16-byte kernels: SSE2 is part of every x86-64; other targets map the
// vector extensions onto their own vector unit or plain code.
#define QUELVO_VEC_BYTES 16
#define QUELVO_KERNEL_NS vec128
#include "engine/kernels.inc"
