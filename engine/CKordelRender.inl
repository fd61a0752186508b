// The block processor and the frame stages, written once and compiled twice: CKordelRenderBaseline.cpp for
// any x86-64 CPU, CKordelRenderFma.cpp with the CPU's fused multiply-add. The including file defines
// KORDEL_RENDER_VARIANT (0 or 1) and KORDEL_RENDER_FMA. Every fused step of the arithmetic goes through
// FmaF/FmaD/FmaV: the CPU's instruction where it exists; elsewhere the single-precision step is formed in
// double (the product is exact, the sum rounded once) and the double-precision one by the library's fma.
// The engine is compiled with -ffp-contract=off, so nothing else is fused.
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

inline double FmaD(double a, double b, double c)
{
#if KORDEL_RENDER_FMA
    return __builtin_fma(a, b, c);
#else
    return __builtin_fma(a, b, c);
#endif
}

inline __m128 FmaV(__m128 a, __m128 b, __m128 c)
{
#if KORDEL_RENDER_FMA
    return _mm_fmadd_ps(a, b, c);
#else
    const __m128 ah = _mm_movehl_ps(a, a), bh = _mm_movehl_ps(b, b), ch = _mm_movehl_ps(c, c);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b)), _mm_cvtps_pd(c));
    const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(ah), _mm_cvtps_pd(bh)), _mm_cvtps_pd(ch));
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
#endif
}

inline __m128 Splat(float f) { return _mm_set1_ps(f); }

// Conversion toward zero with saturation; NaN converts to 0.
inline __m128i TruncSat(__m128 x)
{
    __m128i r = _mm_cvttps_epi32(x);
    const __m128 over = _mm_cmpge_ps(x, Splat(2147483648.0f));
    r = _mm_xor_si128(r, _mm_castps_si128(over));
    return _mm_andnot_si128(_mm_castps_si128(_mm_cmpunord_ps(x, x)), r);
}

inline __m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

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

inline int32_t TruncToInt(float x)
{
    if (!(x > -2147483648.0f)) return x < 0 ? INT32_MIN : 0;
    if (x >= 2147483648.0f) return INT32_MAX;
    return int32_t(x);
}

void ClearFloats(float* p, size_t n) { std::memset(p, 0, n * sizeof(float)); }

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
        for (; n < kFrameLength - kHop; n += 4) {
            _mm_store_ps(m_afReal[ch] + n, _mm_mul_ps(_mm_load_ps(in + n), _mm_load_ps(m_afWindow + n)));
            _mm_store_ps(in + n, _mm_load_ps(in + n + kHop));
        }
        for (; n < kFrameLength; n += 4)
            _mm_store_ps(m_afReal[ch] + n, _mm_mul_ps(_mm_load_ps(in + n), _mm_load_ps(m_afWindow + n)));
    }
}

