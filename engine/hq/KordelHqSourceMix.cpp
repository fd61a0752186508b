// The HQ engine's sources and their mix (see the header).
#include "engine/hq/KordelHqSourceMix.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBins = KordelHqSpectrum::kBins;

// out += a * x over the bins, skipped when a is 0.
void AddScaled(KordelHqSpectrum& out, const KordelHqSpectrum& x, float a)
{
    if (a == 0) return;
    for (int k = 0; k < kBins; ++k) {
        out.re[k] += a * x.re[k];
        out.im[k] += a * x.im[k];
    }
}

}  // namespace

void KordelHqSourceMix::CentreMask(const KordelHqSpectrum& left, const KordelHqSpectrum& right, float posCenter,
                                   float* mask)
{
    // A source placed at Pos Center has equal weighted channels: similarity 1 there, falling off either way.
    const float wl = 1.0f + posCenter, wr = 1.0f - posCenter;
    for (int k = 0; k < kBins; ++k) {
        const float lr = wl * left.re[k], li = wl * left.im[k];
        const float rr = wr * right.re[k], ri = wr * right.im[k];
        const float energy = lr * lr + li * li + rr * rr + ri * ri;
        float s = energy > 0 ? 2.0f * (lr * rr + li * ri) / energy : 0.0f;
        s = std::clamp(s, 0.0f, 1.0f);
        const float s2 = s * s, s4 = s2 * s2;
        mask[k] = s4 * s4;
    }
}

void KordelHqSourceMix::Split(const KordelHqSpectrum& left, const KordelHqSpectrum& right,
                              const Settings& settings, KordelHqSpectrum lanes[kLanes])
{
    if (!settings.separation) {
        lanes[kLeft] = left;
        lanes[kRight] = right;
        return;
    }
    CentreMask(left, right, settings.posCenter, m_afMask);
    for (int k = 0; k < kBins; ++k) {
        const float m = m_afMask[k];
        lanes[kCentreLeft].re[k] = m * left.re[k];
        lanes[kCentreLeft].im[k] = m * left.im[k];
        lanes[kCentreRight].re[k] = m * right.re[k];
        lanes[kCentreRight].im[k] = m * right.im[k];
        lanes[kLeft].re[k] = left.re[k] - lanes[kCentreLeft].re[k];
        lanes[kLeft].im[k] = left.im[k] - lanes[kCentreLeft].im[k];
        lanes[kRight].re[k] = right.re[k] - lanes[kCentreRight].re[k];
        lanes[kRight].im[k] = right.im[k] - lanes[kCentreRight].im[k];
    }
}

void KordelHqSourceMix::Mix(const KordelHqSpectrum lanes[kLanes], const Settings& settings, KordelHqSpectrum& left,
                            KordelHqSpectrum& right)
{
    left.Clear();
    right.Clear();
    for (int s = 0; s < 2; ++s) {
        const float g = settings.gain[s], p = settings.pan[s];
        if (g == 0) continue;
        AddScaled(left, lanes[s], g * (1.0f - p) * 0.5f);
        AddScaled(right, lanes[s], g * (1.0f + p) * 0.5f);
    }
    const float g = settings.gain[2], p = settings.pan[2];
    if (settings.separation && g != 0) {
        AddScaled(left, lanes[kCentreLeft], g * std::min(1.0f, 1.0f - p));
        AddScaled(left, lanes[kCentreRight], g * std::max(0.0f, -p));
        AddScaled(right, lanes[kCentreRight], g * std::min(1.0f, 1.0f + p));
        AddScaled(right, lanes[kCentreLeft], g * std::max(0.0f, p));
    }
}
