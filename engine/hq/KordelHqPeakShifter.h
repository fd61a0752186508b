// The HQ engine's pitch shift and phase propagation: spectrum scaling with peak-locked phases, after Laroche
// and Dolson ("New phase-vocoder techniques for pitch-shifting, harmonizing and other exotic effects", 1999;
// "Improved phase vocoder time-scale modification of audio", 1999).
//
// A frame holds up to four lanes, complex spectra taken at the read head: the left and right sources, and
// the centre's left and right parts when separation is on. Lanes with the same pitch ratio form one group and
// are shifted together, so that everything in a group keeps its relative phases and levels:
//   - peaks are the bins whose summed power over the group's lanes beats the two bins either side; each peak
//     owns the bins from the lowest point below it to the lowest point above it;
//   - a peak's frequency comes from its phase change since the last frame over the analysis hop (the hop the
//     read head moved, speed x 256); its synthesis phase advances by ratio x frequency x 256, continuing the
//     phase of the peak whose region it lay in at the last frame;
//   - every bin of the region, in every lane of the group, is turned by the one rotation that takes the
//     peak's analysed phase to its synthesis phase (identity phase locking), and the region moves by the
//     whole number of bins nearest to ratio x frequency; the output's frequency is then set by the phase
//     advance, and the region's level is corrected for the remaining fraction of a bin by the analysis x
//     synthesis window's response there, so that a partial's level does not depend on where it falls;
//   - while shifting, a gliding partial's lobe, whose bins' frequencies climb by steady steps, stays one
//     region, and its weak edges move with it;
//   - where two partials' peaks are two or three bins apart, their main lobes share bins: the window's
//     response at the two peaks gives each partial's amplitude (with each partial's frequency taken again
//     from its amplitude's phase change), and each lobe's share of the bins between moves with its own
//     partial instead of with the region the bin lies in.
// At ratio 1 and a hop of 256 a rotation that is already 0 stays exactly 0: the frame passes unchanged.
#pragma once

#include <cstdint>

#include "engine/KordelSourceShaping.h"
#include "engine/hq/KordelHqFrameTransform.h"

class KordelHqPeakShifter {
public:
    static constexpr int kLanes = 4;
    static constexpr int kBins = KordelHqSpectrum::kBins;
    static constexpr int kMaxPeaks = kBins;

    struct Frame {
        const KordelHqSpectrum* in[kLanes] = {};
        KordelHqSpectrum* out[kLanes] = {};  // cleared by the caller
        float ratio[kLanes] = {1, 1, 1, 1};
        bool active[kLanes] = {};
        int analysisHop = 0;      // samples the read head moved since the last frame; <= 0 after a jump
        bool restart = false;     // synthesis phases restart from the analysed ones
        const uint8_t* restartBins = nullptr;  // optional: bins whose peaks restart their phase
        // Each lane's band, gate and formant (null: none), for bins of binWidth Hz.
        const KordelShapingSettings* shaping[kLanes] = {};
        float binWidth = 0;
    };

    void Prepare();
    void Reset();
    void Process(const Frame& frame);

private:
    struct Track {
        uint8_t members = 0;  // lanes of the group, one bit each; 0 when the track holds nothing
        int count = 0;
        float theta[kMaxPeaks];   // synthesis phase of each peak at the last frame
        float offset[kMaxPeaks];  // synthesis minus analysed phase
        int16_t move[kMaxPeaks];  // whole bins the region moved
        int16_t region[kBins];    // the peak each bin belonged to, or -1
        float bins[kMaxPeaks];    // the region's frequency, in bins
    };

    void ProcessGroup(const Frame& frame, uint8_t members, float ratio, Track& track);
    // Each bin's factor of the lane's band, gate and formant, from where this frame's regions move it.
    void ShapeLane(const KordelHqSpectrum& in, const KordelShapingSettings& settings, float binWidth);

    // Two overlapping lobes' frequencies ki and kj (in bins, from their peaks pi and pj) again, from the phase
    // change of their amplitudes solved through the lobes' responses a, b, c, e at the peaks in this frame's
    // channel sums and the last frame's. Out of line, reading the sums through members: holding them in the
    // group's loops slowed every frame by 5 %.
    __attribute__((noinline)) void RefinePair(int hop, int pi, int pj, float a, float b, float c, float e, float& ki,
                                              float& kj) const;
    // The analysis window's response d bins off a partial, relative to its centre.
    float LobeResponse(float d) const;
    // Peaks of partials this many bins apart or closer share their main lobes' bins.
    static constexpr int kLobeSpan = 3;

