// The classic engine's life cycle and its entry points: construction, prepare and reset, the transform
// wrapper, the tables built at the first block, and the choice, once at load, of the render build that suits
// the CPU.
#include "engine/CKordelEngine.h"
#include "engine/KordelIdentifiers.h"
#include "engine/KordelResidentMemory.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

static_assert(CKordelEngine::kLatencySamples == kKordelLatencyFrames, "the latency the effect reports");

// The stages of one render build.
struct KordelRenderTable {
    void (CKordelEngine::*block)(float, uint32_t, const float*, const float*, float*, float*, bool, bool);
    void (CKordelEngine::*frame)();
    void (CKordelEngine::*load)();
    void (CKordelEngine::*spectral)();
    void (CKordelEngine::*overlapAdd)();
    const char* name;

    template <int V>
    static constexpr KordelRenderTable Make(const char* name)
    {
        return {&CKordelEngine::RenderBlock<V>,     &CKordelEngine::RenderFrame<V>,
                &CKordelEngine::RenderFrameLoad<V>, &CKordelEngine::RenderFrameSpectral<V>,
                &CKordelEngine::RenderFrameOverlapAdd<V>, name};
    }
    static KordelRenderTable Choose()
    {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Make<1>("fma");
        return Make<0>("baseline");
    }
};

namespace {

const KordelRenderTable gRender = KordelRenderTable::Choose();

// True when n floats from p are all zero (either sign).
bool AllZero(const float* p, long n)
{
    __m128 acc = _mm_setzero_ps();
    long i = 0;
    for (; i + 4 <= n; i += 4) acc = _mm_or_ps(acc, _mm_loadu_ps(p + i));
    acc = _mm_andnot_ps(_mm_set1_ps(-0.0f), acc);
    bool zero = _mm_movemask_ps(_mm_cmpneq_ps(acc, _mm_setzero_ps())) == 0;
    for (; i < n; ++i) zero = zero && p[i] == 0.0f;
    return zero;
}

// Floating-point control for the block: flush subnormals (they would slow the per-bin stages down by a
// large factor near silence), round to nearest, no traps. Restored on return.
class FloatControl {
public:
    FloatControl() : mSaved(_mm_getcsr()) { _mm_setcsr((mSaved & ~0x6000u) | 0x8040u | 0x1F80u); }
    ~FloatControl() { _mm_setcsr(mSaved); }
    FloatControl(const FloatControl&) = delete;
    FloatControl& operator=(const FloatControl&) = delete;

private:
    unsigned mSaved;
};

}  // namespace

const char* KordelRenderVariant() { return gRender.name; }

CKordelEngine::CKordelEngine()
    : m_apFftSetup{nullptr, nullptr},
      m_fBinFreqWidth(std::numeric_limits<float>::quiet_NaN()),
      m_afRunFreqStep{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::quiet_NaN()},
      m_afRunPhaseStep{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::quiet_NaN()}
{
    // The reset state but for the ring, which Prepare clears off the render thread: an instance that is only
    // opened (a host scanning its plug-ins) neither pays for nor touches the ring's 8 MB.
    ResetState();
}

CKordelEngine::~CKordelEngine()
{
    for (FFTSetup& setup : m_apFftSetup) {
        if (setup) vDSP_destroy_fftsetup(setup);
        setup = nullptr;
    }
}

bool CKordelEngine::Prepare(double sampleRate, uint32_t)
{
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return false;
    // The render thread may only pick ready transform plans up; planning allocates and must not run there.
    VdspPrepareTransforms(12);
    m_fSampleRate = float(sampleRate);
    // The engine's pages, the ring's and the work arrays', come in here, in a few large pieces, rather than
    // one by one in the first blocks; the ring's come in empty.
    if (!m_bRingClear) {
        KordelDiscard(m_afRecord, sizeof m_afRecord);
        KordelBringIn(this, sizeof *this);
        m_bRingClear = true;
    }
    return true;
}

void CKordelEngine::Reset()
{
    ResetState();
    ClearRing();
}

void CKordelEngine::ClearRing()
{
    std::memset(m_afRecord, 0, sizeof m_afRecord);
    m_bRingClear = true;
}