namespace {

// Centre separation: the weaker side's bin, weighted by how alike the two phases are, leaves both sides.
void Separate(CKordelEngine& e, const KordelBlockValues& bv)
{
    float* reL = e.m_afReal[0];
    float* imL = e.m_afImag[0];
    float* reR = e.m_afReal[1];
    float* imR = e.m_afImag[1];
    const int bins = CKordelEngine::kBins;
    vvatan2f(e.m_afWorkPhi, imL, reL, &bins);
    vvatan2f(e.m_afWorkPhiR, imR, reR, &bins);
    const float a = 1.0f + bv.posCenter, b = 1.0f - bv.posCenter;
    const __m128 va = Splat(a), vb = Splat(b), vaa = Splat(a * a), vbb = Splat(b * b);
    const __m128 one = Splat(1.0f), two = Splat(2.0f), signBit = Splat(-0.0f);
    for (int k = 0; k < bins; k += 4) {
        const __m128 pl = _mm_load_ps(e.m_afWorkPhi + k), pr = _mm_load_ps(e.m_afWorkPhiR + k);
        __m128 x = _mm_andnot_ps(signBit, _mm_mul_ps(_mm_sub_ps(pl, pr), Splat(kInvPiF)));
        x = _mm_min_ps(x, _mm_sub_ps(two, x));
        const __m128 x2 = _mm_mul_ps(x, x);
        const __m128 x3 = _mm_mul_ps(x, x2);
        const __m128 t = _mm_sub_ps(x3, one);
        const __m128 t2 = _mm_mul_ps(t, t);
        const __m128 t4 = _mm_mul_ps(t2, t2);
        const __m128 t8 = _mm_mul_ps(t4, t4);
        const __m128 t16 = _mm_mul_ps(t8, t8);
        const __m128 q = _mm_mul_ps(t8, t16);
        const __m128 rl = _mm_load_ps(reL + k), il = _mm_load_ps(imL + k);
        const __m128 rr = _mm_load_ps(reR + k), ir = _mm_load_ps(imR + k);
        const __m128 powerL = FmaV(rl, rl, _mm_mul_ps(il, il)), powerR = FmaV(rr, rr, _mm_mul_ps(ir, ir));
        const __m128 right = _mm_cmpgt_ps(_mm_mul_ps(powerL, vaa), _mm_mul_ps(powerR, vbb));
        const __m128 mre = Select(right, rr, rl), mim = Select(right, ir, il);
        _mm_store_ps(e.m_afReal[2] + k, mre);
        _mm_store_ps(e.m_afImag[2] + k, mim);
        // The centre's bin is one of the two side bins as they stand here: its power and phase are theirs.
        _mm_store_ps(e.m_afCentrePower + k, Select(right, powerR, powerL));
        _mm_store_ps(e.m_afCentrePhi + k, Select(right, pr, pl));
        const __m128 nmr = _mm_xor_ps(_mm_mul_ps(mre, q), signBit);
        const __m128 nmi = _mm_xor_ps(_mm_mul_ps(mim, q), signBit);
        _mm_store_ps(reL + k, FmaV(nmr, vb, rl));
        _mm_store_ps(imL + k, FmaV(nmi, vb, il));
        _mm_store_ps(reR + k, FmaV(nmr, va, rr));
        _mm_store_ps(imR + k, FmaV(nmi, va, ir));
    }
}

// The running sums u and w of the phase accumulation depend only on the source's ratio and the bin width.
void RunningSums(CKordelEngine& e, int s, float du, float dw)
{
    if (e.m_afRunFreqStep[s] == du && e.m_afRunPhaseStep[s] == dw) return;
    float u = 0.0f, w = 0.0f;
    float* uu = e.m_afRunFreq[s];
    float* ww = e.m_afRunPhase[s];
    for (int k = 0; k < CKordelEngine::kBins; ++k) {
        uu[k] = u;
        ww[k] = w;
        u = u + du;
        w = w + dw;
    }
    e.m_afRunFreqStep[s] = du;
    e.m_afRunPhaseStep[s] = dw;
}

float SourceRatio(const KordelBlockValues& bv, int s)
{
    const float rs = bv.shiftRatio * bv.sourceFactor[s];
    return IsFinite(rs) ? rs : bv.shiftRatio;
}

}  // namespace

