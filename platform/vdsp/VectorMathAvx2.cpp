// The AVX2 + FMA build of the vector arctangent, reciprocal square root and sine and cosine: four lanes for
// the single-vector calls, eight for the arrays, fused multiply-adds in the polynomials. Compiled with -mavx2
// -mfma and only called when the CPU has both.
#include <immintrin.h>

#include "platform/vdsp/VectorMathLanes4.h"
#include "platform/vdsp/VectorMathVariants.h"

namespace {

// A type of its own, so overloads pick the 256-bit operations and the kernels derive a width of 8
// from sizeof(V).
struct V8 {
    __m256 v;
};

// Rounds once, after the addition, so low bits can differ from the SSE2 build's multiply then add.
inline V4 MulAdd(V4 a, V4 b, V4 c) { return {_mm_fmadd_ps(a.v, b.v, c.v)}; }

template <>
inline V8 Splat<V8>(float f) { return {_mm256_set1_ps(f)}; }
template <>
inline V8 LoadU<V8>(const float* p) { return {_mm256_loadu_ps(p)}; }
inline void StoreU(float* p, V8 v) { _mm256_storeu_ps(p, v.v); }
inline V8 Add(V8 a, V8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline V8 Sub(V8 a, V8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline V8 Mul(V8 a, V8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline V8 Div(V8 a, V8 b) { return {_mm256_div_ps(a.v, b.v)}; }
inline V8 MulAdd(V8 a, V8 b, V8 c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
inline V8 Min(V8 a, V8 b) { return {_mm256_min_ps(a.v, b.v)}; }
inline V8 Max(V8 a, V8 b) { return {_mm256_max_ps(a.v, b.v)}; }
inline V8 And(V8 a, V8 b) { return {_mm256_and_ps(a.v, b.v)}; }
inline V8 Or(V8 a, V8 b) { return {_mm256_or_ps(a.v, b.v)}; }
// The first operand is the one inverted: AndNot(signBit, x) clears the sign and gives |x|.
inline V8 AndNot(V8 a, V8 b) { return {_mm256_andnot_ps(a.v, b.v)}; }
// Ordered and quiet: a NaN lane compares false here and in CmpLt and CmpEq, while CmpUnord is true
// for it.
inline V8 CmpGt(V8 a, V8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
inline V8 CmpLt(V8 a, V8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
inline V8 CmpEq(V8 a, V8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
inline V8 CmpUnord(V8 a, V8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_UNORD_Q)}; }
// blendv takes its second source where the mask's top bit is set, hence b before a; the lower mask
// bits are ignored.
inline V8 Select(V8 m, V8 a, V8 b) { return {_mm256_blendv_ps(b.v, a.v, m.v)}; }
// The arithmetic shift copies the sign bit over the whole lane, so -0.0f counts as negative, which
// a comparison with zero would miss.
inline V8 SignMask(V8 a) { return {_mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(a.v), 31))}; }
inline V8 RsqrtEstimate(V8 a) { return {_mm256_rsqrt_ps(a.v)}; }
inline V8 Xor(V8 a, V8 b) { return {_mm256_xor_ps(a.v, b.v)}; }
// Brings a low bit up to the sign position: for q = 2 the sum ends in binary 10, so a shift by 31
// leaves the sign clear (even) and by 30 sets it.
template <int bits>
inline V8 ShiftBitsLeft(V8 a) { return {_mm256_castsi256_ps(_mm256_slli_epi32(_mm256_castps_si256(a.v), bits))}; }

}  // namespace

#include "platform/vdsp/VectorMathKernels.h"

namespace vdsp_avx2 {

__m128 Atan2(__m128 y, __m128 x) { return Atan2Lanes(V4{y}, V4{x}).v; }
__m128 Rsqrt(__m128 x) { return RsqrtLanes(V4{x}).v; }

// With n = 11, one vector covers 8 elements and the padded copy the other 3.
void Atan2Array(float* z, const float* y, const float* x, int n) { Atan2Over<V8>(z, y, x, n); }
void RsqrtArray(float* z, const float* x, int n) { RsqrtOver<V8>(z, x, n); }
void SinCosArray(float* s, float* c, const float* x, int n) { SinCosOver<V8>(s, c, x, n); }

}  // namespace vdsp_avx2
