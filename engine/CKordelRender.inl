// The block processor and the frame stages, written once and compiled twice: CKordelRenderBaseline.cpp for
// any x86-64 CPU (SSE2, four lanes), CKordelRenderFma.cpp for CPUs with AVX2 and fused multiply-add (eight
// lanes). The including file defines KORDEL_RENDER_VARIANT (0 or 1) and KORDEL_RENDER_FMA. Every fused step
// of the arithmetic goes through FmaF/FmaD/FmaL: the CPU's instruction where it exists; elsewhere the
// single-precision step is formed in double (the product is exact, the sum rounded once) and the
// double-precision one by the library's fma. The engine is compiled with -ffp-contract=off, so nothing else
// is fused. Every per-bin operation acts on each lane alone, so the lane count changes no result.
#include <emmintrin.h>
#if KORDEL_RENDER_FMA
#include <immintrin.h>
#endif

#include <cstring>

#include "engine/CKordelEngine.h"
#include "engine/CKordelParameters.h"
#include "engine/KordelPhaseWrap.h"

namespace {

constexpr float kPiF = 3.1415927410125732f;
constexpr float kInvPiF = 0.31830987334251404f;
constexpr float kQuarterPiF = 0.7853981852531433f;
constexpr float kFourOverPiF = 1.2732394933700562f;
constexpr float kPhaseToIndex = 651.8986206054688f;
constexpr float kWeakMagnitude = 0.0001f;

inline float FmaF(float a, float b, float c)
{
#if KORDEL_RENDER_FMA
    return __builtin_fmaf(a, b, c);
#else
    return float(double(a) * double(b) + double(c));
#endif
}

inline double FmaD(double a, double b, double c) { return __builtin_fma(a, b, c); }

#if KORDEL_RENDER_FMA
using VF = __m256;
using VI = __m256i;
constexpr int kLanes = 8;
inline VF LoadF(const float* p) { return _mm256_load_ps(p); }
inline void StoreF(float* p, VF v) { _mm256_store_ps(p, v); }
inline void StoreI(int32_t* p, VI v) { _mm256_store_si256(reinterpret_cast<VI*>(p), v); }
inline VI LoadI(const int32_t* p) { return _mm256_load_si256(reinterpret_cast<const VI*>(p)); }
inline void StoreUF(float* p, VF v) { _mm256_storeu_ps(p, v); }
inline VF Splat(float f) { return _mm256_set1_ps(f); }
inline VI SplatI(int32_t i) { return _mm256_set1_epi32(i); }
inline VF Zero() { return _mm256_setzero_ps(); }
inline VF Add(VF a, VF b) { return _mm256_add_ps(a, b); }
inline VF Sub(VF a, VF b) { return _mm256_sub_ps(a, b); }
inline VF Mul(VF a, VF b) { return _mm256_mul_ps(a, b); }
inline VF Min(VF a, VF b) { return _mm256_min_ps(a, b); }
inline VF And(VF a, VF b) { return _mm256_and_ps(a, b); }
inline VF Or(VF a, VF b) { return _mm256_or_ps(a, b); }
inline VF Xor(VF a, VF b) { return _mm256_xor_ps(a, b); }
inline VF AndNot(VF a, VF b) { return _mm256_andnot_ps(a, b); }
inline VF CmpGt(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
inline VF CmpGe(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
inline VF CmpLt(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline VF CmpLe(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
inline VF CmpUnord(VF a, VF b) { return _mm256_cmp_ps(a, b, _CMP_UNORD_Q); }
inline int MaskBits(VF m) { return _mm256_movemask_ps(m); }
inline VF FmaL(VF a, VF b, VF c) { return _mm256_fmadd_ps(a, b, c); }
inline VI TruncI(VF x) { return _mm256_cvttps_epi32(x); }
inline VF ToFloat(VI n) { return _mm256_cvtepi32_ps(n); }
inline VI AsInt(VF x) { return _mm256_castps_si256(x); }
inline VF AsFloat(VI n) { return _mm256_castsi256_ps(n); }
inline VI IAnd(VI a, VI b) { return _mm256_and_si256(a, b); }
inline VI IOr(VI a, VI b) { return _mm256_or_si256(a, b); }
inline VI IXor(VI a, VI b) { return _mm256_xor_si256(a, b); }
inline VI IAndNot(VI a, VI b) { return _mm256_andnot_si256(a, b); }
inline VI IAdd(VI a, VI b) { return _mm256_add_epi32(a, b); }
inline VI ISub(VI a, VI b) { return _mm256_sub_epi32(a, b); }
inline VI ICmpGt(VI a, VI b) { return _mm256_cmpgt_epi32(a, b); }
// The target bins' four running chains, advanced twice for eight lanes.
inline VF NextTargets(__m128& chain, __m128 step)
{
    const __m128 lo = chain, hi = _mm_add_ps(lo, step);
    chain = _mm_add_ps(hi, step);
    return _mm256_set_m128(hi, lo);
}
#else
using VF = __m128;
using VI = __m128i;
constexpr int kLanes = 4;
inline VF LoadF(const float* p) { return _mm_load_ps(p); }
inline void StoreF(float* p, VF v) { _mm_store_ps(p, v); }
inline void StoreI(int32_t* p, VI v) { _mm_store_si128(reinterpret_cast<VI*>(p), v); }
inline VI LoadI(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const VI*>(p)); }
inline void StoreUF(float* p, VF v) { _mm_storeu_ps(p, v); }
inline VF Splat(float f) { return _mm_set1_ps(f); }
inline VI SplatI(int32_t i) { return _mm_set1_epi32(i); }
inline VF Zero() { return _mm_setzero_ps(); }
inline VF Add(VF a, VF b) { return _mm_add_ps(a, b); }
inline VF Sub(VF a, VF b) { return _mm_sub_ps(a, b); }
inline VF Mul(VF a, VF b) { return _mm_mul_ps(a, b); }
inline VF Min(VF a, VF b) { return _mm_min_ps(a, b); }
inline VF And(VF a, VF b) { return _mm_and_ps(a, b); }
inline VF Or(VF a, VF b) { return _mm_or_ps(a, b); }
inline VF Xor(VF a, VF b) { return _mm_xor_ps(a, b); }
inline VF AndNot(VF a, VF b) { return _mm_andnot_ps(a, b); }
inline VF CmpGt(VF a, VF b) { return _mm_cmpgt_ps(a, b); }
inline VF CmpGe(VF a, VF b) { return _mm_cmpge_ps(a, b); }
inline VF CmpLt(VF a, VF b) { return _mm_cmplt_ps(a, b); }
inline VF CmpLe(VF a, VF b) { return _mm_cmple_ps(a, b); }
inline VF CmpUnord(VF a, VF b) { return _mm_cmpunord_ps(a, b); }
inline int MaskBits(VF m) { return _mm_movemask_ps(m); }
inline VF FmaL(VF a, VF b, VF c)
{
    const __m128 ah = _mm_movehl_ps(a, a), bh = _mm_movehl_ps(b, b), ch = _mm_movehl_ps(c, c);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b)), _mm_cvtps_pd(c));
    const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(ah), _mm_cvtps_pd(bh)), _mm_cvtps_pd(ch));
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}
inline VI TruncI(VF x) { return _mm_cvttps_epi32(x); }
inline VF ToFloat(VI n) { return _mm_cvtepi32_ps(n); }
inline VI AsInt(VF x) { return _mm_castps_si128(x); }
inline VF AsFloat(VI n) { return _mm_castsi128_ps(n); }
inline VI IAnd(VI a, VI b) { return _mm_and_si128(a, b); }
inline VI IOr(VI a, VI b) { return _mm_or_si128(a, b); }
inline VI IXor(VI a, VI b) { return _mm_xor_si128(a, b); }
inline VI IAndNot(VI a, VI b) { return _mm_andnot_si128(a, b); }
inline VI IAdd(VI a, VI b) { return _mm_add_epi32(a, b); }
inline VI ISub(VI a, VI b) { return _mm_sub_epi32(a, b); }
inline VI ICmpGt(VI a, VI b) { return _mm_cmpgt_epi32(a, b); }
inline VF NextTargets(__m128& chain, __m128 step)
{
    const __m128 t = chain;
    chain = _mm_add_ps(t, step);
    return t;
}
#endif

