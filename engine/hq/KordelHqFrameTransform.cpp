// The HQ engine's frame transform and overlap-add (see the header).
#include "engine/hq/KordelHqFrameTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/hq/KordelHqVectorClones.h"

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
        VdspPrepareTransforms(kEvenLog2);
        m_pSetup = vDSP_create_fftsetup(kEvenLog2, kFFTRadix2);
        if (!m_pSetup) return false;
    }
    // The periodic Hann window: its squares over eight frames a hop apart sum to 3 at every sample.
    for (int n = 0; n < kLength; ++n)
        m_afWindow[n] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(n) / double(kLength)));
    Reset();
    return true;
}

void KordelHqFrameTransform::Reset() { std::memset(m_afOla, 0, sizeof m_afOla); }

KORDEL_HQ_VECTOR_CLONES
void KordelHqFrameTransform::TakeFrame(const float* ring, int32_t ringLength, int32_t end, float* turned) const
{
    // Oldest sample first, in at most two runs across the ring's wrap point, turned by half a frame:
    // turned[j] = frame[(j + 1024) mod 2048].
    constexpr int half = kLength / 2;
    int32_t start = end - (kLength - 1);
    if (start < 0) start += ringLength;
    const int32_t first = ringLength - start < kLength ? ringLength - start : kLength;
    // Split at the wrap point and at the half frame, so that every run is contiguous on both sides.
    const int32_t cuts[] = {0, std::min(first, half), half, std::max(first, half), kLength};
    for (int c = 0; c + 1 < 5; ++c) {
        const int32_t from = cuts[c], to = cuts[c + 1];
        if (from >= to) continue;
        const int32_t at = from < first ? start : -first;
        if (from < half)
            for (int32_t n = from; n < to; ++n) turned[n + half] = ring[n + at] * m_afWindow[n];
        else
            for (int32_t n = from; n < to; ++n) turned[n - half] = ring[n + at] * m_afWindow[n];
    }
}

void KordelHqFrameTransform::Unpack(const float* re, const float* im, KordelHqSpectrum& out) const
{
    constexpr int half = kLength / 2;
    std::memcpy(out.re, re, sizeof(float) * (half + 1));
    out.im[0] = 0;
    std::memcpy(&out.im[1], &im[1], sizeof(float) * (half - 1));
    out.im[half] = 0;
}

void KordelHqFrameTransform::Pack(const KordelHqSpectrum& spectrum, float* re, float* im) const
{
    // The even form counts the top bin twice, as the pair of bins 1024 and 3072 of the longer sequence.
    constexpr int half = kLength / 2;
    std::memcpy(re, spectrum.re, sizeof(float) * half);
    re[half] = 0.5f * spectrum.re[half];
    im[0] = 0;
    std::memcpy(&im[1], &spectrum.im[1], sizeof(float) * (half - 1));
}

// A forward and an inverse transform scale by 2 x 2048 here; the squared window sums to 3.
float KordelHqFrameTransform::SynthesisScale(float gain) { return gain * float(1.0 / (2.0 * kLength * 3.0)); }

void KordelHqFrameTransform::AddFrame(int channel, const float* turned, float gain)
{
    constexpr int half = kLength / 2;
    const float scale = SynthesisScale(gain);
    float* ola = m_afOla[channel];
    for (int n = 0; n < half; ++n) ola[n] += turned[n + half] * m_afWindow[n] * scale;
    for (int n = half; n < kLength; ++n) ola[n] += turned[n - half] * m_afWindow[n] * scale;
}

void KordelHqFrameTransform::Analyse(const float* ring, int32_t ringLength, int32_t end, KordelHqSpectrum& out)
{
    TakeFrame(ring, ringLength, end, m_afRe[0]);
    const DSPSplitComplex split{m_afRe[0], m_afIm[0]};
    VdspFftZripForwardEven(m_pSetup, &split, kEvenLog2, m_afScratch);
    Unpack(m_afRe[0], m_afIm[0], out);
}

void KordelHqFrameTransform::AnalysePair(const float* const ring[2], int32_t ringLength, int32_t end,
                                         KordelHqSpectrum out[2])
{
    for (int ch = 0; ch < 2; ++ch) TakeFrame(ring[ch], ringLength, end, m_afRe[ch]);
    const DSPSplitComplex left{m_afRe[0], m_afIm[0]}, right{m_afRe[1], m_afIm[1]};
    VdspFftZripForwardEvenPair(m_pSetup, &left, &right, kEvenLog2, m_afScratch);
    for (int ch = 0; ch < 2; ++ch) Unpack(m_afRe[ch], m_afIm[ch], out[ch]);
}

void KordelHqFrameTransform::Synthesise(int channel, const KordelHqSpectrum& spectrum, float gain)
{
    Pack(spectrum, m_afRe[0], m_afIm[0]);
    const DSPSplitComplex split{m_afRe[0], m_afIm[0]};
    VdspFftZripInverseEven(m_pSetup, &split, kEvenLog2, m_afScratch);
    AddFrame(channel, m_afRe[0], gain);
}

KORDEL_HQ_VECTOR_CLONES
void KordelHqFrameTransform::SynthesisePairAndEmit(const KordelHqSpectrum spectrum[2], float gain, float* left,
                                                   float* right)
{
    for (int ch = 0; ch < 2; ++ch) Pack(spectrum[ch], m_afRe[ch], m_afIm[ch]);
    const DSPSplitComplex l{m_afRe[0], m_afIm[0]}, r{m_afRe[1], m_afIm[1]};
    VdspFftZripInverseEvenPair(m_pSetup, &l, &r, kEvenLog2, m_afScratch);
    // AddFrame and EmitHop in one pass: each sum goes out, or a hop down the accumulator, where it is made.
    constexpr int half = kLength / 2;
    const float scale = SynthesisScale(gain);
    float* out[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        const float* turned = m_afRe[ch];
        float* ola = m_afOla[ch];
        for (int n = 0; n < kHop; ++n) out[ch][n] = ola[n] + turned[n + half] * m_afWindow[n] * scale;
        for (int n = kHop; n < half; ++n) ola[n - kHop] = ola[n] + turned[n + half] * m_afWindow[n] * scale;
        for (int n = half; n < kLength; ++n) ola[n - kHop] = ola[n] + turned[n - half] * m_afWindow[n] * scale;
        std::fill(ola + kLength - kHop, ola + kLength, 0.0f);
    }
}

void KordelHqFrameTransform::EmitHop(float* left, float* right)
{
    std::memcpy(left, m_afOla[0], sizeof(float) * kHop);
    std::memcpy(right, m_afOla[1], sizeof(float) * kHop);
    for (auto& ola : m_afOla) std::memmove(ola, ola + kHop, sizeof(float) * kLength);
}
