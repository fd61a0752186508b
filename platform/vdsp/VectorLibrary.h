// The vector library as the engine calls it: set-ups and the in-place packed real FFT, a four-float
// four-quadrant arctangent, a reciprocal-square-root estimate and sine and cosine over arrays, on FFTW3
// single precision and SSE2 (AVX2 with FMA where the CPU has it, chosen once when the library is loaded).
//
// Packed real FFT of n = 2^log2n real points y, for log2n 10 to 13. The sequence is held pairwise in a
// split complex pair of n/2 floats each: y[2j] in realp[j], y[2j+1] in imagp[j].
//   Forward: realp[0] = 2 Y[0] (DC), imagp[0] = 2 Y[n/2] (Nyquist), and for k = 1 .. n/2-1 the pair
//            (realp[k], imagp[k]) = 2 Y[k], where Y[k] = sum_m y[m] e^(-2 pi i k m / n).
//   Inverse: takes that layout and writes y'[m] = realp[0] + imagp[0] (-1)^m
//            + 2 sum_{k=1}^{n/2-1} Re((realp[k] + i imagp[k]) e^(+2 pi i k m / n)), back in the pairwise layout.
//            No 1/n factor: a forward and an inverse transform in a row scale by 2n.
//
// Set-ups are plans that every caller shares. VdspPrepareTransforms plans a length ahead, under a lock, off
// the real-time thread; after it, vDSP_create_fftsetup and vDSP_destroy_fftsetup of that length neither
// allocate, lock nor plan, and a transform only executes a ready plan on the caller's arrays. A length that
// was not prepared is planned on first creation (allocating and locking, like the platform's own call).
// Plans never measure, so the same input gives the same bits in every run and process.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

typedef unsigned long vDSP_Length;
typedef long vDSP_Stride;
typedef int FFTDirection;
typedef int FFTRadix;
enum : FFTDirection { kFFTDirection_Forward = 1, kFFTDirection_Inverse = -1 };
enum : FFTRadix { kFFTRadix2 = 0, kFFTRadix3 = 1, kFFTRadix5 = 2 };

struct DSPSplitComplex {
    float* realp;
    float* imagp;
};

typedef struct OpaqueFFTSetup* FFTSetup;
typedef __m128 vFloat;

// A set-up for transforms of up to 2^log2n points; null for a radix other than 2 or a log2n outside 10..13.
FFTSetup vDSP_create_fftsetup(vDSP_Length log2n, FFTRadix radix);
void vDSP_destroy_fftsetup(FFTSetup setup);

// In place, stride 1 only (any other stride, a null set-up or a log2n the set-up does not cover leaves the
// arrays untouched). Arrays of any alignment; 16-byte-aligned ones take the faster plans.
void vDSP_fft_zrip(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride stride, vDSP_Length log2n,
                   FFTDirection direction);

// Four-quadrant arctangent of y / x per lane, in -pi .. pi, with the signed zeros and infinities of atan2f;
// NaN in either input gives NaN. Error at most 2 units in the last place of the single-precision result
// against the exact value (measured over 10^7 random pairs of all magnitudes, tests/engine).
vFloat vatan2f(vFloat y, vFloat x);
// Reciprocal square root per lane: the CPU's estimate refined by one Newton step, relative error below
// 2^-21 (1/4096 is what callers may rely on), also for subnormal inputs. 0 gives +inf (-0 gives -inf),
// +inf gives 0, negative values and NaN give NaN.
vFloat vrsqrtef(vFloat x);

// The same over arrays of *n floats (any alignment; in place allowed): 8 lanes at a time where the CPU has
// AVX2 and FMA, 4 otherwise.
void vvatan2f(float* z, const float* y, const float* x, const int* n);
void vvrsqrtef(float* z, const float* x, const int* n);
// Sine of each x into z and cosine into y (z and y distinct; either may be x). Absolute error at most 2^-23
// for |x| <= 8192 (measured over 10^6 random angles, tests/engine); NaN and infinities give NaN. Past 8192
// the error grows with |x|, and past 2^22 the results are not meaningful.
void vvsincosf(float* z, float* y, const float* x, const int* n);

// ---------------------------------------------------------------------------------------------------------
// Ours, beyond the platform's names.

// Plans the transforms of one length (log2n 10 to 13; others are ignored) with FFTW's estimate, a few
// milliseconds. Thread-safe and idempotent: a length planned once keeps its plans for the life of the
// process.
void VdspPrepareTransforms(unsigned log2n);

// Floats of scratch the two half-length forms below need, for a set-up's log2n: n + 8 (n/2 + 2 for the
// half-length spectrum, and room for a copy of arrays that are not 16-byte aligned).
constexpr size_t VdspScratchFloats(vDSP_Length log2n) { return (size_t(1) << log2n) + 8; }

// The forward transform of a sequence whose odd samples are all zero (imagp all 0 on entry), through one
// real transform of half the length: the same values as vDSP_fft_zrip, at about half its cost.
// The scratch is VdspScratchFloats(log2n) floats.
void VdspFftZripForwardEven(FFTSetup setup, const DSPSplitComplex* c, vDSP_Length log2n, float* scratch);
// The inverse transform of a spectrum whose upper half (entries n/4 .. n/2-1 of both arrays) is zero,
// through one real transform of half the length: realp receives the even output samples exactly as
// vDSP_fft_zrip gives them; the odd samples are not computed and imagp is left unspecified.
void VdspFftZripInverseEven(FFTSetup setup, const DSPSplitComplex* c, vDSP_Length log2n, float* scratch);

// Both forms above for two sequences at once, through one complex transform of half the length each way
// (the left sequence as its real part, the right as its imaginary part): the same values as the single forms
// to rounding, at less than the cost of two. A channel whose sequence (or spectrum) is all zero takes the
// single form instead, so that silence stays exactly silent. The scratch is VdspPairScratchFloats(log2n)
// floats; the two pairs of arrays may not overlap. Arrays that are not all 16-byte aligned take the single
// forms.
constexpr size_t VdspPairScratchFloats(vDSP_Length log2n) { return VdspScratchFloats(log2n); }
void VdspFftZripForwardEvenPair(FFTSetup setup, const DSPSplitComplex* left, const DSPSplitComplex* right,
                                vDSP_Length log2n, float* scratch);
void VdspFftZripInverseEvenPair(FFTSetup setup, const DSPSplitComplex* left, const DSPSplitComplex* right,
                                vDSP_Length log2n, float* scratch);
// The forward pair for callers that read no more than entries 0 .. n/4 and imagp[0]: those the same as
// VdspFftZripForwardEvenPair's, entries n/4+1 .. n/2-1 (their mirror) left unspecified.
void VdspFftZripForwardEvenPairLower(FFTSetup setup, const DSPSplitComplex* left, const DSPSplitComplex* right,
                                     vDSP_Length log2n, float* scratch);

// The vector-math variants chosen at load: "avx2+fma" or "sse2".
const char* VdspSimdVariant();