// Conversion toward zero with saturation; NaN converts to 0.
inline VI TruncSat(VF x)
{
    VI r = TruncI(x);
    r = IXor(r, AsInt(CmpGe(x, Splat(2147483648.0f))));
    return IAndNot(AsInt(CmpUnord(x, x)), r);
}

// Masks are whole lanes of ones or zeros, so a blend and the logical form give the same bits.
#if KORDEL_RENDER_FMA
inline VF Select(VF mask, VF a, VF b) { return _mm256_blendv_ps(b, a, mask); }
#else
inline VF Select(VF mask, VF a, VF b) { return Or(And(mask, a), AndNot(mask, b)); }
#endif

// Builtins rather than <cmath>'s inline overloads, so that this file emits no shared inline function that
// the linker could pick for the other build.
inline bool IsFinite(float x) { return __builtin_isfinite(x); }
inline bool IsFinite(double x) { return __builtin_isfinite(x); }

// fmod(x, L) into [0, L); also for positions more than one length below 0 and for non-finite ones.
inline double WrapPosition(double x, double length)
{
    double r = __builtin_fmod(x, length);
    if (r < 0) r += length;
    if (!(r >= 0 && r < length)) r = 0;
    return r;
}

// x mod n for x >= 0, without a division in the common cases x < n and x < 2n.
inline int64_t ModNonNegative(int64_t x, int64_t n)
{
    if (x >= n) x -= n;
    if (x >= n) x %= n;
    return x;
}

// x held to [lo, hi]; x itself when it lies inside, so that in-range values keep every bit.
inline double ClampToRange(double x, float lo, float hi)
{
    if (x < double(lo)) return double(lo);
    if (x > double(hi)) return double(hi);
    return x;
}