void CKordelEngine::ResetState()
{
    m_nFrameIdx = 0;
    for (int32_t& ready : m_abReady) ready = 0;
    for (int ch = 0; ch < 2; ++ch) {
        if (m_apFftSetup[ch]) vDSP_destroy_fftsetup(m_apFftSetup[ch]);
        m_apFftSetup[ch] = nullptr;
        m_anFftLog2n[ch] = -1;
        m_asSplit[ch] = DSPSplitComplex{m_afReal[ch], m_afImag[ch]};
    }
    m_nWritePos = 0;
    m_dReadPos = double(-0.00001f);
    m_bSyncRequest.store(1, std::memory_order_relaxed);
    m_bPhaseRequest.store(1, std::memory_order_relaxed);
}

KordelBlockReport CKordelEngine::LastBlock() const
{
    KordelBlockReport report;
    report.speed = m_sBlock.speed;
    report.tempo = m_sBlock.tempo;
    report.loopBeats = m_sBlock.loopBeats;
    report.bufferLength = m_sBlock.bufferLength;
    report.shiftRatio = m_sBlock.shiftRatio;
    return report;
}

void CKordelEngine::Process(const KordelParameterValues& values, float pitchRatio, const float* inL,
                            const float* inR, float* outL, float* outR, uint32_t frames, KordelEngineHost& host)
{
    RunBlock(gRender.block, values, pitchRatio, inL, inR, outL, outR, frames, host);
}

bool CKordelEngine::ProcessWithBuild(int variant, const KordelParameterValues& values, float pitchRatio,
                                     const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
                                     KordelEngineHost& host)
{
    if (variant == 1 && !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))) return false;
    if (variant != 0 && variant != 1) return false;
    RunBlock(variant == 0 ? &CKordelEngine::RenderBlock<0> : &CKordelEngine::RenderBlock<1>, values, pitchRatio,
             inL, inR, outL, outR, frames, host);
    return true;
}

void CKordelEngine::RunBlock(BlockProc block, const KordelParameterValues& values, float pitchRatio,
                             const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
                             KordelEngineHost& host)
{
    // A host that renders without preparing still gets a silent ring, at the cost of clearing it here once.
    if (!m_bRingClear) ClearRing();
    FloatControl control;
    m_sValues = values;
    m_pHost = &host;
    const bool syncRequest = m_bSyncRequest.load(std::memory_order_relaxed) != 0;
    const bool phaseRequest = m_bPhaseRequest.load(std::memory_order_relaxed) != 0;
    if (syncRequest) m_bSyncRequest.store(0, std::memory_order_relaxed);
    (this->*block)(pitchRatio, frames, inL, inR, outL, outR, syncRequest, phaseRequest);
    if (phaseRequest) m_bPhaseRequest.store(0, std::memory_order_relaxed);
    m_pHost = nullptr;
}

void CKordelEngine::fft(int channel, long length, int direction)
{
    if (channel < 0 || channel > 1) return;
    int32_t log2n = 12;
    switch (length) {
    case 512: log2n = 10; break;
    case 1024: log2n = 11; break;
    case 4096: log2n = 13; break;
    default: break;
    }
    const DSPSplitComplex& split = m_asSplit[channel];
    const long n = 1L << (log2n - 1);
    if (!TransformSetup(channel, log2n)) return;
    // A frame with a zero after every sample and a spectrum with a clear upper half, the two shapes the
    // frame hands over, take the half-length transforms, which give the same values.
    if (direction == kFFTDirection_Forward) {
        if (AllZero(split.imagp, n))
            VdspFftZripForwardEven(m_apFftSetup[channel], &split, vDSP_Length(log2n), m_afFftScratch);
        else
            vDSP_fft_zrip(m_apFftSetup[channel], &split, 1, vDSP_Length(log2n), kFFTDirection_Forward);
    } else if (direction == kFFTDirection_Inverse) {
        if (AllZero(split.realp + n / 2, n / 2) && AllZero(split.imagp + n / 2, n / 2))
            VdspFftZripInverseEven(m_apFftSetup[channel], &split, vDSP_Length(log2n), m_afFftScratch);
        else
            vDSP_fft_zrip(m_apFftSetup[channel], &split, 1, vDSP_Length(log2n), kFFTDirection_Inverse);
    }
}

