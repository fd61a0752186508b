// Kordel HQ's centre separation: each bin's share of the source placed at Pos Center, found from where the
// energy comes from in the stereo field, not from which channel is weaker (after Avendano and Jot, "A
// frequency-domain approach to multichannel upmix", JAES 2004).
//
// Every source is taken as panned by amplitude: the centre along g = (1 - Pos Center, 1 + Pos Center), and
// the material on either side of it along the strongest direction of a panning histogram on that side (the
// energy of every bin by its direction atan2(|R|, |L|), forgotten over about 0.3 s). Each bin's running
// statistics (the two channels' powers and their cross-power, smoothed over about ten frames) are then
// split into the powers of these three sources, and the centre is the Wiener estimate of its source from
// both channels: a real weight per channel and bin, s = wL L + wR R, so that a side source that shares a bin
// with the centre is cancelled rather than let through at the mask's share. The centre's image in the
// channels is g s; what remains of each channel is the side sources, so the three sum back to the input.
//
// Made once; Analyse and Centre allocate nothing, take no lock and make no system call.
#pragma once

#include "engine/hq/KordelHqFrameTransform.h"

class KordelHqSeparation {
public:
    static constexpr int kBins = KordelHqSpectrum::kBins;
    static constexpr int kDirections = 90;

    void Reset();
    // One frame: statistics, the sides' directions and each bin's weights for the centre at posCenter.
    void Analyse(const KordelHqSpectrum& left, const KordelHqSpectrum& right, float posCenter);
    // The centre's image in each channel, from the frame given to Analyse.
    void Centre(const KordelHqSpectrum& left, const KordelHqSpectrum& right, KordelHqSpectrum& centreLeft,
                KordelHqSpectrum& centreRight) const;

    const float* WeightLeft() const { return m_afWeightL; }
    const float* WeightRight() const { return m_afWeightR; }
    // The directions (radians, 0 all left, pi/2 all right) taken for the sides left and right of the centre.
    float SideDirection(int side) const { return m_afSide[side]; }

private:
    void FindSides(double centreDirection);

    alignas(64) float m_afLL[kBins + 3];
    alignas(64) float m_afRR[kBins + 3];
    alignas(64) float m_afLR[kBins + 3];
    alignas(64) float m_afWeightL[kBins + 3];
    alignas(64) float m_afWeightR[kBins + 3];
    float m_afHistogram[kDirections];
    float m_afSide[2] = {0, 1.5707964f};
    bool m_abSide[2] = {true, true};
    float m_fGl = 1, m_fGr = 1;
};