inline int32_t TruncToInt(float x)
{
    if (!(x > -2147483648.0f)) return x < 0 ? INT32_MIN : 0;
    if (x >= 2147483648.0f) return INT32_MAX;
    return int32_t(x);
}

}  // namespace

// The forward transforms write every entry of both arrays and the centre's arrays are written by the
// separation before they are read, so only the window is applied here. The input FIFO moves on by a hop in
// the same pass: each entry is read before the one a hop above it is moved down onto it.
template <>
void CKordelEngine::RenderFrameLoad<KORDEL_RENDER_VARIANT>()
{
    for (int ch = 0; ch < 2; ++ch) {
        float* in = m_afInFifo[ch];
        int n = 0;
        for (; n < kFrameLength - kHop; n += kLanes) {
            StoreF(m_afReal[ch] + n, Mul(LoadF(in + n), LoadF(m_afWindow + n)));
            StoreF(in + n, LoadF(in + n + kHop));
        }
        for (; n < kFrameLength; n += kLanes) StoreF(m_afReal[ch] + n, Mul(LoadF(in + n), LoadF(m_afWindow + n)));
    }
}

// Centre separation: the weaker side's bin, weighted by how alike the two phases are, leaves both sides.
template <>
void CKordelEngine::RenderSeparation<KORDEL_RENDER_VARIANT>()
{
    const KordelBlockValues& bv = m_sBlock;
    float* reL = m_afReal[0];
    float* imL = m_afImag[0];
    float* reR = m_afReal[1];
    float* imR = m_afImag[1];
    const int bins = kBins;
    vvatan2f(m_afWorkPhi, imL, reL, &bins);
    vvatan2f(m_afWorkPhiR, imR, reR, &bins);
    const float a = 1.0f + bv.posCenter, b = 1.0f - bv.posCenter;
    const VF va = Splat(a), vb = Splat(b), vaa = Splat(a * a), vbb = Splat(b * b);
    const VF one = Splat(1.0f), two = Splat(2.0f), signBit = Splat(-0.0f), invPi = Splat(kInvPiF);
    for (int k = 0; k < bins; k += kLanes) {
        const VF pl = LoadF(m_afWorkPhi + k), pr = LoadF(m_afWorkPhiR + k);
        VF x = AndNot(signBit, Mul(Sub(pl, pr), invPi));
        x = Min(x, Sub(two, x));
        const VF x2 = Mul(x, x);
        const VF x3 = Mul(x, x2);
        const VF t = Sub(x3, one);
        const VF t2 = Mul(t, t);
        const VF t4 = Mul(t2, t2);
        const VF t8 = Mul(t4, t4);
        const VF t16 = Mul(t8, t8);
        const VF q = Mul(t8, t16);
        const VF rl = LoadF(reL + k), il = LoadF(imL + k);
        const VF rr = LoadF(reR + k), ir = LoadF(imR + k);
        const VF powerL = FmaL(rl, rl, Mul(il, il)), powerR = FmaL(rr, rr, Mul(ir, ir));
        const VF right = CmpGt(Mul(powerL, vaa), Mul(powerR, vbb));
        const VF mre = Select(right, rr, rl), mim = Select(right, ir, il);
        StoreF(m_afReal[2] + k, mre);
        StoreF(m_afImag[2] + k, mim);
        // The centre's bin is one of the two side bins as they stand here: its power and phase are theirs.
        StoreF(m_afCentrePower + k, Select(right, powerR, powerL));
        StoreF(m_afCentrePhi + k, Select(right, pr, pl));
        const VF nmr = Xor(Mul(mre, q), signBit);
        const VF nmi = Xor(Mul(mim, q), signBit);
        StoreF(reL + k, FmaL(nmr, vb, rl));
        StoreF(imL + k, FmaL(nmi, vb, il));
        StoreF(reR + k, FmaL(nmr, va, rr));
        StoreF(imR + k, FmaL(nmi, va, ir));
    }
}

// The running sums u and w of the phase accumulation depend only on the source's ratio and the bin width.
template <>
void CKordelEngine::RunningSums<KORDEL_RENDER_VARIANT>(int s, float du, float dw)
{
    if (m_afRunFreqStep[s] == du && m_afRunPhaseStep[s] == dw) return;
    float u = 0.0f, w = 0.0f;
    float* uu = m_afRunFreq[s];
    float* ww = m_afRunPhase[s];
    for (int k = 0; k < kBins; ++k) {
        uu[k] = u;
        ww[k] = w;
        u = u + du;
        w = w + dw;
    }
    m_afRunFreqStep[s] = du;
    m_afRunPhaseStep[s] = dw;
}