template <>
void CKordelEngine::RenderFrameSpectral<KORDEL_RENDER_VARIANT>()
{
    const KordelBlockValues& bv = m_sBlock;
    if (bv.separation) Separate(*this, bv);

    const int bins = kBins;
    const int sources = bv.separation ? 3 : 2;
    for (int s = 0; s < sources; ++s) {
        if (bv.sourceGain[s] == 0.0f) continue;
        const float rs = SourceRatio(bv, s);
        float* re = m_afReal[s];
        float* im = m_afImag[s];
        float* prev = m_afPrevPhase[s];
        float* synth = m_afSynthPhase[s];

        // Analysis: magnitude, phase, and the true frequency from the phase change since the last frame.
        const float* power = m_afCentrePower;
        const float* phase = m_afCentrePhi;
        if (s != 2) {
            for (int k = 0; k < bins; k += 4) {
                const __m128 r = _mm_load_ps(re + k), i = _mm_load_ps(im + k);
                _mm_store_ps(m_afWorkPower + k, FmaV(r, r, _mm_mul_ps(i, i)));
            }
            vvatan2f(m_afWorkPhi, im, re, &bins);
            power = m_afWorkPower;
            phase = m_afWorkPhi;
        }
        vvrsqrtef(m_afWorkRsqrt, power, &bins);
        const float c = __builtin_fabsf(rs) / 3.0f + 1.0f;
        const __m128 vc = Splat(c), vrs = Splat(rs), vk4 = Splat(bv.freqDeviation);
        const __m128i one = _mm_set1_epi32(1), zero = _mm_setzero_si128();
        for (int k = 0; k < bins; k += 4) {
            const __m128 pw = _mm_load_ps(power + k);
            const __m128 mag = _mm_mul_ps(Splat(2.0f), _mm_mul_ps(pw, _mm_load_ps(m_afWorkRsqrt + k)));
            const __m128 phi = _mm_load_ps(phase + k);
            __m128 d = _mm_sub_ps(_mm_sub_ps(phi, _mm_load_ps(prev + k)), _mm_load_ps(m_afPhaseStep + k));
            _mm_store_ps(prev + k, phi);
            __m128i n = TruncSat(_mm_mul_ps(d, Splat(kInvPiF)));
            const __m128i odd = _mm_and_si128(n, one);
            const __m128i positive = _mm_cmpgt_epi32(n, zero);
            n = _mm_or_si128(_mm_and_si128(positive, _mm_add_epi32(n, odd)),
                             _mm_andnot_si128(positive, _mm_sub_epi32(n, odd)));
            d = FmaV(_mm_cvtepi32_ps(n), Splat(-kPiF), d);
            const __m128 f = FmaV(d, vk4, _mm_load_ps(m_afBinFreq + k));
            _mm_store_ps(m_afWorkMag + k, _mm_mul_ps(mag, vc));
            _mm_store_ps(m_afWorkFreq + k, _mm_mul_ps(f, vrs));
        }

        const float freq = EngineGetParameter(kKordelParFreq);
        const float thr = (bv.recalage + bv.recalage) * float(__builtin_exp(double(-(freq * rs))));
        ClearFloats(re, kBins);
        ClearFloats(im, kBins);

        // Synthesis phase: weak bins take the analysis phase, the others run on by their shifted frequency.
        if (bv.phaseRestart) {
            std::memcpy(synth, prev, sizeof(float) * kBins);
        } else {
            RunningSums(*this, s, rs * bv.binWidth, rs * kQuarterPiF);
            const __m128 ve = Splat(bv.binWidthInv * kQuarterPiF), vthr = Splat(thr);
            const __m128 weakLimit = Splat(kWeakMagnitude), fiftyPi = Splat(kKordelFiftyPi);
            const __m128 inf = Splat(__builtin_inff()), signBit = Splat(-0.0f);
            constexpr int kGroup = 8;  // vectors wrapped together, so that their subtraction chains overlap
            for (int k0 = 0; k0 < bins; k0 += 4 * kGroup) {
                __m128 p[kGroup];
                for (int g = 0; g < kGroup; ++g) {
                    const int k = k0 + 4 * g;
                    __m128 x = FmaV(_mm_sub_ps(_mm_load_ps(m_afWorkFreq + k), _mm_load_ps(m_afRunFreq[s] + k)), ve,
                                    _mm_load_ps(m_afRunPhase[s] + k));
                    x = _mm_add_ps(x, _mm_load_ps(synth + k));
                    // A phase that is no longer a number restarts from the analysis phase.
                    p[g] = Select(_mm_cmplt_ps(_mm_andnot_ps(signBit, x), inf), x, _mm_load_ps(prev + k));
                }
                // "while p > 50 pi: p = p - 50 pi", lane by lane: subtracting 0 leaves a finished lane as it is.
                int pending = 1;
                for (int pass = 0; pass < 64 && pending; ++pass) {
                    __m128 any = _mm_setzero_ps();
#pragma GCC unroll 8
                    for (int g = 0; g < kGroup; ++g) {
                        const __m128 above = _mm_cmpgt_ps(p[g], fiftyPi);
                        p[g] = _mm_sub_ps(p[g], _mm_and_ps(above, fiftyPi));
                        any = _mm_or_ps(any, above);
                    }
                    pending = _mm_movemask_ps(any);
                }
                for (int g = 0; g < kGroup; ++g) {
                    const int k = k0 + 4 * g;
                    if (_mm_movemask_ps(_mm_cmpgt_ps(p[g], fiftyPi))) {
                        alignas(16) float lanes[4];
                        _mm_store_ps(lanes, p[g]);
                        for (float& lane : lanes) lane = KordelWrapPhase(lane);
                        p[g] = _mm_load_ps(lanes);
                    }
                    const __m128 sm = _mm_load_ps(m_afWorkMag + k);
                    const __m128 weak = _mm_or_ps(_mm_cmple_ps(sm, weakLimit), _mm_cmplt_ps(sm, vthr));
                    _mm_store_ps(synth + k, Select(weak, _mm_load_ps(prev + k), p[g]));
                }
            }
        }

        // Phase index and target bin; the targets are four chains of additions, one per lane. The
        // resynthesis stops at the first target beyond the spectrum; weak bins add nothing, so their
        // magnitude is taken as 0 there (adding 0 leaves a bin as it is).
        const __m128i mask4095 = _mm_set1_epi32(4095), lastBin = _mm_set1_epi32(1023);
        const __m128 weakLimit = Splat(kWeakMagnitude);
        __m128 target = _mm_setr_ps(0.0f, rs, rs + rs, rs * 3.0f);
        const __m128 step = Splat(rs * 4.0f);
        int end = bins;
        for (int k = 0; k < bins; k += 4) {
            const __m128i idx = TruncSat(_mm_mul_ps(_mm_load_ps(synth + k), Splat(kPhaseToIndex)));
            _mm_store_si128(reinterpret_cast<__m128i*>(m_anWorkPhaseIdx + k), _mm_and_si128(idx, mask4095));
            const __m128i j = TruncSat(target);
            _mm_store_si128(reinterpret_cast<__m128i*>(m_anWorkTarget + k), j);
            const __m128 sm = _mm_load_ps(m_afWorkMag + k);
            _mm_store_ps(m_afWorkPower + k, _mm_and_ps(_mm_cmpgt_ps(sm, weakLimit), sm));
            const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(j, lastBin), _mm_cmplt_epi32(j, _mm_setzero_si128()));
            const int outsideLanes = _mm_movemask_ps(_mm_castsi128_ps(outside));
            if (outsideLanes) {
                end = k + __builtin_ctz(unsigned(outsideLanes));
                break;
            }
            target = _mm_add_ps(target, step);
        }

        // Resynthesis: each strong bin adds its magnitude at its phase into its target bin.
        const float* strong = m_afWorkPower;
        for (int k = 0; k < end; ++k) {
            const int32_t j = m_anWorkTarget[k];
            const int32_t ix = m_anWorkPhaseIdx[k];
            im[j] = FmaF(strong[k], m_afSin[ix], im[j]);
            re[j] = FmaF(strong[k], m_afCos[ix], re[j]);
        }
    }

    // Mix of the sources into the two output spectra, the same for the real and the imaginary arrays.
    const float hL = bv.sourceGain[0] * 0.5f, hR = bv.sourceGain[1] * 0.5f;
    const float pL = bv.sourcePan[0], pR = bv.sourcePan[1], pC = bv.sourcePan[2];
    const bool withCentre = bv.separation && bv.sourceGain[2] != 0.0f;
    const __m128 vhL = Splat(hL), vhR = Splat(hR);
    const __m128 lL = Splat(1.0f - pL), rL = Splat(1.0f + pL);
    const __m128 lR = Splat(1.0f - pR), rR = Splat(1.0f + pR);
    const __m128 lC = Splat(1.0f - pC), rC = Splat(1.0f + pC);
    const __m128 vhC = Splat((bv.sourceGain[2] * 1.4140000343322754f) * 0.5f);
    float* const outs[2][2] = {{m_afReal[0], m_afReal[1]}, {m_afImag[0], m_afImag[1]}};
    const float* const centre[2] = {m_afReal[2], m_afImag[2]};
    for (int part = 0; part < 2; ++part) {
        float* left = outs[part][0];
        float* right = outs[part][1];
        for (int k = 0; k < bins; k += 4) {
            const __m128 uL = _mm_mul_ps(_mm_load_ps(left + k), vhL);
            const __m128 uR = _mm_mul_ps(_mm_load_ps(right + k), vhR);
            __m128 accL = _mm_mul_ps(uL, lL), accR = _mm_mul_ps(uL, rL);
            if (withCentre) {
                const __m128 uC = _mm_mul_ps(_mm_load_ps(centre[part] + k), vhC);
                accL = FmaV(uC, lC, accL);
                accR = FmaV(uC, rC, accR);
            }
            _mm_store_ps(left + k, FmaV(uR, lR, accL));
            _mm_store_ps(right + k, FmaV(uR, rR, accR));
        }
    }
}

