// The render-thread contract, checked by the realtime sanitizer's runtime: rendering, parameter reads and
// sets with listener marks, and the beat-and-tempo query neither allocate, lock nor make a blocking call.
// Any such call inside the realtime section ends the program with the offending stack.
#include <gtest/gtest.h>

#include "tests/platform/au/ToyFixture.h"

// Runs sixteen slices of rendering, parameter traffic and tempo queries inside one realtime
// section, and checks the outcome once the section is closed. The section is opened and closed by
// hand through these sanitizer entry points. Whatever may allocate, such as buffers, listener and
// run loop, is set up before entering, and delivery to the listener waits until after leaving.
extern "C" void __rtsan_init();
extern "C" void __rtsan_realtime_enter();
extern "C" void __rtsan_realtime_exit();

namespace {

using AURealtime = ToyFixture;

// Global because the listener's lambda captures nothing and is given a null reference pointer.
int gHeard = 0;

}  // namespace

TEST_F(AURealtime, RenderAndParameterPublicationStayRealtimeSafe)
{
    __rtsan_init();
    ToySource source;
    ASSERT_EQ(ConnectInput(source), noErr);
    // The second list carries null data pointers, so the unit has to lend its own memory.
    HostBuffers out(256), lent(256, 2, false);
    HostCallbackInfo callbacks{};
    callbacks.beatAndTempoProc = [](void*, Float64* beat, Float64* tempo) -> OSStatus {
        *beat = 1;
        *tempo = 128;
        return noErr;
    };
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks, sizeof callbacks), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    KRunLoopRef loop = KRunLoopCreate();
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate([](void*, void*, const AudioUnitEvent*, uint64_t, float) { ++gHeard; }, nullptr, loop,
                                    nullptr, 0.001f, 0, &listener),
              noErr);
    AudioUnitEvent event{};
    event.mArgument.mParameter = Param(kToyGain);
    for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange}) {
        event.mEventType = type;
        ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &event), noErr);
    }
    const AudioUnitParameter gain = Param(kToyGain);

    // One slot per kind of call. Results are OR-ed together, so a single nonzero status survives
    // all slices, and no gtest check runs inside the section, where its message could allocate.
    OSStatus statuses[8] = {};
    Float64 beat = 0, tempo = 0;
    float value = 0;
    __rtsan_realtime_enter();
    for (int slice = 0; slice < 16; ++slice) {
        statuses[0] |= Render(out.list(), 256);
        statuses[1] |= AUParameterSet(nullptr, nullptr, &gain, 0.5f + 0.01f * float(slice), 0);
        statuses[2] |= AUParameterListenerNotify(nullptr, nullptr, &gain);
        event.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
        statuses[3] |= AUEventListenerNotify(nullptr, nullptr, &event);
        statuses[4] |= AudioUnitGetParameter(unit, kToyGain, kAudioUnitScope_Global, 0, &value);
        statuses[5] |= toy->CallHostBeatAndTempo(&beat, &tempo);
        statuses[6] |= Render(lent.list(), 128);
        // Cleared after each render so that the next slice asks for lent memory again.
        for (UInt32 c = 0; c < 2; ++c) lent.list()->mBuffers[c].mData = nullptr;
    }
    __rtsan_realtime_exit();

    for (OSStatus s : statuses) EXPECT_EQ(s, noErr);
    EXPECT_EQ(tempo, 128);
    // Two renders in each of 16 slices.
    EXPECT_EQ(toy->processCalls, 32);
    // Only here are the marks made in the section turned into calls.
    KRunLoopRunOnce(loop, 0.05);
    EXPECT_GT(gHeard, 0);
    AUListenerDispose(listener);
    KRunLoopDestroy(loop);
}
