// Four float lanes for the vector-math kernels (VectorMathKernels.h), in SSE2 operations; the AVX2 build
// compiles the same operations to their VEX forms. Each including file adds MulAdd, its one difference.
// Internal linkage throughout, so the two builds never share a definition.
#pragma once

#include <emmintrin.h>

namespace {

struct V4 {
    __m128 v;
};

template <class V>
V Splat(float f);
template <class V>
V LoadU(const float* p);

template <>
inline V4 Splat<V4>(float f) { return {_mm_set1_ps(f)}; }
template <>
inline V4 LoadU<V4>(const float* p) { return {_mm_loadu_ps(p)}; }
inline void StoreU(float* p, V4 v) { _mm_storeu_ps(p, v.v); }
inline V4 Add(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline V4 Sub(V4 a, V4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline V4 Mul(V4 a, V4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline V4 Div(V4 a, V4 b) { return {_mm_div_ps(a.v, b.v)}; }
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
inline V4 Xor(V4 a, V4 b) { return {_mm_xor_ps(a.v, b.v)}; }
template <int bits>
inline V4 ShiftBitsLeft(V4 a) { return {_mm_castsi128_ps(_mm_slli_epi32(_mm_castps_si128(a.v), bits))}; }

}  // namespace
