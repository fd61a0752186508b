// Chooses, once when the library is loaded, which build of the vector arctangent, reciprocal square root and
// sine and cosine runs on this CPU.
#include "platform/vdsp/VectorLibrary.h"
#include "platform/vdsp/VectorMathVariants.h"

namespace {

// One build's entry points, filled as a set so that calls never mix builds; sinCosArray writes
// sines to its first array, cosines to its second.
struct VectorMathTable {
    __m128 (*atan2)(__m128, __m128);
    __m128 (*rsqrt)(__m128);
    void (*atan2Array)(float*, const float*, const float*, int);
    void (*rsqrtArray)(float*, const float*, int);
    void (*sinCosArray)(float*, float*, const float*, int);
    const char* name;
};

VectorMathTable Choose()
{
    // Choose runs during static initialization, possibly before the runtime has filled in the CPU
    // data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return {vdsp_avx2::Atan2,      vdsp_avx2::Rsqrt,       vdsp_avx2::Atan2Array,
                vdsp_avx2::RsqrtArray, vdsp_avx2::SinCosArray, "avx2+fma"};
    return {vdsp_sse2::Atan2,      vdsp_sse2::Rsqrt,       vdsp_sse2::Atan2Array,
            vdsp_sse2::RsqrtArray, vdsp_sse2::SinCosArray, "sse2"};
}

// Set by a dynamic initializer: until that has run the pointers are null, so static initializers
// in other source files must not call these functions.
const VectorMathTable gTable = Choose();

}  // namespace

vFloat vatan2f(vFloat y, vFloat x) { return gTable.atan2(y, x); }
vFloat vrsqrtef(vFloat x) { return gTable.rsqrt(x); }

void vvatan2f(float* z, const float* y, const float* x, const int* n)
{
    // A null count, zero or a negative one leaves z untouched.
    if (n && *n > 0) gTable.atan2Array(z, y, x, *n);
}

void vvrsqrtef(float* z, const float* x, const int* n)
{
    if (n && *n > 0) gTable.rsqrtArray(z, x, *n);
}

void vvsincosf(float* z, float* y, const float* x, const int* n)
{
    if (n && *n > 0) gTable.sinCosArray(z, y, x, *n);
}

const char* VdspSimdVariant() { return gTable.name; }
