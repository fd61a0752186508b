// Opening, formats, initialisation, saved state, latency and the render chain's skeleton.
#include <cmath>

#include "platform/au/SavedState.h"
#include "tests/plugin/KordelFixture.h"

using Lifecycle = KordelFixture;

// Mono is accepted on each side as a format and refused only when the unit is initialised with it.
// The same unit then initialises in stereo, so the failed attempt must leave it usable.
TEST_F(Lifecycle, InitialisesOnlyForTwoInTwoOut)
{
    const AudioStreamBasicDescription mono = KordelTestFormat(1);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &mono, sizeof mono), noErr);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &mono, sizeof mono), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
    EXPECT_FALSE(kordel->IsInitialized());
    Initialize();
    EXPECT_TRUE(kordel->IsInitialized());
}

TEST_F(Lifecycle, StreamFormatChanges)
{
    struct Case {
        const char* what;
        UInt32 from, to;
        bool nonInterleaved;
        OSStatus expected;
    } cases[] = {
        {"2 to 1", 2, 1, true, noErr},
        {"1 to 2 interleaved", 1, 2, false, kAudioUnitErr_FormatNotSupported},
        {"1 to 2 non-interleaved", 1, 2, true, noErr},
        {"2 to 3", 2, 3, true, kAudioUnitErr_FormatNotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old format is non-interleaved in every row and only the new one varies in layout, so
        // the two "1 to 2" rows differ in nothing but that.
        const CAStreamBasicDescription from(KordelTestFormat(c.from)), to(KordelTestFormat(c.to, 44100, c.nonInterleaved));
        EXPECT_EQ(kordel->ChangeStreamFormat(kAudioUnitScope_Input, 0, from, to), c.expected);
    }
    // A refused change leaves the old format in place.
    const AudioStreamBasicDescription three = KordelTestFormat(3);
    // This goes through the property as a host would, and the channel count must still be 2
    // afterwards.
    EXPECT_NE(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &three, sizeof three), noErr);
    EXPECT_EQ(kordel->GetStreamFormat(kAudioUnitScope_Input, 0).mChannelsPerFrame, 2u);
}

TEST_F(Lifecycle, BadSampleRatesAreRefused)
{
    // NaN fails every ordered comparison and infinity is greater than zero, so a plain test for
    // rates at or below zero would let both through.
    for (double rate : {0.0, -44100.0, double(NAN), double(INFINITY)}) {
        const AudioStreamBasicDescription f = KordelTestFormat(2, rate);
        EXPECT_NE(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f), noErr) << rate;
    }
    EXPECT_EQ(kordel->GetSampleRate(), 44100.0);
}

TEST_F(Lifecycle, ChannelTableVersionEditorAndLatency)
{
    // A null pointer asks for the number of table entries alone; the next call fetches the table
    // too.
    EXPECT_EQ(kordel->SupportedNumChannels(nullptr), 1u);
    const AUChannelInfo* table = nullptr;
    ASSERT_EQ(kordel->SupportedNumChannels(&table), 1u);
    EXPECT_EQ(table[0].inChannels, 2);
    EXPECT_EQ(table[0].outChannels, 2);
    EXPECT_EQ(kordel->Version(), 0x00010000u);

    ComponentDescription editor{};
    UInt32 size = sizeof editor;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, &editor, &size), noErr);
    EXPECT_EQ(size, sizeof editor);
    EXPECT_EQ(editor.componentType, FourCC("auvw"));
    EXPECT_EQ(editor.componentSubType, FourCC("Kord"));
    EXPECT_EQ(editor.componentManufacturer, FourCC("Vemo"));
    EXPECT_EQ(editor.componentFlags, 0u);

    Float64 latency = 0;
    size = sizeof latency;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size), noErr);
    // The latency is asked for before initialisation, at the rate of 44100 the unit opens with:
    // 2048 samples, about 46 ms.
    EXPECT_DOUBLE_EQ(latency, 2048.0 / 44100.0);
}

TEST_F(Lifecycle, RenderReturnsZeroClearsSilenceAndStartsWithSilence)
{
    Initialize();
    std::vector<float> in(512, 0.5f), outL, outR;
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(Render(in, in, outL, outR, &flags), noErr);
    // Render() passes the flag in set, so it reads 0 only if the effect cleared it. The second
    // slice shows that this holds for silent input as well.
    EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, 0u);
    // The first 256 samples are exactly zero although the input is a constant 0.5; as Render()
    // filled the buffer with ones, the effect must have written these zeros.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(outL[i], 0.0f) << i;
    std::vector<float> silence(512, 0.0f);
    ASSERT_EQ(Render(silence, silence, outL, outR, &flags), noErr);
    EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, 0u);
}

// A reset raises both requests and the next render takes them up. One frame is far less than the
// 256-sample hop, so the requests must be cleared even by a block that completes no hop.
TEST_F(Lifecycle, OneSampleBlockAfterResetClearsThePhaseRequest)
{
    Initialize();
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(kordel->m_bPhaseRequest.load(), 1);
    EXPECT_EQ(kordel->m_bSyncRequest.load(), 1);
    std::vector<float> one(1, 0.25f), outL, outR;
    ASSERT_EQ(Render(one, one, outL, outR), noErr);
    EXPECT_EQ(kordel->m_bPhaseRequest.load(), 0);
    EXPECT_EQ(kordel->m_bSyncRequest.load(), 0);
}

