// A fixture that opens the test effect through the component manager, with its own preferences folder, and
// helpers for properties and rendering.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/au/AudioUnitHost.h"
#include "platform/au/ComponentManager.h"
#include "tests/platform/au/ToyEffect.h"
#include "tests/support/TempConfigHome.h"

// Registers the toy effect once per process and opens a fresh unit for each test, so a test can
// act as the host and also inspect the C++ object behind the unit. A render pulls a ramp from
// ToySource through the callback set by ConnectInput and leaves the result in a HostBuffers list.
// A test that closes the unit itself must set it to null, or TearDown closes it again.
inline Component ToyComponent()
{
    static Component component = KComponentRegister(&kToyDescription, ToyEffectEntry, "Toy Effect", kToyVersion);
    return component;
}

// Input for the effect's render callback: a ramp per channel, starting at `base`.
struct ToySource {
    float base = 0.0f;
    int calls = 0;
    // Starts at a number other than 0, the bus ConnectInput uses, so a callback that never ran is
    // noticeable.
    UInt32 lastBus = 99;
    static OSStatus Render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus, UInt32 frames,
                           AudioBufferList* data)
    {
        auto* self = static_cast<ToySource*>(refCon);
        ++self->calls;
        self->lastBus = bus;
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
            auto* samples = static_cast<float*>(data->mBuffers[c].mData);
            // With base 1, frame 10 of channel 1 is 1 + 1 + 0.01 = 2.01, so channels and frames
            // can be told apart.
            for (UInt32 i = 0; i < frames; ++i) samples[i] = self->base + float(c) + 0.001f * float(i);
        }
        return noErr;
    }
};

// A two-channel buffer list the host owns (or, with own = false, one with null data pointers).
struct HostBuffers {
    // Samples start at -99, so any the unit fails to write stand out.
    explicit HostBuffers(UInt32 frames, UInt32 channels = 2, bool own = true)
        : storage(AudioBufferListSize(channels)), samples(size_t(frames) * channels, -99.0f)
    {
        list()->mNumberBuffers = channels;
        for (UInt32 c = 0; c < channels; ++c) {
            list()->mBuffers[c].mNumberChannels = 1;
            list()->mBuffers[c].mDataByteSize = frames * UInt32(sizeof(float));
            // Channels lie one after another: with 256 frames, channel 1 starts at sample 256.
            list()->mBuffers[c].mData = own ? samples.data() + size_t(c) * frames : nullptr;
        }
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(storage.data()); }
    float* channel(UInt32 c) { return static_cast<float*>(list()->mBuffers[c].mData); }
    // The list in these bytes points into samples, so neither vector may be resized, and a copied
    // HostBuffers would still point at the original's samples.
    std::vector<unsigned char> storage;
    std::vector<float> samples;
};

class ToyFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(OpenAComponent(ToyComponent(), &unit), noErr) << KComponentManagerLastError();
        // Valid only while the unit is open.
        toy = static_cast<ToyEffect*>(static_cast<AUMIDIEffectBase*>(GetComponentInstanceStorage(unit)));
        ASSERT_NE(toy, nullptr);
    }
    void TearDown() override
    {
        if (unit) {
            EXPECT_EQ(CloseComponent(unit), noErr);
        }
    }

    AudioUnitParameter Param(AudioUnitParameterID id) const { return {unit, id, kAudioUnitScope_Global, 0}; }
    float Get(AudioUnitParameterID id)
    {
        // Outside all three parameters' ranges, so a failed read cannot pass for a real value.
        float v = -1234;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    OSStatus Set(AudioUnitParameterID id, float v) { return AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, v, 0); }

    // The unit is given the source's address, so the source must outlive any rendering.
    OSStatus ConnectInput(ToySource& source)
    {
        AURenderCallbackStruct cb{ToySource::Render, &source};
        return AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb);
    }
    OSStatus Render(AudioBufferList* list, UInt32 frames, AudioUnitRenderActionFlags flags = 0)
    {
        // Every render is stamped with sample time 0, and flags is a copy, so what the unit writes
        // back to it does not reach the caller.
        AudioTimeStamp ts{};
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        return AudioUnitRender(unit, &flags, &ts, 0, frames, list);
    }

    // As a member it exists before SetUp opens the unit and lasts until after TearDown has closed
    // it.
    TempConfigHome configHome;
    AudioUnit unit = nullptr;
    ToyEffect* toy = nullptr;
};
