// The SSE2 build of the vector arctangent, reciprocal square root and sine and cosine: four lanes, no fused steps.
#include <emmintrin.h>

#include "platform/vdsp/VectorMathLanes4.h"
#include "platform/vdsp/VectorMathVariants.h"

namespace {

inline V4 MulAdd(V4 a, V4 b, V4 c) { return {_mm_add_ps(_mm_mul_ps(a.v, b.v), c.v)}; }

}  // namespace

#include "platform/vdsp/VectorMathKernels.h"

namespace vdsp_sse2 {

__m128 Atan2(__m128 y, __m128 x) { return Atan2Lanes(V4{y}, V4{x}).v; }
__m128 Rsqrt(__m128 x) { return RsqrtLanes(V4{x}).v; }

void Atan2Array(float* z, const float* y, const float* x, int n) { Atan2Over<V4>(z, y, x, n); }
void RsqrtArray(float* z, const float* x, int n) { RsqrtOver<V4>(z, x, n); }
void SinCosArray(float* s, float* c, const float* x, int n) { SinCosOver<V4>(s, c, x, n); }

}  // namespace vdsp_sse2