    static constexpr int kLobeSteps = 1024;
    float m_afLobe[kLobeSteps + 2];
    alignas(64) float m_afPower[kBins + 3];
    alignas(64) float m_afCrossRe[kBins + 3];
    alignas(64) float m_afCrossIm[kBins + 3];
    alignas(64) float m_afBins[kBins + 3];  // each bin's frequency, in bins
    alignas(64) int32_t m_anJoin[kBins + 3];  // whether the bin goes on with the run of the bin below
    alignas(64) float m_afStrongRe[kBins + 3];  // the stronger channel's sum of the group's lanes
    alignas(64) float m_afStrongIm[kBins + 3];
    alignas(64) float m_afPhase[kBins + 3];  // of that sum
    KordelHqSpectrum m_asChannelSum[2];
    const float* m_apSumRe[2] = {};  // the group's channel sums, this frame's and the last frame's
    const float* m_apSumIm[2] = {};
    const float* m_apPrevRe[2] = {};
    const float* m_apPrevIm[2] = {};
    KordelHqSpectrum m_asPrevSum[2];  // the same sums over the last frame
    // Each region's peak and what it continues, then its move, rotation (with its level correction) and phase.
    alignas(64) float m_afRegionPhase[kMaxPeaks];
    alignas(64) float m_afRegionBins[kMaxPeaks];
    alignas(64) float m_afLastMove[kMaxPeaks];
    alignas(64) float m_afLastBins[kMaxPeaks];  // a partial's frequency at the last frame, or kNoMove
    alignas(64) float m_afLastTheta[kMaxPeaks];
    alignas(64) float m_afLastOffset[kMaxPeaks];
    alignas(64) int32_t m_anContinues[kMaxPeaks];
    alignas(64) float m_afGain[kMaxPeaks];
    alignas(64) float m_afMove[kMaxPeaks];
    alignas(64) float m_afFraction[kMaxPeaks];
    alignas(64) float m_afTurn[kMaxPeaks];  // pi x fraction
    alignas(64) float m_afTurnSin[kMaxPeaks];
    alignas(64) float m_afTurnCos[kMaxPeaks];
    alignas(64) float m_afUr[kMaxPeaks];
    alignas(64) float m_afUi[kMaxPeaks];
    int16_t m_anMove[kMaxPeaks];
    // The same for each bin, from its region, and each bin of a lane turned.
    alignas(64) int32_t m_anBinMove[kBins + 3];
    alignas(64) float m_afBinUr[kBins + 3];
    alignas(64) float m_afBinUi[kBins + 3];
    alignas(64) float m_afTurnedRe[kBins + 3];
    alignas(64) float m_afTurnedIm[kBins + 3];
    KordelSourceShaping m_sShaping{kBins - 1};
    alignas(64) float m_afShapeMag[kBins + 3];
    alignas(64) float m_afShapeGain[kBins + 3];
    alignas(64) int32_t m_anShapeTarget[kBins + 3];
    int16_t m_anPeak[kMaxPeaks];
    int16_t m_anStart[kMaxPeaks + 1];
    alignas(64) float m_afTheta[kMaxPeaks];
    alignas(64) float m_afOffset[kMaxPeaks];
    struct Pair {                // two partials with overlapping main lobes
        int16_t first, second;   // their regions
        int16_t from, to;        // the bins told apart
        float inv[4];            // the inverse of the lobes' responses at the two peaks
        float hi[kLobeSpan + 1], hj[kLobeSpan + 1];  // each lobe's response over the bins, from the first peak
    };
    Pair m_asPairs[kMaxPeaks];
    int16_t m_anWide[kMaxPeaks];  // the regions of two bins or more
    KordelHqSpectrum m_asPrev[kLanes];  // each lane's spectrum at the last frame
    bool m_abPrevValid[kLanes] = {};
    Track m_asTrack[kLanes];  // one per group, kept under the group's lowest lane
};
