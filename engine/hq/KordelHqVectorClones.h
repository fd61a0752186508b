// Kordel HQ's frame functions whose loops run over the bins are built twice, for the baseline CPU and for
// AVX2, and the loader picks one once (the compiler's function clones, an indirect function on Linux), so
// that the loops the compiler vectorises take eight bins at a time where the CPU allows. AVX2 alone brings no
// fused multiply-add and nothing is reassociated: both builds give the same results lane by lane, every
// output bit alike on every CPU.
//
// The clones are GCC's: Clang 14 emits a clone's indirect function only where the function is defined, so
// callers in other files find no symbol to link to (the fuzz targets are built with Clang). Under the thread
// sanitizer they are left out: the loader runs a clone's resolver while it relocates the program, before the
// sanitizer's runtime is up, and the resolver's instrumented code then faults.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define KORDEL_HQ_THREAD_SANITIZER 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(KORDEL_HQ_THREAD_SANITIZER)
#define KORDEL_HQ_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KORDEL_HQ_VECTOR_CLONES
#endif
