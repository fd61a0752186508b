// A host for the HQ engine in tests and benchmarks: the 32 parameter values at their defaults, an optional
// host tempo, a log of the engine's publications (reserved up front, so that rendering allocates nothing),
// and whole-signal rendering in blocks of a chosen size.
#pragma once

#include <cmath>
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
