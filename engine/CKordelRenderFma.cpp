// The render build for CPUs with AVX2 and fused multiply-add (compiled with -mavx2 -mfma; chosen at load only
// where the CPU has both, the same test that picks the vector library's AVX2 build).
#define KORDEL_RENDER_VARIANT 1
#define KORDEL_RENDER_FMA 1
#include "engine/CKordelRender.inl"
