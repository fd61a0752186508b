// Kordel HQ's transients (see the header).
#include "engine/hq/KordelHqTransients.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/hq/KordelHqVectorClones.h"
#include "platform/vdsp/VectorLibrary.h"

namespace {

constexpr int kFrame = KordelHqFrameTransform::kLength;
constexpr double kTwoPi = 6.283185307179586;
// A bin rises when its power grows fourfold (6 dB) over a frame.
constexpr float kRise = 4.0f;
// Neighbouring bins agree on a group delay when their normalised cross-product is at least this long.
constexpr float kCoherence = 0.8f;
// A transient starts when its rising bins carry this share of the frame's energy, in at least kMinBins, or
// when they are at least kWideBins, a quarter of all bins (an impulse under a louder steady sound).
constexpr double kShare = 0.2;
constexpr int kMinBins = 8;
constexpr int kWideBins = KordelHqSpectrum::kBins / 4;
// The make-up gain at the onset stays within a factor of this either way, or of what an onset half an
// analysis hop from the centre needs, if more.
constexpr double kMaxMakeUp = 4.0;

// The window at t samples from the frame's centre.
double Window(double t) { return std::fabs(t) < kFrame / 2 ? 0.5 + 0.5 * std::cos(kTwoPi * t / kFrame) : 0.0; }

// The gain that gives an impulse at t in the onset frame the weight it has in an unchanged stream, where
// the eight frames over it add their analysis times synthesis windows to 3: the frames before are
// silenced, and each frame after, Ha further on in the input and 256 in the output, adds its two windows.
float MakeUp(double t, int hop)
{
    // Faster than 1x each later frame windows its turned part once more (see Apply).
    const bool turned = hop > KordelHqFrameTransform::kHop;
    double after = 0;
    for (int j = 1; t - double(j) * hop > -kFrame / 2; ++j) {
        const double out = Window(t - double(j) * KordelHqFrameTransform::kHop);
        after += Window(t - double(j) * hop) * out * (turned ? out : 1.0);
    }
    const double here = Window(t) * Window(t);
    // At 4x the hop is half a frame: an onset may sit where the window is 1/2, a quarter of the weight, and
    // the frame after it holds nothing of it, so it needs 12.
    const double edge = std::max(Window(0.5 * hop), 0.5);
    const double most = std::max(kMaxMakeUp, 3.0 / (edge * edge));
    return float(here > 0 ? std::clamp((3.0 - after) / here, 1.0 / kMaxMakeUp, most) : 1.0);
}

}  // namespace

void KordelHqTransients::Reset()
{
    std::memset(m_afPrevPower, 0, sizeof m_afPrevPower);
    std::memset(m_afPower, 0, sizeof m_afPower);
    std::memset(m_abPending, 0, sizeof m_abPending);
    std::memset(m_abRestart, 0, sizeof m_abRestart);
    std::memset(m_afSteadyPower, 0, sizeof m_afSteadyPower);
    std::memset(m_afShare, 0, sizeof m_afShare);
    for (int k = 0; k < kBins + 3; ++k) m_afGainRe[k] = 1.0f, m_afGainIm[k] = 0.0f;
    m_bCentred = false;
    m_nTravel = 0;
    m_fCentre = 0;
    m_eState = State::kNone;
    m_bPending = false;
    m_bPrevValid = false;
    m_nAheadFrames = 0;
    m_fPosition = 0;
}

