// Kordel HQ: the block loop and the frame (see the header).
#include "engine/hq/KordelHqEngine.h"

#include <cmath>
#include <cstring>

#include "engine/CKordelParameters.h"
#include "engine/KordelIdentifiers.h"

namespace {

float SemitoneFactor(float semitones)
{
    // Twelve semitones double the ratio: 12 gives 2, -12 gives 0.5, and 0 gives exactly 1, the
    // value RunFrame tests for when it looks for an unchanged pass. A shift that is not a number
    // falls back to 1, which leaves the pitch alone.
    const float f = float(std::exp2(double(semitones) / 12.0));
    return std::isfinite(f) ? f : 1.0f;
}

}  // namespace

std::unique_ptr<KordelEngine> MakeKordelHqEngine() { return std::make_unique<KordelHqEngine>(); }

bool KordelHqEngine::Prepare(double sampleRate, uint32_t)
{
    if (!kKordelEngines[size_t(KordelEngineKind::kHq)].RunsAt(sampleRate)) return false;
    if (!m_sTransform.Prepare()) return false;
    m_sHead.Prepare();
    m_sShifter.Prepare();
    m_dSampleRate = sampleRate;
    m_bPrepared = true;
    // Comes last because it reads the read head's jump count and clears the parts just prepared.
    Reset();
    return true;
}

void KordelHqEngine::Reset()
{
    m_sHead.Reset();
    m_sTransform.Reset();
    m_sShifter.Reset();
    m_sMix.Reset();
    m_sTransients.Reset();
    std::memset(m_afOut, 0, sizeof m_afOut);
    std::memset(m_abRestartBins, 0, sizeof m_abRestartBins);
    m_nHopIndex = 0;
    m_nLastTrail = 0;
    m_nLastJumps = m_sHead.Discontinuities();
    // Without an earlier frame there is no trail to compare with, so the first frame after this
    // gets an analysis hop of 0.
    m_bFramed = false;
    m_bRestartNext = true;
    // Both requests are taken by the next Process call, which passes the first on to the read
    // head's BeginBlock.
    m_bSyncRequest.store(1, std::memory_order_relaxed);
    m_bPhaseRequest.store(1, std::memory_order_relaxed);
}

// Settings are read once per block, while frames run whenever a hop of input has been gathered, so
// a frame uses the settings of the block in which its hop fills up. A block shorter than a hop may
// run no frame, a long one several.
void KordelHqEngine::Process(const KordelParameterValues& values, float pitchRatio, const float* inL,
                             const float* inR, float* outL, float* outR, uint32_t frames, KordelEngineHost& host)
{
    if (!m_bPrepared) {
        std::memset(outL, 0, sizeof(float) * frames);
        std::memset(outR, 0, sizeof(float) * frames);
        return;
    }
    // Reading and clearing in one step keeps a request that arrives meanwhile for the next block.
    // Relaxed order is enough for a flag that carries no other data.
    const bool sync = m_bSyncRequest.exchange(0, std::memory_order_relaxed) != 0;
    // A phase restart applies to the next frame, wherever the host's block boundaries fall.
    if (m_bPhaseRequest.exchange(0, std::memory_order_relaxed) != 0) m_bRestartNext = true;
    const KordelHqReadHead::Block& block = m_sHead.BeginBlock(values, m_dSampleRate, host, sync);

    // The read head's analysis keeps the pitch at any speed: the ratios are the shifts alone.
    const float ratio = std::isfinite(pitchRatio) && pitchRatio > 0 ? pitchRatio : 1.0f;
    m_afRatio[KordelHqSourceMix::kLeft] = ratio * SemitoneFactor(values[kKordelParShiftLeft]);
    m_afRatio[KordelHqSourceMix::kRight] = ratio * SemitoneFactor(values[kKordelParShiftRight]);
    // The centre is one source carried in two lanes, so both take the same ratio.
    m_afRatio[KordelHqSourceMix::kCentreLeft] = m_afRatio[KordelHqSourceMix::kCentreRight] =
        ratio * SemitoneFactor(values[kKordelParShiftCenter]);
    m_sSettings.separation = values[kKordelParCenterSeparation] != 0.0f;
    m_sSettings.posCenter = std::isfinite(values[kKordelParPosCenter]) ? values[kKordelParPosCenter] : 0.0f;
    const uint32_t gains[3] = {kKordelParLeft, kKordelParRight, kKordelParCenter};
    const uint32_t pans[3] = {kKordelParPanLeft, kKordelParPanRight, kKordelParPanCenter};
    for (int s = 0; s < 3; ++s) {
        // A gain that is not finite becomes 0, which also makes the source's lanes inactive in
        // RunFrame.
        m_sSettings.gain[s] = std::isfinite(values[gains[s]]) ? values[gains[s]] : 0.0f;
        m_sSettings.pan[s] = std::isfinite(values[pans[s]]) ? values[pans[s]] : 0.0f;
    }
    m_fGain = std::isfinite(values[kKordelParGain]) ? values[kKordelParGain] : 0.0f;
    const uint32_t gateIds[3] = {kKordelParGateLeft, kKordelParGateRight, kKordelParGateCenter};
    const uint32_t minIds[3] = {kKordelParMinFreqLeft, kKordelParMinFreqRight, kKordelParMinFreqCenter};
    const uint32_t maxIds[3] = {kKordelParMaxFreqLeft, kKordelParMaxFreqRight, kKordelParMaxFreqCenter};
    for (int s = 0; s < 3; ++s) {
        // These go through unchecked: IsNeutral's negated comparisons take not a number as the
        // control's neutral end.
        m_asShaping[s].gate = values[gateIds[s]];
        m_asShaping[s].minFreq = values[minIds[s]];
        m_asShaping[s].maxFreq = values[maxIds[s]];
        m_asShaping[s].formant = values[kKordelParFormant] >= 0.5f;
    }
    m_sReport.speed = block.speed;
    m_sReport.tempo = block.tempo;
    m_sReport.loopBeats = block.loopBeats;
    m_sReport.bufferLength = double(block.ringLength);
    m_sReport.shiftRatio = ratio;

    for (uint32_t i = 0; i < frames; ++i) {
        m_sHead.Capture(inL[i], inR[i]);
        // The output is read before RunFrame refills it, so each hop plays the frame made at the
        // end of the previous one, and the first hop after a Reset is silent. The index outlives
        // the block, so block sizes don't shift the frames.
        outL[i] = m_afOut[0][m_nHopIndex];
        outR[i] = m_afOut[1][m_nHopIndex];
        if (++m_nHopIndex == KordelHqFrameTransform::kHop) {
            RunFrame(m_bRestartNext);
            // Cleared only once a frame has run, so a request from a block that completes no hop
            // waits for one that does.
            m_bRestartNext = false;
            m_nHopIndex = 0;
        }
        m_sHead.Advance();
    }
}

