// Opens the effect through the component manager, with its entry linked into the test, in a preferences
// folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/au/AudioUnitHost.h"
#include "platform/au/ComponentManager.h"
#include "plugin/CKordel.h"
#include "tests/support/TempConfigHome.h"

// The static local registers the component once per process, on the first call. As the function is
// inline, test files linked into one program share that handle, so it can be compared with what a
// component search returns.
inline Component KordelTestComponent()
{
    static Component component = [] {
        const ComponentDescription desc = {kAudioUnitType_MusicEffect, FourCC("Kord"), FourCC("Vemo"), 0, 0};
        return KComponentRegister(&desc, reinterpret_cast<ComponentEntryProc>(&CKordelEntry), "Kordel (linked)",
                                  0x00010000);
    }();
    return component;
}

inline AudioStreamBasicDescription KordelTestFormat(UInt32 channels, double rate = 44100.0, bool nonInterleaved = true)
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | (nonInterleaved ? UInt32(kAudioFormatFlagIsNonInterleaved) : 0u);
    f.mFramesPerPacket = 1;
    // Without interleaving, a frame is counted per buffer, so it takes 4 bytes whatever the
    // channel count; interleaved stereo takes 4 * 2 = 8. A packet holds one frame, so both sizes
    // are equal.
    f.mBytesPerPacket = f.mBytesPerFrame = nonInterleaved ? 4 : 4 * channels;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

// Each test gets a new fixture with an opened but uninitialised unit; a test that renders calls
// Initialize() first. The preferences folder is a member, so it exists before SetUp() and outlives
// TearDown(), and what closing writes lands in it.
class KordelFixture : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }

    void Open()
    {
        ASSERT_EQ(OpenAComponent(KordelTestComponent(), &unit), noErr);
        // The instance storage is the effect object itself, which lets tests read members that no
        // property exposes. The pointer is good only until Close().
        kordel = static_cast<CKordel*>(GetComponentInstanceStorage(unit));
        ASSERT_NE(kordel, nullptr);
    }
    void Close()
    {
        // TearDown() runs even when SetUp() failed, so the unit may still be null here. Clearing
        // both pointers makes a second Close() harmless.
        if (unit) CloseComponent(unit);
        unit = nullptr;
        kordel = nullptr;
    }
    // Two channels in and out at this rate, slices up to 4096 frames, input from `input`.
    void Initialize(double rate = 44100.0)
    {
        // Formats and input callback are in place before the unit is initialised. A failing ASSERT
        // leaves only this function, not the test that called it.
        const AudioStreamBasicDescription f = KordelTestFormat(2, rate);
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f), noErr);
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f), noErr);
        // The callback receives the fixture's address and finds the current input through mIn,
        // which Render() sets before each slice.
        AURenderCallbackStruct cb = {&KordelFixture::Input, this};
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb),
                  noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    }
    // Renders one slice of the given input; returns the status and fills outL/outR.
    OSStatus Render(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                    std::vector<float>& outR, AudioUnitRenderActionFlags* flagsOut = nullptr)
    {
        // The left input sets the slice length. The right one must be at least as long, because
        // Input() takes this many frames from both.
        const UInt32 frames = UInt32(inL.size());
        mIn[0] = inL.data();
        mIn[1] = inR.data();
        // The outputs start at 1 rather than 0, so samples the effect never wrote cannot pass for
        // silence.
        outL.assign(frames, 1.0f);
        outR.assign(frames, 1.0f);
        // AudioBufferList declares room for a single buffer, so a list of two needs storage sized
        // for it.
        std::vector<unsigned char> storage(AudioBufferListSize(2));
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, UInt32(frames * 4), outL.data()};
        list->mBuffers[1] = {1, UInt32(frames * 4), outR.data()};
        // The silence flag goes in already set, so a test can tell whether the render clears it.
        AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_OutputIsSilence;
        AudioTimeStamp ts{};
        ts.mSampleTime = mTime;
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        // Time runs on across calls, as in a playing host: two slices of 512 frames start at 0 and
        // 512. Resetting the unit does not set it back.
        mTime += frames;
        const OSStatus s = AudioUnitRender(unit, &flags, &ts, 0, frames, list);
        if (flagsOut) *flagsOut = flags;
        return s;
    }
    // Installs the host's beat-and-tempo callback.
    void SetBeatAndTempo(void* userData, HostCallback_GetBeatAndTempo answer)
    {
        // The other callbacks in the structure stay null, so the host offers beat and tempo only.
        HostCallbackInfo callbacks{};
        callbacks.hostUserData = userData;
        callbacks.beatAndTempoProc = answer;
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                                       sizeof callbacks),
                  noErr);
    }
    float Get(AudioUnitParameterID id)
    {
        // An unlikely starting value makes a get that wrote nothing stand out. EXPECT is used
        // because ASSERT cannot return from a function that has a result.
        AudioUnitParameterValue v = -12345;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    void Set(AudioUnitParameterID id, float v)
    {
        ASSERT_EQ(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, v, 0), noErr);
    }
    // The status is handed back rather than asserted, so a test can also expect a refusal.
    OSStatus SetInt(AudioUnitPropertyID id, SInt32 v)
    {
        return AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, 0, &v, sizeof v);
    }
    SInt32 GetInt(AudioUnitPropertyID id)
    {
        SInt32 v = 0x5a5a5a5a;
        UInt32 size = sizeof v;
        EXPECT_EQ(AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &v, &size), noErr);
        return v;
    }
    OSStatus Midi(UInt8 status, UInt8 d1, UInt8 d2) { return MusicDeviceMIDIEvent(unit, status, d1, d2, 0); }

    TempConfigHome config;
    AudioUnit unit = nullptr;
    CKordel* kordel = nullptr;

private:
    static OSStatus Input(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                          AudioBufferList* io)
    {
        auto* self = static_cast<KordelFixture*>(refCon);
        for (UInt32 ch = 0; ch < io->mNumberBuffers && ch < 2; ++ch) {
            // The unit may bring its own buffer, which is filled by copying, or a null pointer,
            // which is answered with the address of the test's samples. Those samples are const to
            // the caller, and they last only as long as the vectors given to Render().
            if (io->mBuffers[ch].mData)
                std::copy(self->mIn[ch], self->mIn[ch] + frames, static_cast<float*>(io->mBuffers[ch].mData));
            else
                io->mBuffers[ch].mData = const_cast<float*>(self->mIn[ch]);
        }
        return noErr;
    }
    const float* mIn[2] = {nullptr, nullptr};
    double mTime = 0;
};
