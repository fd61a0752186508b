// Kordel HQ's transients: onsets found in real time in the frames at the read head, and what the engine
// does about them so that a shifted click or drum hit keeps its snap and gains no pre-echo.
//
// Detection: a transient is a rise of energy (6 dB against the last frame) in bins whose neighbours agree on
// one group delay, the phase slope across bins that puts an impulse at one place in the frame. That place,
// the energy-weighted group delay of the rising bins, is followed from frame to frame as the transient
// moves from the window's future edge to its centre (after Röbel, "A new approach to transient processing
// in the phase vocoder", DAFx 2003, which places the reset where the transient's centre of gravity crosses
// the frame's centre).
//
// The transient's part of a bin: all of the bins it rose in, and of every other bin whatever it holds beyond
// its power in the frame before the transient began (a steady tone's bins keep the tone's magnitude and
// give up the click's share; a drum's body that rises slower than 6 dB a frame is the drum's).
//
// Action: while the transient is still ahead of the frame's centre its part is silenced, since a frame
// that holds an impulse in its newer half, moved by regions, spreads it over the whole frame (the swish
// before a hit). From the frame where it reaches the centre, and while it stays in the frame, its part is
// taken out of the shift and mixed in unshifted: an impulse has no pitch to keep, and unshifted it comes out
// whole where it was; each later frame turns it so that the impulse lands where the onset frame put it,
// at any speed, and the onset frame carries the level that the silenced frames and the analysis hop leave
// out. Faster than 1x the turned part is windowed again and held on until what follows the transient can
// no longer come out before it. Then the bins go back to the shift with their phases restarted. A
// transient that never reaches the centre is released after a frame's length.
//
// Made once; Analyse allocates nothing, takes no lock and makes no system call.
#pragma once

#include <cstdint>

#include "engine/hq/KordelHqFrameTransform.h"

class KordelHqTransients {
public:
    static constexpr int kBins = KordelHqSpectrum::kBins;

    // kAhead: still ahead of the frame's centre; kOnset: reaching it; kCentred: past it and still in the
    // frame; kRelease: just gone from the frame.
    enum class State { kNone, kAhead, kOnset, kCentred, kRelease };

    void Reset();
    // One frame of both channels; hop is the samples the read head moved since the last frame, <= 0 after
    // a jump (which forgets a transient in progress).
    void Analyse(const KordelHqSpectrum& left, const KordelHqSpectrum& right, int hop);

    State FrameState() const { return m_eState; }
    // Bins whose phases restart at this frame (the onset's, and the same bins as it leaves the frame).
    const uint8_t* RestartBins() const { return m_abRestart; }
    // Samples from the frame's centre to the transient (positive: still ahead).
    float Position() const { return m_fPosition; }

    // This frame's care for the transient's part of each bin, taken out of both spectra: silenced while it
    // is ahead; from the onset on, while it is in the frame, moved into Part() turned so that it sits where
    // the onset frame put it (at the onset with the make-up that gives it its level in an unchanged stream), to
    // be mixed in without a shift: an impulse has no pitch to keep, and a shift would smear it over the frame.
    void Apply(KordelHqSpectrum& left, KordelHqSpectrum& right);
    bool HasPart() const { return m_eState == State::kOnset || m_eState == State::kCentred; }
    const KordelHqSpectrum* Part() const { return m_asPart; }

private:
    void SetGains(float gain, float delay);
    float Share(int k) const;  // the transient's part of bin k in this frame, 0 to 1

    KordelHqSpectrum m_asPart[2];
    KordelHqSpectrum m_sTurned;  // a part before its window
    alignas(64) float m_afPrevPower[kBins + 3];
    alignas(64) float m_afPower[kBins + 3];
    alignas(64) float m_afGainRe[kBins + 3];
    alignas(64) float m_afGainIm[kBins + 3];
    alignas(64) float m_afCrossRe[kBins + 3];  // each bin's cross-product with the next
    alignas(64) float m_afCrossIm[kBins + 3];
    alignas(64) uint8_t m_abRises[kBins + 3];
    alignas(64) uint8_t m_abCoherent[kBins + 3];
    // The bins that are followed or rise and agree with the next, their cross-products and angles.
    alignas(64) int16_t m_anFound[kBins + 3];
    alignas(64) float m_afFoundRe[kBins + 3];
    alignas(64) float m_afFoundIm[kBins + 3];
    alignas(64) float m_afAngle[kBins + 3];
    alignas(64) uint8_t m_abRising[kBins + 3];
    alignas(64) uint8_t m_abPending[kBins + 3];
    alignas(64) uint8_t m_abRestart[kBins + 3];
    // Each bin's power in the frame before the transient began, and the share of the bin taken as the
    // transient in this frame (1 in the transient's own bins).
    alignas(64) float m_afSteadyPower[kBins + 3];
    alignas(64) float m_afShare[kBins + 3];
    State m_eState = State::kNone;
    bool m_bPending = false;
    bool m_bPrevValid = false;
    int m_nAheadFrames = 0;
    float m_fPosition = 0;
    float m_fCentre = 0;  // the turn, in samples, that puts the transient where the onset frame did
    bool m_bCentred = false;  // a transient past its onset is still in the frame
    float m_fOnset = 0;       // where the onset frame found it
    int m_nTravel = 0;        // samples both the head and the output have moved since the onset
};