KORDEL_HQ_VECTOR_CLONES
void KordelHqTransients::Analyse(const KordelHqSpectrum& left, const KordelHqSpectrum& right, int hop)
{
    if (m_eState != State::kNone) {
        for (int k = 0; k < kBins; ++k) m_afGainRe[k] = 1.0f, m_afGainIm[k] = 0.0f;
        std::memset(m_abRestart, 0, sizeof m_abRestart);
        std::memset(m_afShare, 0, sizeof m_afShare);
    }
    m_eState = State::kNone;
    for (int k = 0; k < kBins; ++k) {
        const float p = left.re[k] * left.re[k] + left.im[k] * left.im[k] + right.re[k] * right.re[k] +
                        right.im[k] * right.im[k];
        // A sum of squares is finite exactly when it is at most the largest float (NaN compares false).
        m_afPower[k] = p <= std::numeric_limits<float>::max() ? p : 0.0f;
    }
    if (hop <= 0 || !m_bPrevValid) {
        m_bPending = false;
        m_bCentred = false;
        std::memset(m_abPending, 0, sizeof m_abPending);
    }

    // Rising bins with one group delay that lies ahead, and where that delay puts them.
    double rising = 0, weight = 0, delay = 0, pendingWeight = 0, pendingDelay = 0;
    int count = 0;
    std::memset(m_abRising, 0, sizeof m_abRising);
    // The bins that rise or are followed and whose neighbours agree, found over whole arrays; then their
    // angles at once, and their sums in order.
    int found = 0;
    for (int k = 1; k < kBins - 1; ++k) {
        const float p = m_afPower[k], q = m_afPower[k + 1];
        const float cr = left.re[k + 1] * left.re[k] + left.im[k + 1] * left.im[k] + right.re[k + 1] * right.re[k] +
                         right.im[k + 1] * right.im[k];
        const float ci = left.im[k + 1] * left.re[k] - left.re[k + 1] * left.im[k] + right.im[k + 1] * right.re[k] -
                         right.re[k + 1] * right.im[k];
        const bool rises = m_bPrevValid & (p > kRise * m_afPrevPower[k]);
        m_abRises[k] = rises;
        m_afCrossRe[k] = cr;
        m_afCrossIm[k] = ci;
        m_abCoherent[k] = (rises | (m_abPending[k] != 0)) & (p > 0) & (q > 0) &
                          (cr * cr + ci * ci >= kCoherence * kCoherence * p * q);
    }
    // Eight flags at a time, most of them none.
    m_abCoherent[0] = 0;
    static_assert((kBins - 1) % 8 == 0);
    for (int w = 0; w < kBins - 1; w += 8) {
        uint64_t flags;
        std::memcpy(&flags, m_abCoherent + w, sizeof flags);
        if (flags == 0) continue;
        for (int k = w; k < w + 8; ++k) {
            m_anFound[found] = int16_t(k);
            found += m_abCoherent[k];
        }
    }
    for (int i = 0; i < found; ++i) {
        m_afFoundRe[i] = m_afCrossRe[m_anFound[i]];
        m_afFoundIm[i] = m_afCrossIm[m_anFound[i]];
    }
    vvatan2f(m_afAngle, m_afFoundIm, m_afFoundRe, &found);
    for (int i = 0; i < found; ++i) {
        const int k = m_anFound[i];
        const float p = m_afPower[k];
        const bool rises = m_abRises[k];
        const float magnitude = std::sqrt(m_afFoundRe[i] * m_afFoundRe[i] + m_afFoundIm[i] * m_afFoundIm[i]);
        const double t = -double(m_afAngle[i]) * kFrame / kTwoPi;
        if (m_abPending[k]) pendingWeight += magnitude, pendingDelay += magnitude * t;
        if (!rises || !(t > 0)) continue;
        m_abRising[k] = 1;
        rising += double(p);
        weight += magnitude;
        delay += magnitude * t;
        ++count;
    }
    // The frame's energy only when it decides, in four running sums (the bins a multiple of four apart).
    const auto total = [&] {
        double sum[4] = {};
        int k = 0;
        for (; k + 4 <= kBins; k += 4)
            for (int j = 0; j < 4; ++j) sum[j] += double(m_afPower[k + j]);
        for (; k < kBins; ++k) sum[0] += double(m_afPower[k]);
        return (sum[0] + sum[1]) + (sum[2] + sum[3]);
    };
    if (!m_bPending && !m_bCentred && count >= kMinBins && (count >= kWideBins || rising > kShare * total())) {
        m_bPending = true;
        m_nAheadFrames = 0;
        std::memcpy(m_afSteadyPower, m_afPrevPower, sizeof m_afSteadyPower);
        pendingWeight = weight;
        pendingDelay = delay;
    }
    if (m_bPending && !m_bCentred)
        for (int k = 0; k < kBins; ++k) m_abPending[k] |= m_abRising[k];

    const int step = hop > 0 ? hop : KordelHqFrameTransform::kHop;
    if (m_bCentred) {
        // After the onset the transient's bins stay turned so that it sits where the onset frame put it,
        // until it has left the frame and, faster than 1x, until the synthesis window has moved a frame on
        // too (the frames between would put what follows the transient before it); then they restart from
        // their own phases.
        m_nTravel += std::min(step, KordelHqFrameTransform::kHop);
        if (m_fOnset - float(m_nTravel) > -float(kFrame / 2)) {
            m_eState = State::kCentred;
            // Where the output expects it: a synthesis hop further back for each frame.
            m_fCentre += float(KordelHqFrameTransform::kHop - step);
            // Faster than 1x the turn moves the frame's content later by -m_fCentre; from half a frame on,
            // what the synthesis window would keep of it is what came round from the frame's newer end.
            SetGains(m_fCentre > -float(kFrame / 2) ? 1.0f : 0.0f, m_fCentre);
        } else {
            m_eState = State::kRelease;
            for (int k = 0; k < kBins; ++k) m_abRestart[k] = m_abPending[k];
            m_bCentred = false;
            std::memset(m_abPending, 0, sizeof m_abPending);
        }
    } else if (m_bPending) {
        m_fPosition = pendingWeight > 0 ? float(pendingDelay / pendingWeight) : 0.0f;
        if (m_fPosition * 2 > float(step) && m_nAheadFrames < kFrame / step) {
            m_eState = State::kAhead;
            ++m_nAheadFrames;
            SetGains(0.0f, 0.0f);
        } else {
            m_eState = State::kOnset;
            m_fCentre = 0;
            SetGains(MakeUp(double(m_fPosition), step), m_fCentre);
            for (int k = 0; k < kBins; ++k) m_abRestart[k] = m_abPending[k];
            m_bPending = false;
            m_bCentred = true;
            m_nTravel = 0;
            m_fOnset = m_fPosition;
        }
    }
    std::memcpy(m_afPrevPower, m_afPower, sizeof m_afPrevPower);
    m_bPrevValid = true;
}

