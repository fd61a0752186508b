// The HQ engine's frame transform: a 2048-sample frame taken whole from the record ring at the read head,
// Hann-windowed, turned so that its centre is time zero (bin phases are then the phases at the frame's
// centre, and moving a bin to another place keeps them), and transformed into 1025 complex bins; and back:
// the inverse transform, the same window again and the overlap-add into the output, 256 samples a hop.
// Eight frames overlap; the squared window sums to exactly 3 over them, which the output scale undoes.
#pragma once

#include <cstdint>

#include "platform/vdsp/VectorLibrary.h"

struct KordelHqSpectrum {
    static constexpr int kBins = 1025;
    alignas(64) float re[1028];
    alignas(64) float im[1028];
    void Clear();
};

class KordelHqFrameTransform {
public:
    static constexpr int kLength = 2048;
    static constexpr int kHop = 256;
    static constexpr int kLog2 = 11;

    KordelHqFrameTransform() = default;
    ~KordelHqFrameTransform();
    KordelHqFrameTransform(const KordelHqFrameTransform&) = delete;
    KordelHqFrameTransform& operator=(const KordelHqFrameTransform&) = delete;

    // Off the render thread: the plan and the window. False when no plan can be made.
    bool Prepare();
    void Reset();

    // The frame of `ring` (length ringLength) whose newest sample is at index end.
    void Analyse(const float* ring, int32_t ringLength, int32_t end, KordelHqSpectrum& out);
    // Both channels' frames at once, through one complex transform.
    void AnalysePair(const float* const ring[2], int32_t ringLength, int32_t end, KordelHqSpectrum out[2]);
    // Resynthesises one output channel's spectrum and adds it into that channel's accumulator.
    void Synthesise(int channel, const KordelHqSpectrum& spectrum, float gain);
    // Both channels at once, through one complex transform, followed by EmitHop.
    void SynthesisePairAndEmit(const KordelHqSpectrum spectrum[2], float gain, float* left, float* right);
    // After both channels: the next hop's output, and the accumulators move on by a hop.
    void EmitHop(float* left, float* right);

    const float* Window() const { return m_afWindow; }

private:
    void TakeFrame(const float* ring, int32_t ringLength, int32_t end, float* turned) const;
    void Unpack(const float* re, const float* im, KordelHqSpectrum& out) const;
    void Pack(const KordelHqSpectrum& spectrum, float* re, float* im) const;
    void AddFrame(int channel, const float* turned, float gain);
    static float SynthesisScale(float gain);

    // A frame of 2048 samples is the even half of a 4096-sample sequence whose odd samples are zero: its
    // transform (and the inverse of a spectrum whose upper half is empty) is the library's fast even form,
    // which takes two channels in one complex transform.
    static constexpr int kEvenLog2 = kLog2 + 1;
    FFTSetup m_pSetup = nullptr;
    alignas(64) float m_afWindow[kLength];
    alignas(64) float m_afRe[2][kLength];
    alignas(64) float m_afIm[2][kLength];
    alignas(64) float m_afScratch[VdspPairScratchFloats(kEvenLog2)];
    alignas(64) float m_afOla[2][kLength + kHop];
};
