// A reference host for the engine: 32 parameter values starting at their defaults, an optional host tempo,
// a log of the engine's publications, and the render path above funFilter (the pitch ratio from Shift, the
// fixed frame arguments), so that tests render exactly what the effect will. Publications are logged into
// storage reserved up front, so the render path stays free of allocation under test.
#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/CKordelEngine.h"
#include "engine/CKordelParameters.h"

class FakeEngineHost : public CKordelEngine {
public:
    struct Publication {
        AudioUnitParameterID id;
        Float32 value;
    };

    FakeEngineHost()
    {
        for (UInt32 i = 0; i < s_nbPar; ++i) params[i] = kKordelParameters[i].defaultValue;
        publications.reserve(1 << 16);
    }

    // The effect object is larger than any stack: create it on the heap.
    static std::unique_ptr<FakeEngineHost> Make()
    {
        PrepareQuickTransforms();
        return std::make_unique<FakeEngineHost>();
    }

    // Plans every transform length quickly; the effect's Initialize measures the engine's length instead.
    static void PrepareQuickTransforms() { VdspPrepareTransforms(0); }

    void Render(const float* inL, const float* inR, float* outL, float* outR, UInt32 frames)
    {
        funFilter(ShiftRatio(params[kKordelParShift]), frames, 2048, 8, sampleRate, inL, inR, outL, outR);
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
            Render(inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos, UInt32(n));
            pos += n;
            first = false;
        }
    }

    size_t CountPublications(AudioUnitParameterID id) const
    {
        size_t n = 0;
        for (const Publication& p : publications) n += p.id == id;
        return n;
    }

    float params[32];
    float sampleRate = 44100.0f;
    bool hasTempoCallback = false;
    double hostTempo = 120.0;
    std::vector<Publication> publications;
    size_t droppedPublications = 0;

protected:
    Float32 EngineGetParameter(AudioUnitParameterID id) override { return id < s_nbPar ? params[id] : 0.0f; }
    void EnginePublishParameter(AudioUnitParameterID id, Float32 value) override
    {
        if (id < s_nbPar) params[id] = value;
        if (publications.size() < publications.capacity())
            publications.push_back({id, value});
        else
            ++droppedPublications;
    }
    bool EngineGetBeatAndTempo(Float64*, Float64* tempo) override
    {
        if (!hasTempoCallback) return false;
        *tempo = hostTempo;
        return true;
    }
};
