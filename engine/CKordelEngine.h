// The classic engine: record ring and read head, frame transform, centre separation, phase-vocoder pitch
// shift, mix and overlap-add, on the plain parameter values of each block. Its state is its own; the
// effect's glue drives it through KordelEngine.
//
// Real time: after Prepare, Process allocates nothing, takes no lock and makes no system call.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/KordelEngine.h"
#include "engine/KordelSourceShaping.h"
#include "platform/vdsp/VectorLibrary.h"

// What one block fixed at its start, read by the frame's stages.
struct KordelBlockValues {
    float sampleRate = 0;
    float binWidth = 0;      // sampleRate / 2048
    float binWidthInv = 0;   // 1 / binWidth
    float freqDeviation = 0; // binWidth * 4/pi
    float recalage = 0;      // parameter 1
    float outputGain = 0;    // parameter 3
    float sourceGain[3] = {};   // per source 0 left, 1 right, 2 centre: parameters 4, 6, 5
    float sourcePan[3] = {};    // parameters 7, 9, 8
    float sourceFactor[3] = {}; // 2^(parameters 19, 21, 20 / 12)
    float posCenter = 0;        // parameter 22
    bool separation = false;    // parameter 27 not 0
    float speed = 0;            // the read head's speed after synchronisation
    float tempo = 0;            // the tempo the lengths use
    float loopBeats = 0;        // the loop length used, in beats
    double bufferLength = 0;    // the ring's length in samples
    int32_t wholeBufferLength = 0;  // its whole samples
    float shiftRatio = 0;       // the pitch ratio over the speed
    bool phaseRestart = false;  // the block's copy of the phase-restart request
    KordelShapingSettings shaping[3];  // band, gate (parameters 10 to 18) and Formant (30), per source
};

class CKordelEngine final : public KordelEngine {
public:
    static constexpr int32_t kRecordLength = 1048576;
    static constexpr int32_t kFrameLength = 2048;
    static constexpr int32_t kHop = 256;
    static constexpr int32_t kBins = 1024;
    static constexpr uint32_t kLatencySamples = 2048;

    CKordelEngine();
    ~CKordelEngine() override;
    CKordelEngine(const CKordelEngine&) = delete;
    CKordelEngine& operator=(const CKordelEngine&) = delete;

    bool Prepare(double sampleRate, uint32_t maxFrames) override;
    void Reset() override;
    void Process(const KordelParameterValues& values, float pitchRatio, const float* inL, const float* inR,
                 float* outL, float* outR, uint32_t frames, KordelEngineHost& host) override;
    uint32_t LatencySamples() const override { return kLatencySamples; }
    KordelBlockReport LastBlock() const override;

    // Process through a given render build, 0 for any CPU or 1 with AVX2 and fused multiply-add, for tests
    // that compare the two; false (and nothing rendered) for a build this CPU cannot run.
    bool ProcessWithBuild(int variant, const KordelParameterValues& values, float pitchRatio, const float* inL,
                          const float* inR, float* outL, float* outR, uint32_t frames, KordelEngineHost& host);

    // One frame and its stages, as a block runs them (public for the benchmark and the stage tests).
    void RunFrame();
    void FrameLoad();        // window the input FIFO into the real arrays, move the FIFO on by a hop
    void FrameForward();     // the two forward transforms
    void FrameSpectral();    // separation, pitch shift of each source, mix
    void FrameInverse();     // clear the middle bin, the two inverse transforms
    void FrameOverlapAdd();  // windowed overlap-add, output FIFO, shift the accumulator

private:
    friend class CKordelEngineProbe;  // the stage tests and the benchmark's floor
    friend struct KordelRenderTable;  // the render builds, chosen at load

    template <int Variant>
    void RenderBlock(float r, uint32_t frames, const float* inL, const float* inR, float* outL, float* outR,
                     bool syncRequest, bool phaseRequest);
    template <int Variant>
    void TakeBlockValues(bool phaseRequest);
    template <int Variant>
    void SyncToHostTempo();
    template <int Variant>
    void ClampLengths();
    template <int Variant>
    void CompensateSpeed(float pitchRatio);
    template <int Variant>
    void StartBlock(bool syncRequest);
    template <int Variant>
    int32_t CaptureInput(const float* inL, const float* inR, uint32_t frames);
    template <int Variant>
    void PlayBack(int32_t start, float* outL, float* outR, uint32_t frames);
    template <int Variant>
    void RenderFrame();
    template <int Variant>
    void RenderFrameLoad();
    template <int Variant>
    void RenderFrameSpectral();
    template <int Variant>
    void RenderFrameOverlapAdd();
    template <int Variant>
    void RenderSeparation();
    template <int Variant>
    int AnalyseSource(int s, float rs);
    template <int Variant>
    void MixSources();
    void ShapeSource(int s, int end, float rs);
    template <int Variant>
    void RunningSums(int s, float du, float dw);