float KordelHqTransients::Share(int k) const
{
    if (m_abPending[k]) return 1.0f;
    const float p = m_afPower[k];
    if (!(p > 0.0f)) return 0.0f;
    return std::clamp(1.0f - std::sqrt(m_afSteadyPower[k] / p), 0.0f, 1.0f);
}

void KordelHqTransients::SetGains(float gain, float delay)
{
    // A delay of t samples is the phase 2 pi k t / 2048 at bin k; turning by its opposite moves it to 0.
    const double step = kTwoPi * double(delay) / kFrame;
    for (int k = 0; k < kBins; ++k) {
        const float share = Share(k);
        m_afShare[k] = share;
        if (share == 0.0f) continue;
        m_afGainRe[k] = share * gain * float(std::cos(step * k));
        m_afGainIm[k] = share * gain * float(std::sin(step * k));
    }
}

void KordelHqTransients::Apply(KordelHqSpectrum& left, KordelHqSpectrum& right)
{
    if (m_eState == State::kNone || m_eState == State::kRelease) return;
    const bool part = HasPart();
    if (part) {
        m_asPart[0].Clear();
        m_asPart[1].Clear();
    }
    KordelHqSpectrum* channel[2] = {&left, &right};
    for (int k = 0; k < kBins; ++k) {
        if (m_afShare[k] == 0.0f) continue;
        const float gr = m_afGainRe[k], gi = m_afGainIm[k], rest = 1.0f - m_afShare[k];
        for (int ch = 0; ch < 2; ++ch) {
            KordelHqSpectrum& s = *channel[ch];
            if (part) {
                m_asPart[ch].re[k] = s.re[k] * gr - s.im[k] * gi;
                m_asPart[ch].im[k] = s.re[k] * gi + s.im[k] * gr;
            }
            s.re[k] *= rest;
            s.im[k] *= rest;
        }
    }
    // Turned, the part's frame is shifted round in time: what passes one edge comes in at the other, before
    // the transient in the output. A window on the turned frame, the spectrum's three-bin sum, takes it off.
    if (m_eState == State::kCentred && m_fCentre < 0.0f)
        for (KordelHqSpectrum& p : m_asPart) {
            std::memcpy(&m_sTurned, &p, sizeof m_sTurned);
            const float* re = m_sTurned.re;
            const float* im = m_sTurned.im;
            p.re[0] = 0.5f * re[0] + 0.5f * re[1];
            p.im[0] = 0.5f * im[0];
            for (int k = 1; k < kBins - 1; ++k) {
                p.re[k] = 0.5f * re[k] + 0.25f * (re[k - 1] + re[k + 1]);
                p.im[k] = 0.5f * im[k] + 0.25f * (im[k - 1] + im[k + 1]);
            }
            p.re[kBins - 1] = 0.5f * re[kBins - 1] + 0.5f * re[kBins - 2];
            p.im[kBins - 1] = 0.5f * im[kBins - 1];
        }
}
