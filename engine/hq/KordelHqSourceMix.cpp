// The HQ engine's sources and their mix (see the header).
#include "engine/hq/KordelHqSourceMix.h"

#include <algorithm>
#include <cstring>

#include "engine/hq/KordelHqVectorClones.h"

namespace {

// Splits a stereo frame into lanes of left, right and optional centre, then sums the lanes back to
// two channels with a gain and pan per source. Split fills the lanes and keeps the separation's
// running state from frame to frame; Mix holds no state and reads only lanes and settings. Both
// need the same separation setting for a frame, since Split leaves the centre lanes unwritten when
// it is off.
constexpr int kBins = KordelHqSpectrum::kBins;

// out += a * x over the bins, skipped when a is 0. The first sum into an output is taken from zero, as
// it would be from a cleared spectrum (0 + -0 is +0), without clearing it first.
void AddScaled(KordelHqSpectrum& out, const KordelHqSpectrum& x, float a, bool& fresh)
{
    if (a == 0) return;
    if (fresh) {
        for (int k = 0; k < kBins; ++k) {
            out.re[k] = 0.0f + a * x.re[k];
            out.im[k] = 0.0f + a * x.im[k];
        }
        fresh = false;
        return;
    }
    for (int k = 0; k < kBins; ++k) {
        out.re[k] += a * x.re[k];
        out.im[k] += a * x.im[k];
    }
}

}  // namespace

void KordelHqSourceMix::Reset()
{
    m_sSeparation.Reset();
    m_bSeparating = false;
}

void KordelHqSourceMix::Split(const KordelHqSpectrum& left, const KordelHqSpectrum& right,
                              const Settings& settings, KordelHqSpectrum lanes[kLanes])
{
    if (!settings.separation) {
        lanes[kLeft] = left;
        lanes[kRight] = right;
        m_bSeparating = false;
        return;
    }
    // Separation has just come on: statistics smoothed over frames before it went off must not
    // shape the new weights.
    if (!m_bSeparating) m_sSeparation.Reset();
    m_bSeparating = true;
    m_sSeparation.Analyse(left, right, settings.posCenter);
    m_sSeparation.Centre(left, right, lanes[kCentreLeft], lanes[kCentreRight]);
    // Taking the sides as the remainder makes side plus centre give back the input, to rounding,
    // whatever the weights are.
    for (int k = 0; k < kBins; ++k) {
        lanes[kLeft].re[k] = left.re[k] - lanes[kCentreLeft].re[k];
        lanes[kLeft].im[k] = left.im[k] - lanes[kCentreLeft].im[k];
        lanes[kRight].re[k] = right.re[k] - lanes[kCentreRight].re[k];
        lanes[kRight].im[k] = right.im[k] - lanes[kCentreRight].im[k];
    }
}

KORDEL_HQ_VECTOR_CLONES
void KordelHqSourceMix::Mix(const KordelHqSpectrum lanes[kLanes], const Settings& settings, KordelHqSpectrum& left,
                            KordelHqSpectrum& right)
{
    bool freshLeft = true, freshRight = true;
    for (int s = 0; s < 2; ++s) {
        const float g = settings.gain[s], p = settings.pan[s];
        if (g == 0) continue;
        // Each side is panned as a mono source: gain 1 and pan -0.5 give 0.75 left and 0.25 right.
        AddScaled(left, lanes[s], g * (1.0f - p) * 0.5f, freshLeft);
        AddScaled(right, lanes[s], g * (1.0f + p) * 0.5f, freshRight);
    }
    const float g = settings.gain[2], p = settings.pan[2];
    if (settings.separation && g != 0) {
        // The centre keeps its stereo image, and panning folds the far channel into the near one:
        // at pan 0.25, left keeps 0.75 of the centre's left part, while right gets the other 0.25
        // plus its own part in full.
        AddScaled(left, lanes[kCentreLeft], g * std::min(1.0f, 1.0f - p), freshLeft);
        AddScaled(left, lanes[kCentreRight], g * std::max(0.0f, -p), freshLeft);
        AddScaled(right, lanes[kCentreRight], g * std::min(1.0f, 1.0f + p), freshRight);
        AddScaled(right, lanes[kCentreLeft], g * std::max(0.0f, p), freshRight);
    }
    // No term reached this output, so it still holds its earlier contents.
    if (freshLeft) left.Clear();
    if (freshRight) right.Clear();
}
