// What one source keeps of its spectrum, frame by frame: a frequency band (Min Freq, Max Freq), a spectral
// gate relative to the source's strongest bin (Gate), and its spectral envelope across a pitch shift
// (Formant). It works on the caller's analysis magnitudes and target bins, so any phase vocoder can use it.
// Every buffer is made at construction: a frame allocates nothing, takes no lock and makes no system call.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vdsp/VectorLibrary.h"

struct KordelShapingSettings {
    float gate = 0.0f;        // 0 off; above 0 a bin stays when its magnitude is at least gate x the strongest
    float minFreq = 0.5f;     // Hz; at its lowest there is no lower limit
    float maxFreq = 22050.0f; // Hz; at its highest there is no upper limit
    bool formant = false;     // keep the spectral envelope while partials move
};

class KordelSourceShaping {
public:
    // The ends of the band controls' ranges. At these ends a limit is off, so that the defaults keep every
    // bin (the DC bin, and at rates above 44.1 kHz the bins above 22050 Hz) and leave the output untouched.
    static constexpr float kLowestFreq = 0.5f;
    static constexpr float kHighestFreq = 22050.0f;
    // The formant envelope's lifter (seconds of quefrency): 1 up to kLifterStart, 0 from kLifterEnd.
    static constexpr float kLifterEnd = 0.004f;
    static constexpr float kLifterStart = 0.002f;
    // Valleys up to twice this wide (Hz) are filled before smoothing, those between harmonics up to 400 Hz
    // apart: the lifter then has nothing of them left to take.
    static constexpr float kValleyWidth = 200.0f;
    // The lowest partial is the first bin within this (natural log, -40 dB) of the strongest.
    static constexpr float kLowestPartial = -4.6051702f;
    // A partial's peak counts towards the envelope up to this (natural log, 12 dB) under the closing; a
    // Hann window's side lobes lie 31 dB and more under theirs. A peak's top is raised by at most
    // kMaxScallop (1.5 dB), the window's loss for a partial halfway between two bins.
    static constexpr float kPartialUnderHull = 1.3815511f;
    static constexpr float kMaxScallop = 0.17269388f;
    // The envelope never lies lower than this below the frame's strongest bin, and a bin is never raised by
    // more than kMaxBoost: a bin of numerical dust moved under a formant stays dust.
    static constexpr float kEnvelopeFloor = 1e-3f;  // -60 dB
    static constexpr float kMaxBoost = 31.622776f;  // +30 dB
    // A partial's bins are summed at their targets through the window's transform out to kKernelReach bins,
    // tabled every 1 / kKernelSteps bin; what the sum loses is made up by at most kMaxMakeUp, and what it
    // gains taken back by as much.
    static constexpr int kKernelReach = 4;
    static constexpr int kKernelSteps = 64;
    static constexpr float kMaxMakeUp = 4.0f;  // 12 dB

    // bins: half the frame length, a power of two from 256 to 2048 (the envelope's transforms are of four
    // times the bins, the lengths the vector library serves). Plans the envelope's transforms: call off the
    // real-time thread.
    explicit KordelSourceShaping(int bins = 1024);
    KordelSourceShaping(const KordelSourceShaping&) = delete;
    KordelSourceShaping& operator=(const KordelSourceShaping&) = delete;

    // True when the settings change nothing at this pitch ratio: the caller then skips the unit, and its
    // output is what it would be without it. Not a number counts as the control's neutral end.
    static bool IsNeutral(const KordelShapingSettings& s, float ratio)
    {
        return !(s.gate > 0.0f) && !(s.minFreq > kLowestFreq) && !(s.maxFreq < kHighestFreq) &&
               (!s.formant || ratio == 1.0f);
    }

    // One frame of one source. magnitude: bins analysis magnitudes (a bin of no power may be 0 or not a
    // number: it counts as silent); binWidth: the sample rate over the frame length, in Hz. Decides the bins
    // kept and, with Formant on, the envelope.
    void Analyse(const float* magnitude, float binWidth, const KordelShapingSettings& s);

    // The magnitudes about to be resynthesised: landing[k] goes from source bin k to target bin target[k]
    // (k < end). A removed bin's becomes 0; with Formant on a kept one is scaled by env(target) / env(k).
    // Targets outside the spectrum are taken as its nearest end.
    void Shape(float* landing, const int32_t* target, int end) const;
    // The same for a resynthesis that adds each source bin into its target bin at its synthesis phase
    // (phaseIndex[k], 4096 to a turn) and overlap-adds Hann-windowed frames of twice the bins, source bin k
    // heading for bin k x ratio. With Formant on, the bins of each partial (the run of bins whose magnitudes
    // climb to one peak) take one gain: the envelope's ratio at the partial's own frequency after and before
    // the shift, times a make-up for what its bins' sum loses or gains at that frequency once they are added
    // at their targets and phases, so that partials come out level with each other whatever the targets'
    // rounding does to their sums. The make-ups are scaled together to leave the partials' power as it was.
    void ShapePartials(float* landing, const int32_t* target, const int32_t* phaseIndex, int end, float ratio);
    // A removed bin's synthesis phase restarts from its analysis phase, as a silent bin's does.
    void RestartRemovedPhases(float* synthesisPhase, const float* analysisPhase) const;

    int Bins() const { return m_nBins; }
    bool Keeps(int k) const { return m_afKeep[size_t(k)] != 0.0f; }
    // The last envelope (linear, the scale of the magnitudes); valid after Analyse with Formant on.
    const float* Envelope() const { return m_afEnv.data(); }

private:
    void BuildLifter(float binWidth);
    void FitEnvelope(const float* magnitude, float binWidth);
    void Close(const float* x, float* out, int w);
    // What ShapePartials sums a partial's bins through: the window's transform at offsets of 1 / kKernelSteps
    // bin (re, im interleaved) and its magnitude, and cos and sin of a 4096th of a turn, interleaved.
    struct PartialTables {
        std::vector<float> kernel, kernelMag, turn;
    };
    static const PartialTables& TablesFor(int bins);
    static void BuildTables(int bins, PartialTables& tables);
    float LogEnvelopeAt(float bin) const;
    void SmoothLog(const float* logMagnitude, float* smooth);

    int m_nBins;
    int m_nLog2n;  // of the envelope's transforms: four times the bins
    FFTSetup m_pSetup;
    bool m_bFormant = false;
    float m_fLifterWidth = 0.0f;  // the bin width the lifter was built for
    std::vector<float> m_afKeep;    // 1 kept, 0 removed
    const PartialTables& m_sTables;
    std::vector<int32_t> m_anOwner;     // the peak each bin's magnitude climbs to
    std::vector<int32_t> m_anLeftPeak;  // the same, leftwards alone
    std::vector<float> m_afLogEnv;  // the envelope in log
    std::vector<float> m_afGain;    // each bin's partial's make-up
    std::vector<float> m_afLifter;  // per quefrency, 1 down to 0
    std::vector<float> m_afLog;     // log magnitude, floored
    std::vector<float> m_afFit;     // the log magnitudes before the closing
    std::vector<float> m_afHeld;    // the closing's first half
    std::vector<float> m_afPadded;  // its input, padded at both ends
    std::vector<float> m_afForward; // running extremes within blocks, forward and backward
    std::vector<float> m_afBackward;
    std::vector<float> m_afEnv;     // linear envelope
    std::vector<float> m_afInvEnv;  // its reciprocal
    std::vector<float> m_afRe;      // the transforms' split arrays
    std::vector<float> m_afIm;
    std::vector<float> m_afScratch;
};