namespace {

// Resynthesis: each strong bin adds its magnitude at its phase into its target bin, in bin order. Both
// sums are read before either is written: the real and imaginary arrays lie a multiple of 4 KiB apart, and
// a load behind a store to the same offset in another page would wait for it.
void Resynthesize(const float* strong, const int32_t* phaseIdx, const int32_t* target, int end, const float* sinT,
                  const float* cosT, float* re, float* im)
{
    for (int k = 0; k < end; ++k) {
        const int32_t j = target[k], ix = phaseIdx[k];
        const float oldIm = im[j], oldRe = re[j];
        im[j] = FmaF(strong[k], sinT[ix], oldIm);
        re[j] = FmaF(strong[k], cosT[ix], oldRe);
    }
}

float SourceRatio(const KordelBlockValues& bv, int s)
{
    const float rs = bv.shiftRatio * bv.sourceFactor[s];
    return IsFinite(rs) ? rs : bv.shiftRatio;
}

}  // namespace

// The phase vocoder on one source, in one pass over blocks of 32 bins: analysis (magnitude, and the true
// frequency from the phase change since the last frame), the synthesis phase, its table index and the target
// bin. Leaves in m_afWorkPower the magnitude each bin adds into its target bin m_anWorkTarget (0 for a weak
// bin) and returns how many bins have a target inside the spectrum; the source's spectrum is cleared.
template <>
int CKordelEngine::AnalyseSource<KORDEL_RENDER_VARIANT>(int s, float rs)
{
    const KordelBlockValues& bv = m_sBlock;
    const int bins = kBins;
    constexpr int kBlock = 32;
    constexpr int kGroup = kBlock / kLanes;  // vectors wrapped together, so that their subtraction chains overlap
    float* re = m_afReal[s];
    float* im = m_afImag[s];
    float* prev = m_afPrevPhase[s];
    float* synth = m_afSynthPhase[s];

    const float* power = m_afCentrePower;
    const float* phase = m_afCentrePhi;
    if (s != 2) {
        for (int k = 0; k < bins; k += kLanes) {
            const VF r = LoadF(re + k), i = LoadF(im + k);
            StoreF(m_afWorkPower + k, FmaL(r, r, Mul(i, i)));
        }
        vvatan2f(m_afWorkPhi, im, re, &bins);
        power = m_afWorkPower;
        phase = m_afWorkPhi;
    }
    vvrsqrtef(m_afWorkRsqrt, power, &bins);

    // SM = M (|rs| / 3 + 1); weak bins lie below thr = 2 Recalage e^(-Freq rs).
    const float c = __builtin_fabsf(rs) / 3.0f + 1.0f;
    const float freq = m_sValues[kKordelParFreq];
    const float thr = (bv.recalage + bv.recalage) * float(__builtin_exp(double(-(freq * rs))));
    const bool restart = bv.phaseRestart;
    if (!restart) RunningSums<KORDEL_RENDER_VARIANT>(s, rs * bv.binWidth, rs * kQuarterPiF);
    const float* runFreq = m_afRunFreq[s];
    const float* runPhase = m_afRunPhase[s];

    const VF vc = Splat(c), vrs = Splat(rs), vk4 = Splat(bv.freqDeviation), two = Splat(2.0f);
    const VF invPi = Splat(kInvPiF), minusPi = Splat(-kPiF), zeroF = Zero();
    const VI oneI = SplatI(1), zeroI = SplatI(0), mask4095 = SplatI(4095), lastBin = SplatI(1023);
    const VF ve = Splat(bv.binWidthInv * kQuarterPiF), vthr = Splat(thr);
    const VF weakLimit = Splat(kWeakMagnitude), fiftyPi = Splat(kKordelFiftyPi);
    const VF inf = Splat(__builtin_inff()), signBit = Splat(-0.0f), toIndex = Splat(kPhaseToIndex);
    // The targets are four chains of additions, one per lane of four.
    __m128 targetChain = _mm_setr_ps(0.0f, rs, rs + rs, rs * 3.0f);
    const __m128 targetStep = _mm_set1_ps(rs * 4.0f);
    int end = bins;
    bool targetsLeft = true;

    for (int k0 = 0; k0 < bins; k0 += kBlock) {
        VF phi[kGroup], sm[kGroup], p[kGroup];
#pragma GCC unroll 8
        for (int g = 0; g < kGroup; ++g) {
            const int k = k0 + kLanes * g;
            const VF mag = Mul(two, Mul(LoadF(power + k), LoadF(m_afWorkRsqrt + k)));
            phi[g] = LoadF(phase + k);
            VF d = Sub(Sub(phi[g], LoadF(prev + k)), LoadF(m_afPhaseStep + k));
            StoreF(prev + k, phi[g]);
            VI n = TruncSat(Mul(d, invPi));
            const VI odd = IAnd(n, oneI);
            const VI positive = ICmpGt(n, zeroI);
            n = IOr(IAnd(positive, IAdd(n, odd)), IAndNot(positive, ISub(n, odd)));
            d = FmaL(ToFloat(n), minusPi, d);
            const VF f = FmaL(d, vk4, LoadF(m_afBinFreq + k));
            sm[g] = Mul(mag, vc);
            // The spectrum is read; this source's output is added into it from zero.
            StoreF(re + k, zeroF);
            StoreF(im + k, zeroF);
            if (restart) {
                p[g] = phi[g];
            } else {
                VF x = FmaL(Sub(Mul(f, vrs), LoadF(runFreq + k)), ve, LoadF(runPhase + k));
                x = Add(x, LoadF(synth + k));
                // A phase that is no longer a number restarts from the analysis phase.
                p[g] = Select(CmpLt(AndNot(signBit, x), inf), x, phi[g]);
            }
        }
        if (!restart) {
            // "while p > 50 pi: p = p - 50 pi", lane by lane; a finished lane keeps its value.
            int pending = 1;
            for (int pass = 0; pass < 64 && pending; ++pass) {
                VF any = zeroF;
#pragma GCC unroll 8
                for (int g = 0; g < kGroup; ++g) {
                    const VF above = CmpGt(p[g], fiftyPi);
                    p[g] = Select(above, Sub(p[g], fiftyPi), p[g]);
                    any = Or(any, above);
                }
                pending = MaskBits(any);
            }
#pragma GCC unroll 8
            for (int g = 0; g < kGroup; ++g) {
                if (MaskBits(CmpGt(p[g], fiftyPi))) {
                    alignas(32) float lanes[kLanes];
                    StoreF(lanes, p[g]);
                    for (float& lane : lanes) lane = KordelWrapPhase(lane);
                    p[g] = LoadF(lanes);
                }
                // Weak bins take the analysis phase.
                const VF weak = Or(CmpLe(sm[g], weakLimit), CmpLt(sm[g], vthr));
                p[g] = Select(weak, phi[g], p[g]);
            }
        }
#pragma GCC unroll 8
        for (int g = 0; g < kGroup; ++g) StoreF(synth + k0 + kLanes * g, p[g]);

        // Phase index and target bin. The resynthesis stops at the first target beyond the spectrum;
        // weak bins add nothing, so their magnitude is taken as 0 there (adding 0 leaves a bin as it is).
        for (int g = 0; g < kGroup && targetsLeft; ++g) {
            const int k = k0 + kLanes * g;
            StoreI(m_anWorkPhaseIdx + k, IAnd(TruncSat(Mul(p[g], toIndex)), mask4095));
            const VI j = TruncSat(NextTargets(targetChain, targetStep));
            StoreI(m_anWorkTarget + k, j);
            StoreF(m_afWorkPower + k, And(CmpGt(sm[g], weakLimit), sm[g]));
            const VI outside = IOr(ICmpGt(j, lastBin), ICmpGt(zeroI, j));
            const int outsideLanes = MaskBits(AsFloat(outside));
            if (outsideLanes) {
                end = k + __builtin_ctz(unsigned(outsideLanes));
                targetsLeft = false;
            }
        }
    }

    return end;
}

