// The signal engine of the effect: parameter table, engine state, the block processor funFilter (record
// ring and read head, frame transform, centre separation, phase-vocoder pitch shift, mix and overlap-add).
// A plain class: the effect derives from it and answers the three questions the engine asks of its host.
//
// Real time: after the first frame that follows a reset, funFilter allocates nothing, takes no lock and
// makes no system call, provided PrepareTransforms ran once in the process beforehand.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/au/AudioUnitTypes.h"
#include "platform/vdsp/VectorLibrary.h"

// What one block fixed at its start, kept for inspection by tests and tools.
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
    float speed = 0;            // v after synchronisation
    float tempo = 0;            // T
    float loopBeats = 0;        // B
    double bufferLength = 0;    // L
    int32_t wholeBufferLength = 0;  // N
    float shiftRatio = 0;       // R = r / v
    bool phaseRestart = false;  // the block's copy of m_bPhaseRequest
};

class CKordelEngine {
public:
    static const AudioUnitParameterInfo s_asParInfo[32];  // filled at load time from kKordelParameters
    static constexpr UInt32 s_nbPar = 32;
    static const char* const s_asSyncValueNames[3];      // value strings of parameter 28

    static constexpr int32_t kRecordLength = 1048576;
    static constexpr int32_t kFrameLength = 2048;
    static constexpr int32_t kHop = 256;
    static constexpr int32_t kBins = 1024;
    static constexpr UInt32 kLatencySamples = 2048;

    CKordelEngine();
    virtual ~CKordelEngine();
    CKordelEngine(const CKordelEngine&) = delete;
    CKordelEngine& operator=(const CKordelEngine&) = delete;

    void EngineReset();
    static void PrepareTransforms();
    // The pitch ratio of the render path: 2^(shift / 12) in double precision, rounded to single.
    static Float32 ShiftRatio(Float32 shift);

    void funFilter(float r, UInt32 frames, long fftFrameSize, long osamp, float sampleRate, const float* inL,
                   const float* inR, float* outL, float* outR);
    void fft(int channel, long length, int direction);
    // funFilter through a given render build, 0 for any CPU or 1 with AVX2 and fused multiply-add, for tests
    // that compare the two; false (and nothing rendered) for a build this CPU cannot run.
    bool funFilterBuild(int variant, float r, UInt32 frames, float sampleRate, const float* inL,
                        const float* inR, float* outL, float* outR);

    // One frame and its stages, as funFilter runs them (public for the benchmark). They use m_sBlock.
    void RunFrame();
    void FrameLoad();        // window the input FIFO into the real arrays, move the FIFO on by a hop
    void FrameForward();     // the two forward transforms
    void FrameSpectral();    // separation, pitch shift of each source, mix
    void FrameInverse();     // clear the middle bin, the two inverse transforms
    void FrameOverlapAdd();  // windowed overlap-add, output FIFO, shift the accumulator

    std::atomic<int32_t> m_bSyncRequest{1};
    std::atomic<int32_t> m_bPhaseRequest{1};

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

    // The render builds: 0 for any x86-64 CPU, 1 with AVX2 and fused multiply-add (CKordelRender.inl).
    template <int Variant>
    void RenderBlock(float r, UInt32 frames, float sampleRate, const float* inL, const float* inR, float* outL,
                     float* outR, bool syncRequest, bool phaseRequest);
    template <int Variant>
    void RenderFrame();
    template <int Variant>
    void RenderFrameLoad();
    template <int Variant>
    void RenderFrameSpectral();
    template <int Variant>
    void RenderFrameOverlapAdd();

protected:
    // What the engine asks of its host, all on the render thread.
    virtual Float32 EngineGetParameter(AudioUnitParameterID id) = 0;  // live value, global scope, element 0
    virtual void EnginePublishParameter(AudioUnitParameterID id, Float32 value) = 0;  // set with notification
    virtual bool EngineGetBeatAndTempo(Float64* beat, Float64* tempo) = 0;  // false: the host has no callback

private:
    FFTSetup TransformSetup(int channel, int32_t log2n);
    void BuildTables();
    void ClearSource(int s);
};

#define KORDEL_DECLARE_RENDER_VARIANT(V)                                                                   \
    template <>                                                                                            \
    void CKordelEngine::RenderBlock<V>(float, UInt32, float, const float*, const float*, float*, float*, bool, \
                                       bool);                                                              \
    template <>                                                                                            \
    void CKordelEngine::RenderFrame<V>();                                                                  \
    template <>                                                                                            \
    void CKordelEngine::RenderFrameLoad<V>();                                                              \
    template <>                                                                                            \
    void CKordelEngine::RenderFrameSpectral<V>();                                                          \
    template <>                                                                                            \
    void CKordelEngine::RenderFrameOverlapAdd<V>();
KORDEL_DECLARE_RENDER_VARIANT(0)
KORDEL_DECLARE_RENDER_VARIANT(1)
#undef KORDEL_DECLARE_RENDER_VARIANT

// The name of the render build chosen for this CPU at load: "fma" or "baseline".
const char* KordelRenderVariant();
