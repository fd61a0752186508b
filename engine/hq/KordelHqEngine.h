// Kordel HQ: the second engine behind the same controls. Frames are taken whole at the read head at the
// input's own rate (the analysis hop is the distance the head moved, speed x 256), so no band is lost at any
// speed and the head never interpolates; each source is shifted in pitch by moving peak regions with locked
// phases; the lanes of a group share one rotation per peak, which keeps the stereo image; and at Shift 0 and
// speed 1 the output is the input delayed by exactly 2048 samples.
//
// Real time: Prepare makes everything (the 8 MB ring, the transform plan, the tables); Process then
// allocates nothing, takes no lock and makes no system call. Its output does not depend on how the host cuts
// the signal into blocks, except through the once-per-block reading of the parameters and the host's tempo.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/KordelEngine.h"
#include "engine/hq/KordelHqFrameTransform.h"
#include "engine/hq/KordelHqPeakShifter.h"
#include "engine/hq/KordelHqReadHead.h"
#include "engine/hq/KordelHqSourceMix.h"
#include "engine/hq/KordelHqTransients.h"

class KordelHqEngine final : public KordelEngine {
public:
    static constexpr uint32_t kLatency = 2048;

    KordelHqEngine() = default;

    bool Prepare(double sampleRate, uint32_t maxFrames) override;
    void Reset() override;
    void Process(const KordelParameterValues& values, float pitchRatio, const float* inL, const float* inR,
                 float* outL, float* outR, uint32_t frames, KordelEngineHost& host) override;
    uint32_t LatencySamples() const override { return kLatency; }
    // The shift ratio reported is the one the frames apply: the read head needs no compensation of its speed.
    KordelBlockReport LastBlock() const override { return m_sReport; }

    // Bins whose peaks restart their phases at the next frame (a transient's bins); cleared after it.
    uint8_t* RestartBins() { return m_abRestartBins; }

private:
    void RunFrame(bool phaseRestart);

    bool m_bPrepared = false;
    double m_dSampleRate = 44100;

    KordelHqReadHead m_sHead;
    KordelHqFrameTransform m_sTransform;
    KordelHqPeakShifter m_sShifter;
    KordelHqSourceMix m_sMix;
    KordelHqTransients m_sTransients;

    KordelHqSourceMix::Settings m_sSettings;
    KordelShapingSettings m_asShaping[3];  // band, gate and formant of the left, right and centre sources
    float m_afRatio[KordelHqPeakShifter::kLanes] = {1, 1, 1, 1};

    KordelHqSpectrum m_asChannel[2];
    KordelHqSpectrum m_asLane[KordelHqPeakShifter::kLanes];
    KordelHqSpectrum m_asShifted[KordelHqPeakShifter::kLanes];
    alignas(64) float m_afOut[2][KordelHqFrameTransform::kHop];
    alignas(64) uint8_t m_abRestartBins[KordelHqSpectrum::kBins + 3] = {};
    int m_nHopIndex = 0;
    int64_t m_nLastTrail = 0;
    uint32_t m_nLastJumps = 0;
    bool m_bFramed = false;
    bool m_bRestartNext = true;
    float m_fGain = 1;
    KordelBlockReport m_sReport;
};

std::unique_ptr<KordelEngine> MakeKordelHqEngine();