// Mix of the sources into the two output spectra, the same for the real and the imaginary arrays.
template <>
void CKordelEngine::MixSources<KORDEL_RENDER_VARIANT>()
{
    const KordelBlockValues& bv = m_sBlock;
    const int bins = kBins;
    const float hL = bv.sourceGain[0] * 0.5f, hR = bv.sourceGain[1] * 0.5f;
    const float pL = bv.sourcePan[0], pR = bv.sourcePan[1], pC = bv.sourcePan[2];
    const bool withCentre = bv.separation && bv.sourceGain[2] != 0.0f;
    const VF vhL = Splat(hL), vhR = Splat(hR);
    const VF lL = Splat(1.0f - pL), rL = Splat(1.0f + pL);
    const VF lR = Splat(1.0f - pR), rR = Splat(1.0f + pR);
    const VF lC = Splat(1.0f - pC), rC = Splat(1.0f + pC);
    const VF vhC = Splat((bv.sourceGain[2] * 1.4140000343322754f) * 0.5f);
    float* const outs[2][2] = {{m_afReal[0], m_afReal[1]}, {m_afImag[0], m_afImag[1]}};
    const float* const centre[2] = {m_afReal[2], m_afImag[2]};
    for (int part = 0; part < 2; ++part) {
        float* left = outs[part][0];
        float* right = outs[part][1];
        for (int k = 0; k < bins; k += kLanes) {
            const VF uL = Mul(LoadF(left + k), vhL);
            const VF uR = Mul(LoadF(right + k), vhR);
            VF accL = Mul(uL, lL), accR = Mul(uL, rL);
            if (withCentre) {
                const VF uC = Mul(LoadF(centre[part] + k), vhC);
                accL = FmaL(uC, lC, accL);
                accR = FmaL(uC, rC, accR);
            }
            StoreF(left + k, FmaL(uR, lR, accL));
            StoreF(right + k, FmaL(uR, rR, accR));
        }
    }
}


