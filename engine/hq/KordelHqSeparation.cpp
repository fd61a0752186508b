// Kordel HQ's centre separation (see the header).
#include "engine/hq/KordelHqSeparation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/hq/KordelHqVectorClones.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
// The statistics follow each frame by this share: about ten frames, 60 ms.
constexpr float kFollow = 0.1f;
// The histogram keeps this share a frame: about 50 frames, 0.3 s.
constexpr float kKeep = 0.98f;
// A side's direction stays this far from the centre's (radians, about a tenth of the field).
constexpr double kMargin = 0.1;
// Diagonal loading of the model's covariance, relative to its power: keeps the weights finite where one
// source alone fills a bin.
constexpr double kLoading = 1e-3;

}  // namespace

void KordelHqSeparation::Reset()
{
    std::memset(m_afLL, 0, sizeof m_afLL);
    std::memset(m_afRR, 0, sizeof m_afRR);
    std::memset(m_afLR, 0, sizeof m_afLR);
    std::memset(m_afWeightL, 0, sizeof m_afWeightL);
    std::memset(m_afWeightR, 0, sizeof m_afWeightR);
    std::memset(m_afHistogram, 0, sizeof m_afHistogram);
}

void KordelHqSeparation::FindSides(double centreDirection)
{
    float best[2] = {0, 0};
    m_afSide[0] = 0;
    m_afSide[1] = float(kHalfPi);
    for (int i = 0; i < kDirections; ++i) {
        const double direction = (i + 0.5) * kHalfPi / kDirections;
        const int side = direction < centreDirection ? 0 : 1;
        if (std::fabs(direction - centreDirection) < kMargin || !(m_afHistogram[i] > best[side])) continue;
        best[side] = m_afHistogram[i];
        m_afSide[side] = float(direction);
    }
    // With no room on a side (the centre at an end of the field) that side holds nothing.
    m_abSide[0] = centreDirection - kMargin > 0;
    m_abSide[1] = centreDirection + kMargin < kHalfPi;
}

KORDEL_HQ_VECTOR_CLONES
void KordelHqSeparation::Analyse(const KordelHqSpectrum& left, const KordelHqSpectrum& right, float posCenter)
{
    const float pos = std::isfinite(posCenter) ? std::clamp(posCenter, -1.0f, 1.0f) : 0.0f;
    const double gl = 1.0 - pos, gr = 1.0 + pos;
    m_fGl = float(gl), m_fGr = float(gr);

    for (auto& h : m_afHistogram) h *= kKeep;
    for (int k = 0; k < kBins; ++k) {
        const float lr = left.re[k], li = left.im[k], rr = right.re[k], ri = right.im[k];
        const float pl = lr * lr + li * li, pr = rr * rr + ri * ri;
        m_afLL[k] += kFollow * (pl - m_afLL[k]);
        m_afRR[k] += kFollow * (pr - m_afRR[k]);
        m_afLR[k] += kFollow * (lr * rr + li * ri - m_afLR[k]);
        if (!(pl + pr > 0) || !std::isfinite(pl + pr)) continue;
        const float direction = std::atan2(std::sqrt(pr), std::sqrt(pl));
        m_afHistogram[std::min(kDirections - 1, int(direction * float(kDirections / kHalfPi)))] += pl + pr;
    }
    FindSides(std::atan2(gr, gl));

    // Each source's contribution to (LL, RR, LR) per unit of its power, and the least-squares map back from
    // the three statistics to the powers of the sources present (exact when all three are).
    double h[3][2] = {{gl, gr},
                      {std::cos(double(m_afSide[0])), std::sin(double(m_afSide[0]))},
                      {std::cos(double(m_afSide[1])), std::sin(double(m_afSide[1]))}};
    const bool present[3] = {true, m_abSide[0], m_abSide[1]};
    double a[3][3] = {};  // a[row][source]
    for (int s = 0; s < 3; ++s) {
        if (!present[s]) continue;
        a[0][s] = h[s][0] * h[s][0];
        a[1][s] = h[s][1] * h[s][1];
        a[2][s] = h[s][0] * h[s][1];
    }
    double n[3][3], rhs[3][3];  // normal equations a^T a p = a^T b, solved for the three unit b's
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            n[i][j] = present[i] && present[j] ? 0.0 : (i == j ? 1.0 : 0.0);
            for (int r = 0; r < 3; ++r) n[i][j] += a[r][i] * a[r][j];
            rhs[i][j] = a[j][i];
        }
    for (int c = 0; c < 3; ++c) {  // Gauss-Jordan, the matrix is positive definite
        const double pivot = n[c][c];
        if (!(std::fabs(pivot) > 1e-12)) continue;
        for (int j = 0; j < 3; ++j) n[c][j] /= pivot, rhs[c][j] /= pivot;
        for (int r = 0; r < 3; ++r) {
            if (r == c) continue;
            const double f = n[r][c];
            for (int j = 0; j < 3; ++j) n[r][j] -= f * n[c][j], rhs[r][j] -= f * rhs[c][j];
        }
    }

    for (int k = 0; k < kBins; ++k) {
        const double b[3] = {m_afLL[k], m_afRR[k], m_afLR[k]};
        double p[3];
        for (int s = 0; s < 3; ++s)
            p[s] = present[s] ? std::max(0.0, rhs[s][0] * b[0] + rhs[s][1] * b[1] + rhs[s][2] * b[2]) : 0.0;
        // Wiener weights w = pc R^-1 g, R = sum of p h h^T plus loading.
        double r00 = 0, r11 = 0, r01 = 0;
        for (int s = 0; s < 3; ++s) {
            r00 += p[s] * h[s][0] * h[s][0];
            r11 += p[s] * h[s][1] * h[s][1];
            r01 += p[s] * h[s][0] * h[s][1];
        }
        const double load = kLoading * (r00 + r11) + 1e-30;
        r00 += load, r11 += load;
        const double det = r00 * r11 - r01 * r01;
        const double wl = det > 0 ? p[0] * (r11 * gl - r01 * gr) / det : 0.0;
        const double wr = det > 0 ? p[0] * (r00 * gr - r01 * gl) / det : 0.0;
        m_afWeightL[k] = std::isfinite(wl) ? float(wl) : 0.0f;
        m_afWeightR[k] = std::isfinite(wr) ? float(wr) : 0.0f;
    }
}

KORDEL_HQ_VECTOR_CLONES
void KordelHqSeparation::Centre(const KordelHqSpectrum& left, const KordelHqSpectrum& right,
                                KordelHqSpectrum& centreLeft, KordelHqSpectrum& centreRight) const
{
    const float gl = m_fGl, gr = m_fGr;
    for (int k = 0; k < kBins; ++k) {
        const float wl = m_afWeightL[k], wr = m_afWeightR[k];
        const float re = wl * left.re[k] + wr * right.re[k], im = wl * left.im[k] + wr * right.im[k];
        centreLeft.re[k] = gl * re;
        centreLeft.im[k] = gl * im;
        centreRight.re[k] = gr * re;
        centreRight.im[k] = gr * im;
    }
}
