// A reference host for the classic engine: 32 parameter values starting at their defaults, an optional host
// tempo, a log of the engine's publications, and the glue above the engine (the parameter values of each
// block, the pitch ratio from Shift), so that tests render exactly what the effect will. Publications are
// logged into storage reserved up front, so the render path stays free of allocation under test.
#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/CKordelEngine.h"
#include "engine/CKordelParameters.h"
#include "tests/engine/CKordelEngineProbe.h"

class FakeEngineHost final : public KordelEngineHost {
public:
    struct Publication {
        uint32_t id;
        float value;
    };

    FakeEngineHost() : engine(std::make_unique<CKordelEngine>())
    {
        for (uint32_t i = 0; i < kKordelParameterCount; ++i) params[i] = kKordelParameters[i].defaultValue;
        publications.reserve(1 << 16);
        engine->Prepare(sampleRate, 4096);
        mPreparedRate = sampleRate;
    }

    static std::unique_ptr<FakeEngineHost> Make() { return std::make_unique<FakeEngineHost>(); }

    void Render(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames)
    {
        RenderBuild(-1, inL, inR, outL, outR, frames);
    }

    // Through a given render build (0 baseline, 1 fused; -1 the one chosen for this CPU); false when this CPU
    // cannot run it.
    bool RenderBuild(int variant, const float* inL, const float* inR, float* outL, float* outR, uint32_t frames)
    {
        // A test that changes the rate prepares again, as the effect does when it is initialised again.
        if (sampleRate != mPreparedRate) {
            engine->Prepare(sampleRate, 4096);
            mPreparedRate = sampleRate;
        }
        KordelParameterValues values;
        for (uint32_t i = 0; i < kKordelParameterCount; ++i) values.value[i] = params[i];
        const float ratio = KordelShiftRatio(params[kKordelParShift]);
        if (variant < 0) {
            engine->Process(values, ratio, inL, inR, outL, outR, frames, *this);
            return true;
        }
        return engine->ProcessWithBuild(variant, values, ratio, inL, inR, outL, outR, frames, *this);
    }

    // Renders a whole stereo signal in blocks of `block` frames (the first block may differ).
    void RenderAll(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                   std::vector<float>& outR, size_t block, size_t firstBlock = 0)
    {
        outL.assign(inL.size(), 0.0f);
        outR.assign(inR.size(), 0.0f);
        size_t pos = 0;
        bool first = true;
        while (pos < inL.size()) {
            size_t n = first && firstBlock ? firstBlock : block;
            if (n > inL.size() - pos) n = inL.size() - pos;
            Render(inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos, uint32_t(n));
            pos += n;
            first = false;
        }
    }

    size_t CountPublications(uint32_t id) const
    {
        size_t n = 0;
        for (const Publication& p : publications) n += p.id == id;
        return n;
    }

    CKordelEngineProbe Probe() { return CKordelEngineProbe(*engine); }

    std::unique_ptr<CKordelEngine> engine;
    float params[kKordelParameterCount];
    double sampleRate = 44100.0;
    bool hasTempoCallback = false;
    double hostTempo = 120.0;
    std::vector<Publication> publications;
    size_t droppedPublications = 0;

    void PublishParameter(uint32_t id, float value) override
    {
        if (id < kKordelParameterCount) params[id] = value;
        if (publications.size() < publications.capacity())
            publications.push_back({id, value});
        else
            ++droppedPublications;
    }
    bool GetBeatAndTempo(double*, double* tempo) override
    {
        if (!hasTempoCallback) return false;
        *tempo = hostTempo;
        return true;
    }

private:
    double mPreparedRate = 0;
};
