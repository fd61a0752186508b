// The packed real FFT of the vector library on FFTW3 single precision: a shared cache of plans per length,
// the general in-place transform (half-length real transforms of the even and the odd samples, each in
// place in its own array, combined into the packed spectrum), and the two half-length forms for a
// zero-interleaved sequence and a half-band spectrum, which run FFTW's faster real-to-complex plans
// through the caller's scratch.
#include <fftw3.h>
#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/vdsp/FftPlanning.h"
#include "platform/vdsp/VectorLibrary.h"

namespace {

struct PlanPair {
    fftwf_plan aligned = nullptr;
    fftwf_plan unaligned = nullptr;
};

// FFTW's alignment: a plan made on aligned arrays runs only on arrays aligned as much.
constexpr uintptr_t kAlignment = 16;

}  // namespace

// One per length, shared by every caller. The planning thread fills every field and then sets `ready` with
// release order; a caller that sees `ready` with acquire order may use the fields without a lock.
struct OpaqueFFTSetup {
    unsigned log2n = 0;
    std::atomic<bool> ready{false};
    PlanPair halfForward;  // n/2-point real DFT in place, half-complex order
    PlanPair halfInverse;  // its inverse
    // The forms below are planned for aligned arrays only; arrays that are not aligned go through the scratch.
    fftwf_plan realForward = nullptr;  // n/2-point real DFT into interleaved scratch
    fftwf_plan realInverse = nullptr;  // n/2-point inverse real DFT from interleaved scratch
    fftwf_plan pair = nullptr;  // n/2-point complex DFT between split arrays: two real sequences at once (and,
                                // with the parts swapped, its inverse)
    float* twiddleCos = nullptr;  // cos(2 pi k / n), k = 0 .. n/4
    float* twiddleSin = nullptr;  // sin(2 pi k / n)
};

namespace {

OpaqueFFTSetup gSetups[kVdspMaxLog2n - kVdspMinLog2n + 1];
std::mutex gPlanLock;
bool gPlannerThreadSafe = false;

OpaqueFFTSetup* SetupFor(vDSP_Length log2n)
{
    if (log2n < kVdspMinLog2n || log2n > kVdspMaxLog2n) return nullptr;
    return &gSetups[log2n - kVdspMinLog2n];
}

bool IsAligned(const void* p) { return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0; }

float* AlignUp(float* p)
{
    return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(p) + kAlignment - 1) & ~(kAlignment - 1));
}

// Plans one length; the caller holds gPlanLock. Every plan is FFTW's estimate: it measures nothing, and so
// picks the same algorithms in every run and process, where measured plans pick by timings and give other
// bits from run to run.
void PlanLength(OpaqueFFTSetup& s, unsigned log2n)
{
    if (s.ready.load(std::memory_order_acquire)) return;
    if (!gPlannerThreadSafe) {
        // Other code in the process (a host, another plug-in) may plan with FFTW at the same time.
        fftwf_make_planner_thread_safe();
        gPlannerThreadSafe = true;
    }
    VdspLengthPlans plans;
    if (!VdspMakeLengthPlans(log2n, 0, plans)) return;
    s.log2n = log2n;
    s.halfForward = {plans.halfForward, plans.halfForwardUnaligned};
    s.halfInverse = {plans.halfInverse, plans.halfInverseUnaligned};
    s.realForward = plans.realForward;
    s.realInverse = plans.realInverse;
    s.pair = plans.pair;

    const int half = 1 << (log2n - 1);
    const int quarter = half / 2;
    s.twiddleCos = fftwf_alloc_real(size_t(quarter) + 1);
    s.twiddleSin = fftwf_alloc_real(size_t(quarter) + 1);
    if (!s.twiddleCos || !s.twiddleSin) return;
    const double step = 2.0 * M_PI / double(2 * half);
    for (int k = 0; k <= quarter; ++k) {
        s.twiddleCos[k] = float(std::cos(step * k));
        s.twiddleSin[k] = float(std::sin(step * k));
    }
    s.ready.store(true, std::memory_order_release);
}

