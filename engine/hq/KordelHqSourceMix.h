// The HQ engine's sources and their mix. Without separation the sources are the two channels. With it, each
// bin's centre part (the source placed at Pos Center, found by the separation) is taken out of the channels
// into a stereo centre source, its image in the two channels, so that the three sources sum back to the input.
// After the pitch shift the sources are mixed into the two output spectra: a side source by the linear pan
// law (pan -1 all left, 0 half to each side), the stereo centre by a balance that is neutral at pan 0 and
// folds one side into the other towards the ends.
#pragma once

#include "engine/hq/KordelHqFrameTransform.h"
#include "engine/hq/KordelHqSeparation.h"

class KordelHqSourceMix {
public:
    enum Lane { kLeft = 0, kRight = 1, kCentreLeft = 2, kCentreRight = 3, kLanes = 4 };

    struct Settings {
        bool separation = false;
        float posCenter = 0;
        float gain[3] = {1, 1, 1};  // left, right, centre sources
        float pan[3] = {-1, 1, 0};
    };

    void Reset();
    // The lanes of one frame from the two channel spectra.
    void Split(const KordelHqSpectrum& left, const KordelHqSpectrum& right, const Settings& settings,
               KordelHqSpectrum lanes[kLanes]);
    // The shifted lanes into the output spectra (overwritten).
    static void Mix(const KordelHqSpectrum lanes[kLanes], const Settings& settings, KordelHqSpectrum& left,
                    KordelHqSpectrum& right);

private:
    KordelHqSeparation m_sSeparation;
    bool m_bSeparating = false;  // the separation's statistics follow the frames; they restart with it
};
