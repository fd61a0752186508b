// Kordel HQ's frame functions whose loops run over the bins are built twice, for the baseline CPU and for
// AVX2, and the loader picks one once (the compiler's function clones, an indirect function on Linux), so
// that the loops the compiler vectorises take eight bins at a time where the CPU allows. AVX2 alone brings no
// fused multiply-add and nothing is reassociated: both builds give the same results lane by lane, every
// output bit alike on every CPU.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORDEL_HQ_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KORDEL_HQ_VECTOR_CLONES
#endif
