// The CPU-specific builds of the vector arctangent, reciprocal square root and sine and cosine, between the files that
// compile them and the dispatch in VectorMath.cpp.
#pragma once

#include <xmmintrin.h>

namespace vdsp_sse2 {
__m128 Atan2(__m128 y, __m128 x);
__m128 Rsqrt(__m128 x);
void Atan2Array(float* z, const float* y, const float* x, int n);
void RsqrtArray(float* z, const float* x, int n);
void SinCosArray(float* s, float* c, const float* x, int n);
}  // namespace vdsp_sse2

namespace vdsp_avx2 {
__m128 Atan2(__m128 y, __m128 x);
__m128 Rsqrt(__m128 x);
void Atan2Array(float* z, const float* y, const float* x, int n);
void RsqrtArray(float* z, const float* x, int n);
void SinCosArray(float* s, float* c, const float* x, int n);
}  // namespace vdsp_avx2