// Separation, the phase vocoder on each source, resynthesis, and the mix.
template <>
void CKordelEngine::RenderFrameSpectral<KORDEL_RENDER_VARIANT>()
{
    const KordelBlockValues& bv = m_sBlock;
    if (bv.separation) RenderSeparation<KORDEL_RENDER_VARIANT>();
    const int sources = bv.separation ? 3 : 2;
    for (int s = 0; s < sources; ++s) {
        if (bv.sourceGain[s] == 0.0f) continue;
        const float rs = SourceRatio(bv, s);
        const int end = AnalyseSource<KORDEL_RENDER_VARIANT>(s, rs);
        // The source's magnitudes are final here, before its resynthesis: m_afWorkPower[k] is what bin k
        // adds into target bin m_anWorkTarget[k], for k < end.
        if (!KordelSourceShaping::IsNeutral(bv.shaping[s], rs)) ShapeSource(s, end, rs);
        Resynthesize(m_afWorkPower, m_anWorkPhaseIdx, m_anWorkTarget, end, m_afSin, m_afCos, m_afReal[s],
                     m_afImag[s]);
    }
    MixSources<KORDEL_RENDER_VARIANT>();
}

// The accumulator's first hop goes out, the rest moves down by a hop with this frame added on the way;
// the hop above the frame (always zero) moves into its top.
template <>
void CKordelEngine::RenderFrameOverlapAdd<KORDEL_RENDER_VARIANT>()
{
    const VF g = Splat((m_sBlock.outputGain * 0.0001220703125f) * 0.333f);
    for (int ch = 0; ch < 2; ++ch) {
        float* ola = m_afOla[ch];
        const float* re = m_afReal[ch];
        for (int n = 0; n < kHop; n += kLanes)
            StoreF(m_afOutFifo[ch] + n, FmaL(Mul(LoadF(re + n), LoadF(m_afWindow + n)), g, LoadF(ola + n)));
        for (int n = kHop; n < kFrameLength; n += kLanes)
            StoreF(ola + n - kHop, FmaL(Mul(LoadF(re + n), LoadF(m_afWindow + n)), g, LoadF(ola + n)));
        for (int n = kFrameLength; n < kFrameLength + kHop; n += kLanes) StoreF(ola + n - kHop, LoadF(ola + n));
    }
}

template <>
void CKordelEngine::RenderFrame<KORDEL_RENDER_VARIANT>()
{
    RenderFrameLoad<KORDEL_RENDER_VARIANT>();
    FrameForward();
    RenderFrameSpectral<KORDEL_RENDER_VARIANT>();
    FrameInverse();
    RenderFrameOverlapAdd<KORDEL_RENDER_VARIANT>();
}

// The block's parameter values, turned into what the stages read: bin width and its kin, gains, pans, the
// per-source shift factors, separation, and the phase-restart request.
template <>
void CKordelEngine::TakeBlockValues<KORDEL_RENDER_VARIANT>(bool phaseRequest)
{
    KordelBlockValues& bv = m_sBlock;
    const float sampleRate = m_fSampleRate;
    bv.sampleRate = sampleRate;
    bv.binWidth = sampleRate / 2048.0f;
    bv.binWidthInv = 1.0f / bv.binWidth;
    bv.freqDeviation = bv.binWidth * kFourOverPiF;

    bv.recalage = m_sValues[kKordelParRecalage];
    bv.outputGain = m_sValues[kKordelParGain];
    bv.sourceGain[0] = m_sValues[kKordelParLeft];
    bv.sourceGain[2] = m_sValues[kKordelParCenter];
    bv.sourceGain[1] = m_sValues[kKordelParRight];
    bv.sourcePan[0] = m_sValues[kKordelParPanLeft];
    bv.sourcePan[2] = m_sValues[kKordelParPanCenter];
    bv.sourcePan[1] = m_sValues[kKordelParPanRight];
    const uint32_t shiftIds[3] = {kKordelParShiftLeft, kKordelParShiftRight, kKordelParShiftCenter};
    for (int s = 0; s < 3; ++s) {
        const float factor = float(__builtin_exp2(double(m_sValues[shiftIds[s]] / 12.0f)));
        bv.sourceFactor[s] = IsFinite(factor) ? factor : 1.0f;
    }
    bv.posCenter = m_sValues[kKordelParPosCenter];
    bv.separation = m_sValues[kKordelParCenterSeparation] != 0.0f;
    const uint32_t gateIds[3] = {kKordelParGateLeft, kKordelParGateRight, kKordelParGateCenter};
    const uint32_t minIds[3] = {kKordelParMinFreqLeft, kKordelParMinFreqRight, kKordelParMinFreqCenter};
    const uint32_t maxIds[3] = {kKordelParMaxFreqLeft, kKordelParMaxFreqRight, kKordelParMaxFreqCenter};
    for (int s = 0; s < 3; ++s) {
        KordelShapingSettings& shaping = bv.shaping[s];
        shaping.gate = m_sValues[gateIds[s]];
        shaping.minFreq = m_sValues[minIds[s]];
        shaping.maxFreq = m_sValues[maxIds[s]];
        shaping.formant = m_sValues[kKordelParFormant] >= 0.5f;
    }
    bv.phaseRestart = phaseRequest;
}