    using BlockProc = void (CKordelEngine::*)(float, uint32_t, const float*, const float*, float*, float*, bool,
                                              bool);
    void RunBlock(BlockProc block, const KordelParameterValues& values, float pitchRatio, const float* inL,
                  const float* inR, float* outL, float* outR, uint32_t frames, KordelEngineHost& host);
    void fft(int channel, long length, int direction);
    FFTSetup TransformSetup(int channel, int32_t log2n);
    void BuildTables();
    void ClearSource(int s);
    void ResetState();  // the reset state of everything but the ring
    void ClearRing();

    // The block's parameter values and host, set for the length of Process.
    KordelParameterValues m_sValues;
    KordelEngineHost* m_pHost = nullptr;
    float m_fSampleRate = 44100.0f;

    alignas(64) float m_afReal[3][2048];
    alignas(64) float m_afImag[3][2048];
    DSPSplitComplex m_asSplit[2];
    FFTSetup m_apFftSetup[2];
    int32_t m_anFftLog2n[2];
    alignas(64) float m_afInFifo[2][2048];
    alignas(64) float m_afOutFifo[2][256];
    alignas(64) float m_afPrevPhase[3][1024];
    alignas(64) float m_afSynthPhase[3][1024];
    alignas(64) float m_afOla[2][2304];
    int32_t m_nFrameIdx;
    int32_t m_abReady[3];
    alignas(64) float m_afWindow[2048];
    alignas(64) float m_afRecord[2][1048576];
    int32_t m_nWritePos;
    double m_dReadPos;
    bool m_bRingClear = false;  // false from construction until the ring is first cleared
    alignas(64) float m_afCos[4096];
    alignas(64) float m_afSin[4096];

    KordelBlockValues m_sBlock;

    // Per-block tables of the pitch shift: bin frequencies A (rebuilt when the bin width changes) and
    // expected phase steps B.
    alignas(64) float m_afBinFreq[1024];
    alignas(64) float m_afPhaseStep[1024];
    float m_fBinFreqWidth;
    // Running sums u and w of the phase accumulation, per source, kept while that source's ratio and the
    // bin width stay the same.
    alignas(64) float m_afRunFreq[3][1024];
    alignas(64) float m_afRunPhase[3][1024];
    float m_afRunFreqStep[3];
    float m_afRunPhaseStep[3];
    // Per-frame work arrays of one source.
    alignas(64) float m_afWorkPower[1024];
    alignas(64) float m_afWorkRsqrt[1024];
    alignas(64) float m_afWorkPhi[1024];
    alignas(64) float m_afWorkPhiR[1024];
    alignas(64) float m_afCentrePower[1024];  // the centre's power and phase, left by the separation
    alignas(64) float m_afCentrePhi[1024];
    alignas(64) float m_afWorkMag[1024];   // SM
    alignas(64) float m_afWorkFreq[1024];  // SF
    alignas(64) int32_t m_anWorkPhaseIdx[1024];
    alignas(64) int32_t m_anWorkTarget[1024];
    alignas(64) float m_afFftScratch[VdspScratchFloats(13)];
    // Band, gate and formant envelope of the source being resynthesised, and its analysis magnitudes.
    KordelSourceShaping m_sShaping;
    alignas(64) float m_afShapeMag[1024];
};

#define KORDEL_DECLARE_RENDER_VARIANT(V)                                                                      \
    template <>                                                                                               \
    void CKordelEngine::RenderBlock<V>(float, uint32_t, const float*, const float*, float*, float*, bool, bool); \
    template <>                                                                                               \
    void CKordelEngine::RenderFrame<V>();                                                                     \
    template <>                                                                                               \
    void CKordelEngine::RenderFrameLoad<V>();                                                                 \
    template <>                                                                                               \
    void CKordelEngine::RenderFrameSpectral<V>();                                                             \
    template <>                                                                                               \
    void CKordelEngine::RenderFrameOverlapAdd<V>();                                                           \
    template <>                                                                                               \
    void CKordelEngine::RenderSeparation<V>();                                                                \
    template <>                                                                                               \
    void CKordelEngine::RunningSums<V>(int, float, float);
KORDEL_DECLARE_RENDER_VARIANT(0)
KORDEL_DECLARE_RENDER_VARIANT(1)
#undef KORDEL_DECLARE_RENDER_VARIANT

// The name of the render build chosen for this CPU at load: "fma" or "baseline".
const char* KordelRenderVariant();
