// A host for the HQ engine in tests and benchmarks: the 32 parameter values at their defaults, an optional
// host tempo, a log of the engine's publications (reserved up front, so that rendering allocates nothing),
// and whole-signal rendering in blocks of a chosen size.
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/CKordelParameters.h"
#include "engine/hq/KordelHqEngine.h"

class HqTestHost final : public KordelEngineHost {
public:
    struct Publication {
        uint32_t id;
        float value;
    };

    explicit HqTestHost(double rate = 44100.0) : sampleRate(rate), engine(std::make_unique<KordelHqEngine>())
    {
        for (uint32_t i = 0; i < kKordelParameterCount; ++i) values.value[i] = kKordelParameters[i].defaultValue;
        publications.reserve(1 << 16);
        engine->Prepare(sampleRate, 4096);
    }

    bool GetBeatAndTempo(double* beat, double* tempo) override
    {
        if (!hasTempo) return false;
        *beat = -1.0;
        *tempo = hostTempo;
        return true;
    }
    void PublishParameter(uint32_t id, float value) override
    {
        if (id < kKordelParameterCount) values.value[id] = value;
        if (publications.size() < publications.capacity()) publications.push_back({id, value});
    }

    float& operator[](uint32_t id) { return values.value[id]; }

    void Render(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames)
    {
        const float ratio = float(std::exp2(double(values[kKordelParShift]) / 12.0));
        engine->Process(values, ratio, inL, inR, outL, outR, frames, *this);
    }

    // The whole signal in blocks of `block` frames.
    void RenderAll(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                   std::vector<float>& outR, size_t block = 512)
    {
        outL.assign(inL.size(), 0.0f);
        outR.assign(inR.size(), 0.0f);
        for (size_t pos = 0; pos < inL.size(); pos += block) {
            const size_t n = std::min(block, inL.size() - pos);
            Render(&inL[pos], &inR[pos], &outL[pos], &outR[pos], uint32_t(n));
        }
    }

    // The whole signal and the engine's latency of silence after it, in blocks of `block` frames, with the
    // latency taken off the front: the output lines up with the input, sample for sample.
    void RenderAligned(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                       std::vector<float>& outR, size_t block = 512)
    {
        const size_t latency = engine->LatencySamples();
        std::vector<float> paddedL = inL, paddedR = inR;
        paddedL.resize(inL.size() + latency, 0.0f);
        paddedR.resize(inR.size() + latency, 0.0f);
        RenderAll(paddedL, paddedR, outL, outR, block);
        outL.erase(outL.begin(), outL.begin() + std::ptrdiff_t(latency));
        outR.erase(outR.begin(), outR.begin() + std::ptrdiff_t(latency));
    }

    // The whole signal in blocks whose sizes cycle through `cuts` (0 allowed); before each block,
    // before(blockIndex) may change the host or raise requests.
    template <class Before>
    void RenderInCuts(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                      std::vector<float>& outR, std::initializer_list<size_t> cuts, Before before)
    {
        size_t pos = 0;
        for (size_t block = 0; pos < inL.size(); ++block) {
            before(block);
            const size_t len = std::min(cuts.begin()[block % cuts.size()], inL.size() - pos);
            Render(&inL[pos], &inR[pos], &outL[pos], &outR[pos], uint32_t(len));
            pos += len;
        }
    }

    size_t CountPublications(uint32_t id) const
    {
        size_t n = 0;
        for (const Publication& p : publications) n += p.id == id;
        return n;
    }

    double sampleRate;
    KordelParameterValues values;
    bool hasTempo = false;
    double hostTempo = 120.0;
    std::vector<Publication> publications;
    std::unique_ptr<KordelHqEngine> engine;
};

// Takes the render path through everything it has: separation, three groups of shifts, a speed that makes the
// head jump, a host tempo that changes in every block (so that blocks publish), both requests, and blocks of
// many sizes (0 included). around(render) runs render() inside whatever the caller measures. Gives the left
// output and the number of publications.
template <class Around>
std::pair<std::vector<float>, size_t> HqStressRender(Around around)
{
    HqTestHost host;
    host[kKordelParShift] = 7.0f;
    host[kKordelParShiftLeft] = 2.0f;
    host[kKordelParShiftCenter] = -5.0f;
    host[kKordelParCenterSeparation] = 1.0f;
    host[kKordelParPlaybackSpeed] = 1.5f;
    host[kKordelParLoopLength] = 1.0f;
    host.hasTempo = true;
    const size_t n = 44100 * 3;
    std::vector<float> inL(n), inR(n), outL(n), outR(n);
    uint32_t seed = 1;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        inL[i] = float(seed >> 8) / 16777216.0f - 0.5f;
        inR[i] = 0.5f * inL[i] + 0.2f * float(std::sin(0.05 * double(i)));
    }
    around([&] {
        host.RenderInCuts(inL, inR, outL, outR, {512, 1, 333, 4096, 64, 0, 1000}, [&](size_t block) {
            host.hostTempo = 100.0 + double(block % 7);
            if (block % 50 == 7) host.engine->RequestSync();
            if (block % 30 == 3) host.engine->RequestPhaseRestart();
        });
    });
    return {outL, host.publications.size()};
}