// Host tempo and synchronisation: the tempo the lengths use and the read head's speed. An answer that is
// not a positive finite tempo is ignored.
template <>
void CKordelEngine::SyncToHostTempo<KORDEL_RENDER_VARIANT>()
{
    KordelBlockValues& bv = m_sBlock;
    const float tempoParam = m_sValues[kKordelParTempo];
    const int32_t mode = TruncToInt(m_sValues[kKordelParSync]);
    float speed = m_sValues[kKordelParPlaybackSpeed];
    float tempo = tempoParam;
    double beat = -1.0, hostTempo = double(tempoParam);
    if (m_pHost->GetBeatAndTempo(&beat, &hostTempo) && IsFinite(hostTempo) && hostTempo > 0) {
        if (mode == 1) {
            // Followed within Tempo's range, so that a transport glitch publishes no tempo out of it.
            const KordelParameterSpec& range = kKordelParameters[kKordelParTempo];
            const float followed = float(ClampToRange(hostTempo, range.minValue, range.maxValue));
            if (followed != tempoParam) {
                tempo = followed;
                m_pHost->PublishParameter(kKordelParTempo, tempo);
            }
        } else if (mode == 2) {
            // The speed, and with it the pitch correction and the level, stays within Playback Speed's range
            // however slow or fast the host's tempo.
            const KordelParameterSpec& range = kKordelParameters[kKordelParPlaybackSpeed];
            speed = float(ClampToRange(double(speed) * (hostTempo / double(tempoParam)), range.minValue,
                                       range.maxValue));
        }
    }
    // A speed that is not a number would make every position of the read head NaN.
    if (!IsFinite(speed)) speed = 1.0f;
    bv.speed = speed;
    bv.tempo = tempo;
}

// Buffer length L = Buffer length x 60 x sample rate / tempo, cut to whole beats that fit the ring and
// never below one sample; the loop length in beats, cut to the buffer's. Each cut is published.
template <>
void CKordelEngine::ClampLengths<KORDEL_RENDER_VARIANT>()
{
    KordelBlockValues& bv = m_sBlock;
    const float sampleRate = m_fSampleRate, tempo = bv.tempo;
    const float loopParam = m_sValues[kKordelParLoopLength];
    const float bufferParam = m_sValues[kKordelParBufferLength];
    float bufferLength = ((bufferParam * 60.0f) * sampleRate) / tempo;
    if (bufferLength > float(kRecordLength)) {
        const float beats = __builtin_truncf((tempo * float(kRecordLength)) / (sampleRate * 60.0f));
        if (beats >= 1.0f) {
            m_pHost->PublishParameter(kKordelParBufferLength, beats);
            bufferLength = ((beats * 60.0f) * sampleRate) / tempo;
        } else {
            m_pHost->PublishParameter(kKordelParBufferLength, 1.0f);
            bufferLength = float(kRecordLength);
        }
    }
    if (!(bufferLength >= 1.0f)) bufferLength = 1.0f;
    int32_t wholeLength = int32_t(bufferLength);
    if (wholeLength > kRecordLength) wholeLength = kRecordLength;
    bv.bufferLength = double(bufferLength);
    bv.wholeBufferLength = wholeLength;

    float loopBeats = loopParam;
    if (loopParam > bufferParam) {
        m_pHost->PublishParameter(kKordelParLoopLength, bufferParam);
        loopBeats = bufferParam;
    }
    bv.loopBeats = loopBeats;
}

// The shift ratio R = r / v compensates the speed, and the bin frequencies follow the bin width. A ratio
// that is not a number falls back factor by factor.
template <>
void CKordelEngine::CompensateSpeed<KORDEL_RENDER_VARIANT>(float pitchRatio)
{
    KordelBlockValues& bv = m_sBlock;
    const float ratio = IsFinite(pitchRatio) ? pitchRatio : 1.0f;
    const float shiftRatio = ratio / bv.speed;
    bv.shiftRatio = IsFinite(shiftRatio) ? shiftRatio : ratio;

    if (bv.binWidth != m_fBinFreqWidth) {
        float freq = 0.0f;
        for (int k = 0; k < kBins; ++k) {
            m_afBinFreq[k] = freq;
            freq = freq + bv.binWidth;
        }
        m_fBinFreqWidth = bv.binWidth;
    }
}

// The first block after a reset starts the hop counter and builds the tables and buffers; a re-align
// request puts the read head half a sample behind the write head.
template <>
void CKordelEngine::StartBlock<KORDEL_RENDER_VARIANT>(bool syncRequest)
{
    if (m_nFrameIdx == 0) m_nFrameIdx = 1792;
    if (syncRequest) m_dReadPos = double(float(m_nWritePos) - 0.5f);
    if (m_abReady[0] == 0) BuildTables();
    for (int s = 0; s < 3; ++s)
        if (m_abReady[s] == 0) ClearSource(s);
}