// The accumulator's first hop goes out, the rest moves down by a hop with this frame added on the way;
// the hop above the frame (always zero) moves into its top.
template <>
void CKordelEngine::RenderFrameOverlapAdd<KORDEL_RENDER_VARIANT>()
{
    const __m128 g = Splat((m_sBlock.outputGain * 0.0001220703125f) * 0.333f);
    for (int ch = 0; ch < 2; ++ch) {
        float* ola = m_afOla[ch];
        const float* re = m_afReal[ch];
        for (int n = 0; n < kHop; n += 4) {
            const __m128 x = _mm_mul_ps(_mm_load_ps(re + n), _mm_load_ps(m_afWindow + n));
            _mm_store_ps(m_afOutFifo[ch] + n, FmaV(x, g, _mm_load_ps(ola + n)));
        }
        for (int n = kHop; n < kFrameLength; n += 4) {
            const __m128 x = _mm_mul_ps(_mm_load_ps(re + n), _mm_load_ps(m_afWindow + n));
            _mm_store_ps(ola + n - kHop, FmaV(x, g, _mm_load_ps(ola + n)));
        }
        for (int n = kFrameLength; n < kFrameLength + kHop; n += 4) _mm_store_ps(ola + n - kHop, _mm_load_ps(ola + n));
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

template <>
void CKordelEngine::RenderBlock<KORDEL_RENDER_VARIANT>(float r, UInt32 frames, float sampleRate,
                                                       const float* inL, const float* inR, float* outL,
                                                       float* outR, bool syncRequest, bool phaseRequest)
{
    KordelBlockValues& bv = m_sBlock;
    const float sr = sampleRate;
    bv.sampleRate = sr;
    bv.binWidth = sr / 2048.0f;
    bv.binWidthInv = 1.0f / bv.binWidth;
    bv.freqDeviation = bv.binWidth * kFourOverPiF;

    // The parameter snapshot and the two request flags.
    bv.recalage = EngineGetParameter(kKordelParRecalage);
    bv.outputGain = EngineGetParameter(kKordelParGain);
    bv.sourceGain[0] = EngineGetParameter(kKordelParLeft);
    bv.sourceGain[2] = EngineGetParameter(kKordelParCenter);
    bv.sourceGain[1] = EngineGetParameter(kKordelParRight);
    bv.sourcePan[0] = EngineGetParameter(kKordelParPanLeft);
    bv.sourcePan[2] = EngineGetParameter(kKordelParPanCenter);
    bv.sourcePan[1] = EngineGetParameter(kKordelParPanRight);
    const AudioUnitParameterID shiftIds[3] = {kKordelParShiftLeft, kKordelParShiftRight, kKordelParShiftCenter};
    for (int s = 0; s < 3; ++s) {
        const float f = float(__builtin_exp2(double(EngineGetParameter(shiftIds[s]) / 12.0f)));
        bv.sourceFactor[s] = IsFinite(f) ? f : 1.0f;
    }
    bv.posCenter = EngineGetParameter(kKordelParPosCenter);
    float v = EngineGetParameter(kKordelParPlaybackSpeed);
    const float p24 = EngineGetParameter(kKordelParTempo);
    const float p25 = EngineGetParameter(kKordelParLoopLength);
    const float p26 = EngineGetParameter(kKordelParBufferLength);
    bv.separation = EngineGetParameter(kKordelParCenterSeparation) != 0.0f;
    const int32_t mode = TruncToInt(EngineGetParameter(kKordelParSync));
    bv.phaseRestart = phaseRequest;

    // Host tempo and synchronisation. An answer that is not a positive finite tempo is ignored.
    float T = p24;
    double beat = -1.0, tempo = double(p24);
    if (EngineGetBeatAndTempo(&beat, &tempo) && IsFinite(tempo) && tempo > 0) {
        if (mode == 1) {
            const float hostTempo = float(tempo);
            if (IsFinite(hostTempo) && hostTempo > 0 && hostTempo != p24) {
                T = hostTempo;
                EnginePublishParameter(kKordelParTempo, T);
            }
        } else if (mode == 2) {
            v = float(double(v) * (tempo / double(p24)));
        }
    }
    // A speed that is not a number would make every position of the read head NaN.
    if (!IsFinite(v)) v = 1.0f;
    bv.speed = v;
    bv.tempo = T;

    // Buffer length, cut to whole beats that fit the ring; never below one sample.
    float L = ((p26 * 60.0f) * sr) / T;
    if (L > float(kRecordLength)) {
        const float beats = __builtin_truncf((T * float(kRecordLength)) / (sr * 60.0f));
        if (beats >= 1.0f) {
            EnginePublishParameter(kKordelParBufferLength, beats);
            L = ((beats * 60.0f) * sr) / T;
        } else {
            EnginePublishParameter(kKordelParBufferLength, 1.0f);
            L = float(kRecordLength);
        }
    }
    if (!(L >= 1.0f)) L = 1.0f;
    const double length = double(L);
    int32_t N = int32_t(L);
    if (N > kRecordLength) N = kRecordLength;
    bv.bufferLength = length;
    bv.wholeBufferLength = N;

    float B = p25;
    if (p25 > p26) {
        EnginePublishParameter(kKordelParLoopLength, p26);
        B = p26;
    }
    bv.loopBeats = B;

    // The shift ratio compensates the speed; a ratio that is not a number falls back factor by factor.
    const float rr = IsFinite(r) ? r : 1.0f;
    const float R = rr / v;
    bv.shiftRatio = IsFinite(R) ? R : rr;

    if (bv.binWidth != m_fBinFreqWidth) {
        float a = 0.0f;
        for (int k = 0; k < kBins; ++k) {
            m_afBinFreq[k] = a;
            a = a + bv.binWidth;
        }
        m_fBinFreqWidth = bv.binWidth;
    }

    if (m_nFrameIdx == 0) m_nFrameIdx = 1792;
    if (syncRequest) {
        m_dReadPos = double(float(m_nWritePos) - 0.5f);
    }
    if (m_abReady[0] == 0) BuildTables();
    for (int s = 0; s < 3; ++s)
        if (m_abReady[s] == 0) ClearSource(s);

    // Capture of the whole block; a sample that is not a number is stored as 0.
    const int32_t S = m_nWritePos;
    for (UInt32 i = 0; i < frames; ++i) {
        const float xl = inL[i], xr = inR[i];
        m_afRecord[0][m_nWritePos] = IsFinite(xl) ? xl : 0.0f;
        m_afRecord[1][m_nWritePos] = IsFinite(xr) ? xr : 0.0f;
        m_nWritePos = int32_t(ModNonNegative(int64_t(m_nWritePos) + 1, N));
    }
    for (int pass = 0; pass < 4; ++pass)
        if (m_dReadPos < 0) m_dReadPos += length;

    // Playback: one interpolated sample per input sample, jumps by a loop length where the heads cross.
    const double speed = double(v);
    const double halfN = double(N) * 0.5, inverseN = 1.0 / double(N);
    int64_t w = int64_t(S) % N;
    for (UInt32 i = 0; i < frames; ++i, w = ModNonNegative(w + 1, N)) {
        double P0 = m_dReadPos;
        if (P0 < 0 || P0 >= length) m_dReadPos = WrapPosition(P0 + length, length);
        const double P = m_dReadPos;
        const int64_t ip = int64_t(P);
        m_dReadPos = P + speed;
        const double t = P - double(ip);
        const int64_t i0 = ModNonNegative(ip, N), i1 = ModNonNegative(ip + 1, N);
        for (int ch = 0; ch < 2; ++ch) {
            const double x0 = m_afRecord[ch][i0], x1 = m_afRecord[ch][i1];
            const double q = x0 * (1.0 - t);
            m_afInFifo[ch][m_nFrameIdx] = float(FmaD(t, x1, q));
        }
        const double Pn = P + speed;
        if (Pn < P0) P0 = P0 - length;
        // The write index, moved by whole rings to lie nearest the read head, so that a crossing at the
        // ring's wrap point is seen like any other.
        double wd = double(w);
        if (wd - P0 > halfN || wd - P0 <= -halfN) {
            wd += __builtin_floor((P0 - wd) * inverseN + 0.5) * double(N);
            if (wd - P0 > halfN)
                wd -= double(N);
            else if (wd - P0 <= -halfN)
                wd += double(N);
        }
        const double w1d = wd + 1.0;
        if (v > 1.0f) {
            if (P0 <= wd && Pn > w1d) {
                const float D = ((B * 60.0f) * sr) / T;
                m_dReadPos = Pn - double(D);
            }
        } else if (v < 1.0f) {
            if (wd < P0 && Pn <= w1d) {
                const float D = ((B * 60.0f) * sr) / T;
                m_dReadPos = Pn + double(D);
            }
        }
        if (m_dReadPos < 0 || m_dReadPos >= length) m_dReadPos = WrapPosition(m_dReadPos + length, length);

        outL[i] = m_afOutFifo[0][m_nFrameIdx - 1792];
        outR[i] = m_afOutFifo[1][m_nFrameIdx - 1792];
        if (++m_nFrameIdx > 2047) {
            RenderFrame<KORDEL_RENDER_VARIANT>();
            m_nFrameIdx = 1792;
        }
    }
}
