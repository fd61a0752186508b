// The HQ engine's frame transform and overlap-add (see the header).
#include "engine/hq/KordelHqFrameTransform.h"

#include <cmath>
#include <cstring>

void KordelHqSpectrum::Clear()
{
    std::memset(re, 0, sizeof re);
    std::memset(im, 0, sizeof im);
}

KordelHqFrameTransform::~KordelHqFrameTransform()
{
    if (m_pSetup) vDSP_destroy_fftsetup(m_pSetup);
}

bool KordelHqFrameTransform::Prepare()
{
    if (!m_pSetup) {
        VdspPrepareTransforms(0);
        m_pSetup = vDSP_create_fftsetup(kLog2, kFFTRadix2);
        if (!m_pSetup) return false;
    }
    // The periodic Hann window: its squares over eight frames a hop apart sum to 3 at every sample.
    for (int n = 0; n < kLength; ++n)
        m_afWindow[n] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(n) / double(kLength)));
    Reset();
    return true;
}

void KordelHqFrameTransform::Reset() { std::memset(m_afOla, 0, sizeof m_afOla); }

void KordelHqFrameTransform::Analyse(const float* ring, int32_t ringLength, int32_t end, KordelHqSpectrum& out)
{
    // Oldest sample first, in at most two runs across the ring's wrap point.
    int32_t start = end - (kLength - 1);
    if (start < 0) start += ringLength;
    const int32_t first = ringLength - start < kLength ? ringLength - start : kLength;
    for (int32_t n = 0; n < first; ++n) m_afFrame[n] = ring[start + n] * m_afWindow[n];
    for (int32_t n = first; n < kLength; ++n) m_afFrame[n] = ring[n - first] * m_afWindow[n];

    // Turned by half a frame, held pairwise: sequence y[j] = frame[(j + 1024) mod 2048].
    constexpr int half = kLength / 2;
    for (int j = 0; j < half / 2; ++j) {
        m_afEven[j] = m_afFrame[half + 2 * j];
        m_afOdd[j] = m_afFrame[half + 2 * j + 1];
        m_afEven[half / 2 + j] = m_afFrame[2 * j];
        m_afOdd[half / 2 + j] = m_afFrame[2 * j + 1];
    }
    const DSPSplitComplex split{m_afEven, m_afOdd};
    vDSP_fft_zrip(m_pSetup, &split, 1, kLog2, kFFTDirection_Forward);
    out.re[0] = m_afEven[0];
    out.im[0] = 0;
    out.re[half] = m_afOdd[0];
    out.im[half] = 0;
    std::memcpy(&out.re[1], &m_afEven[1], sizeof(float) * (half - 1));
    std::memcpy(&out.im[1], &m_afOdd[1], sizeof(float) * (half - 1));
}

void KordelHqFrameTransform::Synthesise(int channel, const KordelHqSpectrum& spectrum, float gain)
{
    constexpr int half = kLength / 2;
    m_afEven[0] = spectrum.re[0];
    m_afOdd[0] = spectrum.re[half];
    std::memcpy(&m_afEven[1], &spectrum.re[1], sizeof(float) * (half - 1));
    std::memcpy(&m_afOdd[1], &spectrum.im[1], sizeof(float) * (half - 1));
    const DSPSplitComplex split{m_afEven, m_afOdd};
    vDSP_fft_zrip(m_pSetup, &split, 1, kLog2, kFFTDirection_Inverse);

    // A forward and an inverse transform scale by 2 x 4096; the squared window sums to 3.
    const float scale = gain * float(1.0 / (2.0 * kLength * 3.0));
    float* ola = m_afOla[channel];
    for (int j = 0; j < half / 2; ++j) {
        const int n = half + 2 * j, m = 2 * j;
        ola[n] += m_afEven[j] * m_afWindow[n] * scale;
        ola[n + 1] += m_afOdd[j] * m_afWindow[n + 1] * scale;
        ola[m] += m_afEven[half / 2 + j] * m_afWindow[m] * scale;
        ola[m + 1] += m_afOdd[half / 2 + j] * m_afWindow[m + 1] * scale;
    }
}

void KordelHqFrameTransform::EmitHop(float* left, float* right)
{
    std::memcpy(left, m_afOla[0], sizeof(float) * kHop);
    std::memcpy(right, m_afOla[1], sizeof(float) * kHop);
    for (auto& ola : m_afOla) std::memmove(ola, ola + kHop, sizeof(float) * kLength);
}