// The whole block goes into the ring before any of it is played back; a sample that is not a number is
// stored as 0. Returns the write index of the block's first sample.
template <>
int32_t CKordelEngine::CaptureInput<KORDEL_RENDER_VARIANT>(const float* inL, const float* inR, uint32_t frames)
{
    const int32_t start = m_nWritePos;
    const int64_t wholeLength = m_sBlock.wholeBufferLength;
    for (uint32_t i = 0; i < frames; ++i) {
        const float xl = inL[i], xr = inR[i];
        m_afRecord[0][m_nWritePos] = IsFinite(xl) ? xl : 0.0f;
        m_afRecord[1][m_nWritePos] = IsFinite(xr) ? xr : 0.0f;
        m_nWritePos = int32_t(ModNonNegative(int64_t(m_nWritePos) + 1, wholeLength));
    }
    return start;
}

// Playback: one sample per input sample, read from the ring at the read head with linear interpolation
// into the input FIFO; the head jumps by a loop length where it crosses the write head; a frame runs every
// hop, and the output comes from the output FIFO.
template <>
void CKordelEngine::PlayBack<KORDEL_RENDER_VARIANT>(int32_t start, float* outL, float* outR, uint32_t frames)
{
    const KordelBlockValues& bv = m_sBlock;
    const double length = bv.bufferLength;
    const int64_t wholeLength = bv.wholeBufferLength;
    for (int pass = 0; pass < 4; ++pass)
        if (m_dReadPos < 0) m_dReadPos += length;

    const float speed = bv.speed;
    const double step = double(speed);
    const double halfWhole = double(wholeLength) * 0.5, inverseWhole = 1.0 / double(wholeLength);
    // The head and the FIFO index live in registers through the block: as members they went through memory
    // at every sample, behind the FIFO's stores. A frame reads neither.
    double readPos = m_dReadPos;
    int32_t frameIdx = m_nFrameIdx;
    int64_t write = int64_t(start) % wholeLength;
    for (uint32_t i = 0; i < frames; ++i, write = ModNonNegative(write + 1, wholeLength)) {
        double previous = readPos;
        if (!(previous >= 0 && previous < length)) readPos = WrapPosition(previous + length, length);
        const double position = readPos;
        const int64_t index = int64_t(position);
        readPos = position + step;
        const double t = position - double(index);
        const int64_t i0 = ModNonNegative(index, wholeLength), i1 = ModNonNegative(index + 1, wholeLength);
        for (int ch = 0; ch < 2; ++ch) {
            const double x0 = m_afRecord[ch][i0], x1 = m_afRecord[ch][i1];
            const double q = x0 * (1.0 - t);
            m_afInFifo[ch][frameIdx] = float(FmaD(t, x1, q));
        }
        const double next = position + step;
        if (next < previous) previous = previous - length;
        // The write index, moved by whole rings to lie nearest the read head, so that a crossing at the
        // ring's wrap point is seen like any other.
        double writeNear = double(write);
        if (writeNear - previous > halfWhole || writeNear - previous <= -halfWhole) {
            writeNear += __builtin_floor((previous - writeNear) * inverseWhole + 0.5) * double(wholeLength);
            if (writeNear - previous > halfWhole)
                writeNear -= double(wholeLength);
            else if (writeNear - previous <= -halfWhole)
                writeNear += double(wholeLength);
        }
        const double writeNext = writeNear + 1.0;
        // The loop length D = Loop length x 60 x sample rate / tempo, in single precision.
        if (speed > 1.0f) {
            if (previous <= writeNear && next > writeNext) {
                const float loop = ((bv.loopBeats * 60.0f) * bv.sampleRate) / bv.tempo;
                readPos = next - double(loop);
            }
        } else if (speed < 1.0f) {
            if (writeNear < previous && next <= writeNext) {
                const float loop = ((bv.loopBeats * 60.0f) * bv.sampleRate) / bv.tempo;
                readPos = next + double(loop);
            }
        }
        // Also a head that a loop length not a number has made NaN comes back into the ring.
        if (!(readPos >= 0 && readPos < length)) readPos = WrapPosition(readPos + length, length);

        outL[i] = m_afOutFifo[0][frameIdx - 1792];
        outR[i] = m_afOutFifo[1][frameIdx - 1792];
        if (++frameIdx > 2047) {
            RenderFrame<KORDEL_RENDER_VARIANT>();
            frameIdx = 1792;
        }
    }
    m_dReadPos = readPos;
    m_nFrameIdx = frameIdx;
}

template <>
void CKordelEngine::RenderBlock<KORDEL_RENDER_VARIANT>(float r, uint32_t frames, const float* inL,
                                                       const float* inR, float* outL, float* outR,
                                                       bool syncRequest, bool phaseRequest)
{
    TakeBlockValues<KORDEL_RENDER_VARIANT>(phaseRequest);
    SyncToHostTempo<KORDEL_RENDER_VARIANT>();
    ClampLengths<KORDEL_RENDER_VARIANT>();
    CompensateSpeed<KORDEL_RENDER_VARIANT>(r);
    StartBlock<KORDEL_RENDER_VARIANT>(syncRequest);
    const int32_t start = CaptureInput<KORDEL_RENDER_VARIANT>(inL, inR, frames);
    PlayBack<KORDEL_RENDER_VARIANT>(start, outL, outR, frames);
}
