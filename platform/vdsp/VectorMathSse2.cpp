// The SSE2 build of the vector arctangent and reciprocal square root: four lanes, no fused steps.
#include <emmintrin.h>

#include "platform/vdsp/VectorMathVariants.h"

namespace {

struct V4 {
    __m128 v;
};

template <class V>
V Splat(float f);
template <>
inline V4 Splat<V4>(float f) { return {_mm_set1_ps(f)}; }
template <class V>
V LoadU(const float* p);
template <>
inline V4 LoadU<V4>(const float* p) { return {_mm_loadu_ps(p)}; }
inline void StoreU(float* p, V4 v) { _mm_storeu_ps(p, v.v); }
inline V4 Add(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline V4 Sub(V4 a, V4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline V4 Mul(V4 a, V4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline V4 Div(V4 a, V4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline V4 MulAdd(V4 a, V4 b, V4 c) { return {_mm_add_ps(_mm_mul_ps(a.v, b.v), c.v)}; }
inline V4 Min(V4 a, V4 b) { return {_mm_min_ps(a.v, b.v)}; }
inline V4 Max(V4 a, V4 b) { return {_mm_max_ps(a.v, b.v)}; }
inline V4 And(V4 a, V4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline V4 Or(V4 a, V4 b) { return {_mm_or_ps(a.v, b.v)}; }
inline V4 AndNot(V4 a, V4 b) { return {_mm_andnot_ps(a.v, b.v)}; }
inline V4 CmpGt(V4 a, V4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline V4 CmpLt(V4 a, V4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline V4 CmpEq(V4 a, V4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline V4 CmpUnord(V4 a, V4 b) { return {_mm_cmpunord_ps(a.v, b.v)}; }
inline V4 Select(V4 m, V4 a, V4 b) { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }
inline V4 SignMask(V4 a) { return {_mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(a.v), 31))}; }
inline V4 RsqrtEstimate(V4 a) { return {_mm_rsqrt_ps(a.v)}; }

}  // namespace

#include "platform/vdsp/VectorMathKernels.h"

namespace vdsp_sse2 {

__m128 Atan2(__m128 y, __m128 x) { return Atan2Lanes(V4{y}, V4{x}).v; }
__m128 Rsqrt(__m128 x) { return RsqrtLanes(V4{x}).v; }

void Atan2Array(float* z, const float* y, const float* x, int n) { Atan2Over<V4>(z, y, x, n); }
void RsqrtArray(float* z, const float* x, int n) { RsqrtOver<V4>(z, x, n); }

}  // namespace vdsp_sse2