const OpaqueFFTSetup* ReadySetup(FFTSetup setup, vDSP_Length log2n)
{
    if (!setup || log2n > setup->log2n) return nullptr;
    const OpaqueFFTSetup* s = SetupFor(log2n);
    if (!s || !s->ready.load(std::memory_order_acquire)) return nullptr;
    return s;
}

fftwf_plan PlanFor(const PlanPair& pair, const float* p) { return IsAligned(p) ? pair.aligned : pair.unaligned; }

// With A and B the half-length spectra of the even and the odd samples (in half-complex order: the real
// part of bin k at k, its imaginary part at N-k) and W = e^(-2 pi i / n), Z[k] = 2 (A[k] + W^k B[k]) and
// Z[N-k] = 2 conj(A[k] - W^k B[k]): both come from the same four values, so the pairs are done in place.
void ForwardGeneral(const OpaqueFFTSetup& s, float* re, float* im)
{
    const int half = 1 << (s.log2n - 1), quarter = half / 2;
    fftwf_execute_r2r(PlanFor(s.halfForward, re), re, re);
    fftwf_execute_r2r(PlanFor(s.halfForward, im), im, im);
    const float a0 = re[0], b0 = im[0];
    re[0] = 2.0f * (a0 + b0);
    im[0] = 2.0f * (a0 - b0);
    for (int k = 1; k < quarter; ++k) {
        const int m = half - k;
        const float ar = re[k], ai = re[m], br = im[k], bi = im[m];
        const float c = s.twiddleCos[k], sn = s.twiddleSin[k];
        const float cr = c * br + sn * bi, ci = c * bi - sn * br;
        re[k] = 2.0f * (ar + cr);
        im[k] = 2.0f * (ai + ci);
        re[m] = 2.0f * (ar - cr);
        im[m] = -2.0f * (ai - ci);
    }
    const float aq = re[quarter], bq = im[quarter];
    re[quarter] = 2.0f * aq;
    im[quarter] = -2.0f * bq;
}

// The inverse: the even samples are the inverse half-length transform of Z[k] + conj Z[N-k], the odd ones
// that of (Z[k] - conj Z[N-k]) conj(W^k).
void InverseGeneral(const OpaqueFFTSetup& s, float* re, float* im)
{
    const int half = 1 << (s.log2n - 1), quarter = half / 2;
    const float z0 = re[0], zn = im[0];
    re[0] = z0 + zn;
    im[0] = z0 - zn;
    for (int k = 1; k < quarter; ++k) {
        const int m = half - k;
        const float zr = re[k], zi = im[k], yr = re[m], yi = im[m];
        const float er = zr + yr, ei = zi - yi;
        const float dr = zr - yr, di = zi + yi;
        const float c = s.twiddleCos[k], sn = s.twiddleSin[k];
        re[k] = er;
        re[m] = ei;
        im[k] = c * dr - sn * di;
        im[m] = c * di + sn * dr;
    }
    const float zq = re[quarter], wq = im[quarter];
    re[quarter] = 2.0f * zq;
    im[quarter] = -2.0f * wq;
    fftwf_execute_r2r(PlanFor(s.halfInverse, re), re, re);
    fftwf_execute_r2r(PlanFor(s.halfInverse, im), im, im);
}

// The packed spectrum of a zero-interleaved sequence from its lower half (entries 0 .. n/4, as 2 X[k]): the
// Nyquist slot holds 2 X[0] again, and the upper half mirrors the lower one, Z[n/2 - j] = conj Z[j].
void FinishEvenSpectrum(float* __restrict re, float* __restrict im, int half)
{
    const int quarter = half / 2;
    im[0] = re[0];
    const __m128 signBit = _mm_set1_ps(-0.0f);
    int j = 1;
    for (; j + 4 <= quarter; j += 4) {
        const __m128 r = _mm_shuffle_ps(_mm_loadu_ps(re + j), _mm_loadu_ps(re + j), _MM_SHUFFLE(0, 1, 2, 3));
        const __m128 i = _mm_shuffle_ps(_mm_loadu_ps(im + j), _mm_loadu_ps(im + j), _MM_SHUFFLE(0, 1, 2, 3));
        _mm_storeu_ps(re + half - j - 3, r);
        _mm_storeu_ps(im + half - j - 3, _mm_xor_ps(i, signBit));
    }
    for (; j < quarter; ++j) {
        re[half - j] = re[j];
        im[half - j] = -im[j];
    }
}

}  // namespace