FFTSetup CKordelEngine::TransformSetup(int channel, int32_t log2n)
{
    if (m_anFftLog2n[channel] != log2n) {
        if (m_apFftSetup[channel]) vDSP_destroy_fftsetup(m_apFftSetup[channel]);
        m_apFftSetup[channel] = vDSP_create_fftsetup(vDSP_Length(log2n), kFFTRadix2);
        m_anFftLog2n[channel] = m_apFftSetup[channel] ? log2n : -1;
    }
    if (!m_apFftSetup[channel]) {
        // Without a transform the frame is silent rather than the window's raw samples.
        const size_t n = size_t(1) << (log2n - 1);
        std::memset(m_asSplit[channel].realp, 0, sizeof(float) * n);
        std::memset(m_asSplit[channel].imagp, 0, sizeof(float) * n);
    }
    return m_apFftSetup[channel];
}

void CKordelEngine::RunFrame() { (this->*gRender.frame)(); }
void CKordelEngine::FrameLoad() { (this->*gRender.load)(); }
void CKordelEngine::FrameSpectral() { (this->*gRender.spectral)(); }
void CKordelEngine::FrameOverlapAdd() { (this->*gRender.overlapAdd)(); }

// The frame's two transforms are fft(ch, 2048, +1) and fft(ch, 2048, -1) on the shapes the frame has just
// made, so they go to the half-length forms without looking at the arrays first, both channels in one
// complex transform each way.
static_assert(VdspPairScratchFloats(12) <= VdspScratchFloats(13), "the scratch holds the channels' pair");

// The frame reads bins 0 .. 1023 and the inverse entries 0 .. 1024, so the spectrum's mirrored upper half is
// not made.
void CKordelEngine::FrameForward()
{
    FFTSetup left = TransformSetup(0, 12), right = TransformSetup(1, 12);
    if (left && right) VdspFftZripForwardEvenPairLower(left, &m_asSplit[0], &m_asSplit[1], 12, m_afFftScratch);
}

void CKordelEngine::FrameInverse()
{
    // Of the upper half, the half-length inverse reads only the real entry at its middle; it writes every
    // real entry.
    for (int ch = 0; ch < 2; ++ch) m_afReal[ch][1024] = 0.0f;
    FFTSetup left = TransformSetup(0, 12), right = TransformSetup(1, 12);
    if (left && right) VdspFftZripInverseEvenPair(left, &m_asSplit[0], &m_asSplit[1], 12, m_afFftScratch);
}

void CKordelEngine::BuildTables()
{
    for (int n = 0; n < kFrameLength; ++n)
        m_afWindow[n] = float(0.5 - 0.5 * std::cos(double(n) * 6.2831854820251465 / 2047.0));
    for (int k = 0; k < 4096; ++k) {
        const double angle = 2.0 * k * 3.1415927410125732 * (1.0 / 4096.0);
        m_afCos[k] = float(std::cos(angle));
        m_afSin[k] = float(std::sin(angle));
    }
    float b = 0.0f;
    for (int k = 0; k < kBins; ++k) {
        m_afPhaseStep[k] = b;
        b = b + 0.7853981852531433f;
    }
}

void CKordelEngine::ClearSource(int s)
{
    std::memset(m_afReal[s], 0, sizeof m_afReal[s]);
    std::memset(m_afImag[s], 0, sizeof m_afImag[s]);
    std::memset(m_afPrevPhase[s], 0, sizeof m_afPrevPhase[s]);
    std::memset(m_afSynthPhase[s], 0, sizeof m_afSynthPhase[s]);
    if (s < 2) {
        std::memset(m_afInFifo[s], 0, sizeof m_afInFifo[s]);
        std::memset(m_afOutFifo[s], 0, sizeof m_afOutFifo[s]);
        std::memset(m_afOla[s], 0, sizeof m_afOla[s]);
    }
    m_abReady[s] = 1;
}

// Band, gate and formant of one source, between its analysis and its resynthesis. Its magnitudes come back
// from the reciprocal square roots of its powers, which the analysis leaves in place: 2 / r = 2 sqrt(power).
void CKordelEngine::ShapeSource(int s, int end, float rs)
{
    for (int k = 0; k < kBins; ++k) m_afShapeMag[k] = 2.0f / m_afWorkRsqrt[k];
    m_sShaping.Analyse(m_afShapeMag, m_sBlock.binWidth, m_sBlock.shaping[s]);
    m_sShaping.ShapePartials(m_afWorkPower, m_anWorkTarget, m_anWorkPhaseIdx, end, rs);
    m_sShaping.RestartRemovedPhases(m_afSynthPhase[s], m_afPrevPhase[s]);
}
