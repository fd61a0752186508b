// The render build for any x86-64 CPU: SSE2, fused steps formed in double precision.
#define KORDEL_RENDER_VARIANT 0
#define KORDEL_RENDER_FMA 0
#include "engine/CKordelRender.inl"