void VdspPrepareTransforms(unsigned log2n)
{
    OpaqueFFTSetup* s = SetupFor(log2n);
    if (!s) return;
    std::lock_guard<std::mutex> lock(gPlanLock);
    PlanLength(*s, log2n);
}

FFTSetup vDSP_create_fftsetup(vDSP_Length log2n, FFTRadix radix)
{
    OpaqueFFTSetup* s = radix == kFFTRadix2 ? SetupFor(log2n) : nullptr;
    if (!s) return nullptr;
    if (!s->ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(gPlanLock);
        PlanLength(*s, unsigned(log2n));
    }
    return s->ready.load(std::memory_order_acquire) ? s : nullptr;
}

void vDSP_destroy_fftsetup(FFTSetup) {}

void vDSP_fft_zrip(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride stride, vDSP_Length log2n,
                   FFTDirection direction)
{
    const OpaqueFFTSetup* s = ReadySetup(setup, log2n);
    if (!s || !c || !c->realp || !c->imagp || stride != 1) return;
    if (direction == kFFTDirection_Forward)
        ForwardGeneral(*s, c->realp, c->imagp);
    else if (direction == kFFTDirection_Inverse)
        InverseGeneral(*s, c->realp, c->imagp);
}

void VdspFftZripForwardEven(FFTSetup setup, const DSPSplitComplex* c, vDSP_Length log2n, float* scratch)
{
    const OpaqueFFTSetup* s = ReadySetup(setup, log2n);
    if (!s || !c || !scratch) return;
    float* __restrict re = c->realp;
    float* __restrict im = c->imagp;
    const int half = 1 << (log2n - 1), quarter = half / 2;
    float* __restrict x = AlignUp(scratch);
    if (IsAligned(re)) {
        fftwf_execute_dft_r2c(s->realForward, re, reinterpret_cast<fftwf_complex*>(x));
    } else {
        float* in = AlignUp(x + half + 2);
        std::memcpy(in, re, sizeof(float) * size_t(half));
        fftwf_execute_dft_r2c(s->realForward, in, reinterpret_cast<fftwf_complex*>(x));
    }
    // A zero after every sample makes the n-point spectrum the n/2-point one, repeated: Z[k] = 2 X[k mod n/2].
    const __m128 two = _mm_set1_ps(2.0f);
    for (int k = 0; k < quarter; k += 4) {
        const __m128 a = _mm_loadu_ps(x + 2 * k), b = _mm_loadu_ps(x + 2 * k + 4);
        _mm_storeu_ps(re + k, _mm_mul_ps(two, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
        _mm_storeu_ps(im + k, _mm_mul_ps(two, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    re[quarter] = 2.0f * x[2 * quarter];
    im[quarter] = 2.0f * x[2 * quarter + 1];
    FinishEvenSpectrum(re, im, half);
}

void VdspFftZripInverseEven(FFTSetup setup, const DSPSplitComplex* c, vDSP_Length log2n, float* scratch)
{
    const OpaqueFFTSetup* s = ReadySetup(setup, log2n);
    if (!s || !c || !scratch) return;
    float* re = c->realp;
    const float* im = c->imagp;
    const int half = 1 << (log2n - 1), quarter = half / 2;
    float* __restrict x = AlignUp(scratch);
    for (int k = 0; k < quarter; k += 4) {
        const __m128 a = _mm_loadu_ps(re + k), b = _mm_loadu_ps(im + k);
        _mm_storeu_ps(x + 2 * k, _mm_unpacklo_ps(a, b));
        _mm_storeu_ps(x + 2 * k + 4, _mm_unpackhi_ps(a, b));
    }
    x[0] = re[0] + im[0];
    x[1] = 0.0f;
    x[2 * quarter] = 2.0f * re[quarter];
    x[2 * quarter + 1] = 0.0f;
    if (IsAligned(re)) {
        fftwf_execute_dft_c2r(s->realInverse, reinterpret_cast<fftwf_complex*>(x), re);
    } else {
        float* out = AlignUp(x + half + 2);
        fftwf_execute_dft_c2r(s->realInverse, reinterpret_cast<fftwf_complex*>(x), out);
        std::memcpy(re, out, sizeof(float) * size_t(half));
    }
}

namespace {

// Stops at the first group of sixteen that holds a non-zero value: a sounding frame is told at once.
bool AllZero(const float* x, int n)
{
    const __m128 zero = _mm_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128 any = _mm_or_ps(_mm_or_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(x + i + 4)),
                                     _mm_or_ps(_mm_loadu_ps(x + i + 8), _mm_loadu_ps(x + i + 12)));
        if (_mm_movemask_ps(_mm_cmpneq_ps(any, zero)) != 0) return false;
    }
    for (; i < n; ++i)
        if (x[i] != 0.0f) return false;
    return true;
}

__m128 Reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

bool AllAligned(const DSPSplitComplex* left, const DSPSplitComplex* right, const float* scratch)
{
    return IsAligned(left->realp) && IsAligned(left->imagp) && IsAligned(right->realp) && IsAligned(right->imagp) &&
           IsAligned(scratch);
}

}  // namespace

// With z = l + i r the complex transform of two real sequences, Z[k] = L[k] + i R[k], so that
// 2 L[k] = Z[k] + conj Z[N-k] and 2 R[k] = -i (Z[k] - conj Z[N-k]): one complex transform for both. A
// silent channel takes no part, so that it stays exactly silent and its partner exactly as alone; arrays
// that are not all aligned take the single form too.
namespace {

// The pair's forward form; without `mirror`, entries n/4+1 .. n/2-1 (the lower ones' mirror) are not written.
void ForwardEvenPair(FFTSetup setup, const DSPSplitComplex* left, const DSPSplitComplex* right, vDSP_Length log2n,
                     float* scratch, bool mirror)
{
    const OpaqueFFTSetup* s = ReadySetup(setup, log2n);
    if (!s || !left || !right || !scratch) return;
    float* __restrict lr = left->realp;
    float* __restrict li = left->imagp;
    float* __restrict rr = right->realp;
    float* __restrict ri = right->imagp;
    const int half = 1 << (log2n - 1), quarter = half / 2;
    const bool leftSilent = AllZero(lr, half), rightSilent = AllZero(rr, half);
    if (leftSilent || rightSilent || !AllAligned(left, right, scratch)) {
        if (!leftSilent) VdspFftZripForwardEven(setup, left, log2n, scratch);
        if (!rightSilent) VdspFftZripForwardEven(setup, right, log2n, scratch);
        if (leftSilent) std::memset(li, 0, sizeof(float) * size_t(half));
        if (rightSilent) std::memset(ri, 0, sizeof(float) * size_t(half));
        return;
    }
    float* __restrict zr = scratch;
    float* __restrict zi = scratch + half;
    fftwf_execute_split_dft(s->pair, lr, rr, zr, zi);
    // Four bins at a time against their mirrors read backwards: the same sums, lane by lane.
    const auto split = [&](int k, int m) {
        const float a = zr[k], b = zi[k], c = zr[m], d = zi[m];
        lr[k] = a + c;
        li[k] = b - d;
        rr[k] = b + d;
        ri[k] = c - a;
    };
    split(0, 0);
    int k = 1;
    for (; k + 4 <= quarter + 1; k += 4) {
        const __m128 a = _mm_loadu_ps(zr + k), b = _mm_loadu_ps(zi + k);
        const __m128 c = Reversed(_mm_loadu_ps(zr + half - k - 3)), d = Reversed(_mm_loadu_ps(zi + half - k - 3));
        _mm_storeu_ps(lr + k, _mm_add_ps(a, c));
        _mm_storeu_ps(li + k, _mm_sub_ps(b, d));
        _mm_storeu_ps(rr + k, _mm_add_ps(b, d));
        _mm_storeu_ps(ri + k, _mm_sub_ps(c, a));
    }
    for (; k <= quarter; ++k) split(k, half - k);
    if (mirror) {
        FinishEvenSpectrum(lr, li, half);
        FinishEvenSpectrum(rr, ri, half);
    } else {
        li[0] = lr[0];
        ri[0] = rr[0];
    }
}

}  // namespace

void VdspFftZripForwardEvenPair(FFTSetup setup, const DSPSplitComplex* left, const DSPSplitComplex* right,
                                vDSP_Length log2n, float* scratch)
{
    ForwardEvenPair(setup, left, right, log2n, scratch, true);
}

void VdspFftZripForwardEvenPairLower(FFTSetup setup, const DSPSplitComplex* left, const DSPSplitComplex* right,
                                     vDSP_Length log2n, float* scratch)
{
    ForwardEvenPair(setup, left, right, log2n, scratch, false);
}

// The inverse: W[k] = L[k] + i R[k] over the whole circle (each spectrum extended by its conjugate
// symmetry), one complex inverse transform (the forward one with real and imaginary parts swapped), the
// left samples in its real part and the right in its imaginary part.
void VdspFftZripInverseEvenPair(FFTSetup setup, const DSPSplitComplex* left, const DSPSplitComplex* right,
                                vDSP_Length log2n, float* scratch)
{
    const OpaqueFFTSetup* s = ReadySetup(setup, log2n);
    if (!s || !left || !right || !scratch) return;
    float* __restrict lr = left->realp;
    const float* __restrict li = left->imagp;
    float* __restrict rr = right->realp;
    const float* __restrict ri = right->imagp;
    const int half = 1 << (log2n - 1), quarter = half / 2;
    const bool leftSilent = AllZero(lr, quarter + 1) && AllZero(li, quarter);
    const bool rightSilent = AllZero(rr, quarter + 1) && AllZero(ri, quarter);
    if (leftSilent || rightSilent || !AllAligned(left, right, scratch)) {
        if (!leftSilent) VdspFftZripInverseEven(setup, left, log2n, scratch);
        if (!rightSilent) VdspFftZripInverseEven(setup, right, log2n, scratch);
        if (leftSilent) std::memset(lr, 0, sizeof(float) * size_t(half));
        if (rightSilent) std::memset(rr, 0, sizeof(float) * size_t(half));
        return;
    }
    float* __restrict wr = scratch;
    float* __restrict wi = scratch + half;
    wr[0] = lr[0] + li[0];
    wi[0] = rr[0] + ri[0];
    int k = 1;
    for (; k + 4 <= quarter; k += 4) {
        const __m128 a = _mm_loadu_ps(lr + k), b = _mm_loadu_ps(li + k), c = _mm_loadu_ps(rr + k), d = _mm_loadu_ps(ri + k);
        _mm_storeu_ps(wr + k, _mm_sub_ps(a, d));
        _mm_storeu_ps(wi + k, _mm_add_ps(b, c));
        _mm_storeu_ps(wr + half - k - 3, Reversed(_mm_add_ps(a, d)));
        _mm_storeu_ps(wi + half - k - 3, Reversed(_mm_sub_ps(c, b)));
    }
    for (; k < quarter; ++k) {
        const float a = lr[k], b = li[k], c = rr[k], d = ri[k];
        wr[k] = a - d;
        wi[k] = b + c;
        wr[half - k] = a + d;
        wi[half - k] = c - b;
    }
    wr[quarter] = 2.0f * lr[quarter];
    wi[quarter] = 2.0f * rr[quarter];
    fftwf_execute_split_dft(s->pair, wi, wr, rr, lr);
}
