// The render build for CPUs with fused multiply-add (compiled with -mfma; chosen at load only where the CPU
// has it).
#define KORDEL_RENDER_VARIANT 1
#define KORDEL_RENDER_FMA 1
#include "engine/CKordelRender.inl"