// Takes one frame from the ring to the next hop of output: analyse the channels, split them into
// lanes, shift and shape the lanes, mix them back and synthesise. m_asChannel holds the input
// spectra up to the mix and the output spectra after it.
void KordelHqEngine::RunFrame(bool phaseRestart)
{
    const int32_t end = m_sHead.FrameEnd();
    const int64_t trail = m_sHead.TrailSamples();
    const uint32_t jumps = m_sHead.Discontinuities();
    int hop = 0;
    // How far the analysis moved since the last frame. With an unchanged trail it is kHop; a trail
    // grown by 10 samples gives kHop - 10. After a jump the two frames are not neighbours, and it
    // stays 0.
    if (m_bFramed && jumps == m_nLastJumps) hop = int(KordelHqFrameTransform::kHop + m_nLastTrail - trail);
    m_nLastTrail = trail;
    m_nLastJumps = jumps;
    m_bFramed = true;

    const float* const rings[2] = {m_sHead.Channel(0), m_sHead.Channel(1)};
    m_sTransform.AnalysePair(rings, m_sHead.RingLength(), end, m_asChannel);

    KordelHqPeakShifter::Frame frame;
    // The frame is exact only when the analysis moved by one full hop and every active lane has a
    // ratio of 1.
    bool exact = hop == KordelHqFrameTransform::kHop, shaped = false;
    for (int l = 0; l < KordelHqPeakShifter::kLanes; ++l) {
        // Lanes 0 and 1 are the left and right sources; the remaining lanes share source 2, the
        // centre, with its gain and shaping.
        const int source = l < 2 ? l : 2;
        frame.in[l] = &m_asLane[l];
        frame.out[l] = &m_asShifted[l];
        frame.ratio[l] = m_afRatio[l];
        frame.active[l] = m_sSettings.gain[source] != 0 && (l < 2 || m_sSettings.separation);
        frame.shaping[l] = &m_asShaping[source];
        if (frame.active[l] && m_afRatio[l] != 1.0f) exact = false;
        if (frame.active[l] && !KordelSourceShaping::IsNeutral(m_asShaping[source], m_afRatio[l])) shaped = true;
        // Only active lanes are shifted into and mixed; a lane is cleared again when it becomes active.
        if (frame.active[l]) m_asShifted[l].Clear();
    }
    // Frames that pass unchanged need no care for transients: the identity stays exact. Nor do shaped
    // sources get it, since the transient's part would pass their band, gate and formant unshaped.
    m_sTransients.Analyse(m_asChannel[0], m_asChannel[1], hop);
    const bool transient = !exact && !shaped && m_sTransients.FrameState() != KordelHqTransients::State::kNone;
    if (transient) {
        // Must come before Split, which builds the lanes from these same channel spectra.
        m_sTransients.Apply(m_asChannel[0], m_asChannel[1]);
        const uint8_t* onset = m_sTransients.RestartBins();
        for (int k = 0; k < KordelHqSpectrum::kBins; ++k) m_abRestartBins[k] |= onset[k];
    }
    m_sMix.Split(m_asChannel[0], m_asChannel[1], m_sSettings, m_asLane);

    frame.analysisHop = hop;
    frame.binWidth = float(m_dSampleRate / KordelHqFrameTransform::kLength);
    frame.restart = phaseRestart;
    frame.restartBins = m_abRestartBins;
    m_sShifter.Process(frame);
    // Cleared after the shifter has read it, so an onset restarts its bins for one frame only.
    std::memset(m_abRestartBins, 0, sizeof m_abRestartBins);

    KordelHqSourceMix::Mix(m_asShifted, m_sSettings, m_asChannel[0], m_asChannel[1]);
    if (transient && m_sTransients.HasPart()) {
        // The transient's unshifted part, through the side sources' gains and pans.
        KordelHqSourceMix::Settings sides = m_sSettings;
        // Changed on a copy, since m_sSettings must still hold for further frames in this block.
        sides.separation = false;
        // The lanes serve as scratch here: the shifter is done with them, and the next frame's
        // Split comes before their next use.
        KordelHqSourceMix::Mix(m_sTransients.Part(), sides, m_asLane[0], m_asLane[1]);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < KordelHqSpectrum::kBins; ++k) {
                m_asChannel[ch].re[k] += m_asLane[ch].re[k];
                m_asChannel[ch].im[k] += m_asLane[ch].im[k];
            }
    }
    m_sTransform.SynthesisePairAndEmit(m_asChannel, m_fGain, m_afOut[0], m_afOut[1]);
}