TEST_F(Lifecycle, SavedStateRoundTripAndRestoreResets)
{
    Initialize();
    Set(3, 2.5f);
    Set(28, 0);
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), noErr);
    ASSERT_NE(state, nullptr);

    // The parameter moves away from the saved 2.5, so reading 2.5 later can come only from the
    // restore.
    Set(3, 1.0f);
    std::vector<float> in(512, 0.5f), outL, outR;
    ASSERT_EQ(Render(in, in, outL, outR), noErr);
    // Both requests are cleared by hand, so that a 1 found after the restore must have been raised
    // by it.
    kordel->m_bSyncRequest = 0;
    kordel->m_bPhaseRequest = 0;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state), noErr);
    EXPECT_EQ(Get(3), 2.5f);
    EXPECT_EQ(Get(28), 0.0f);
    EXPECT_EQ(kordel->m_bSyncRequest.load(), 1) << "restoring resets the engine";
    ASSERT_EQ(Render(in, in, outL, outR), noErr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(outL[i], 0.0f) << "the first hop after a reset is silent, " << i;
    // Index 300 lies past the silent 256 samples, so sound there shows that the reset unit plays
    // again within the same block.
    EXPECT_NE(outL[300], 0.0f);
    CFRelease(state);
}

TEST_F(Lifecycle, RestoreNeverWritesTheEndMarker)
{
    Initialize();
    CFPropertyListRef saved = nullptr;
    ASSERT_EQ(kordel->SaveState(&saved), noErr);
    ComponentDescription desc{};
    ASSERT_EQ(KComponentInstanceGetDescription(unit, &desc), noErr);
    std::vector<KSavedStateParameter> values;
    ASSERT_EQ(KSavedStateRead(saved, desc, values), noErr);
    CFRelease(saved);
    bool found = false;
    // The end marker is given 2 where the unit holds 1. Gain changes too, as proof that the
    // restore really ran and did not just drop the whole state.
    for (KSavedStateParameter& v : values) {
        if (v.id == kKordelParLast) v.value = 2.0f, found = true;
        if (v.id == kKordelParGain) v.value = 3.0f;
    }
    // Without this check a state that lacks the end marker would let the test pass with nothing
    // tested.
    ASSERT_TRUE(found) << "a saved state holds every parameter";
    CFPropertyListRef state = KSavedStateCreate(desc, kordel->Version(), values);
    ASSERT_NE(state, nullptr);

    AUParameterListenerRef listener = nullptr;
    int changes = 0;
    // The listener is set up before the restore and counts through the address of a local, so it
    // must be disposed of before that local goes out of scope.
    ASSERT_EQ(AUListenerCreate([](void* refCon, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
                  ++*static_cast<int*>(refCon);
              }, &changes, KRunLoopGetCurrent(), nullptr, 0.0f, &listener), noErr);
    const AudioUnitParameter last = {unit, kKordelParLast, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUListenerAddParameter(listener, nullptr, &last), noErr);
    EXPECT_EQ(kordel->RestoreState(state), noErr);
    // Notifications are delivered by the run loop, so it has to run before the count is read;
    // otherwise a zero would prove nothing.
    KRunLoopRunOnce(KRunLoopGetCurrent(), 0.05);
    EXPECT_EQ(Get(kKordelParLast), 1.0f);
    EXPECT_EQ(Get(kKordelParGain), 3.0f) << "the other values are restored";
    EXPECT_EQ(changes, 0) << "nobody hears of the end marker";
    AUListenerDispose(listener);
    CFRelease(state);
}

// Initialize() is not called here, so only the restore can account for the change from
// uninitialised to initialised.
TEST_F(Lifecycle, RestoreOnAnUninitialisedUnitInitialisesIt)
{
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(kordel->SaveState(&state), noErr);
    EXPECT_FALSE(kordel->IsInitialized());
    EXPECT_EQ(kordel->RestoreState(state), noErr);
    EXPECT_TRUE(kordel->IsInitialized());
    CFRelease(state);
}

TEST_F(Lifecycle, AFailedRestoreStillResetsAndKeepsTheParameters)
{
    Initialize();
    Set(3, 4.0f);
    // Initialising and resetting can leave the request raised, so it is lowered first; a 1 after
    // the failed restore then shows that the reset took place.
    kordel->m_bSyncRequest = 0;
    CFStringRef notADictionary = CFSTR("not a state");
    EXPECT_NE(kordel->RestoreState(notADictionary), noErr);
    EXPECT_EQ(Get(3), 4.0f);
    EXPECT_EQ(kordel->m_bSyncRequest.load(), 1);

    // The string above has the wrong type altogether. An empty dictionary has the right type but
    // none of the entries, so it reaches a later check and must leave the parameter alone too.
    CFMutableDictionaryRef empty = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    EXPECT_NE(kordel->RestoreState(empty), noErr);
    EXPECT_EQ(Get(3), 4.0f);
    CFRelease(empty);
}
