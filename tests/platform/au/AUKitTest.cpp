// The unit bases through the entry: every selector, bad requests, stream formats and the channel table,
// rendering, MIDI dispatch, the standard properties and the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/platform/au/ToyFixture.h"

namespace {

using AUKit = ToyFixture;

// Sends a hand-built record through CallComponentDispatch, so a test can pick the selector, the
// parameter words and paramSize that the typed calls would otherwise fill in. N is the number of
// parameter words. The callers put the unit in params[0].
template <unsigned N>
OSStatus Dispatch(KComponentRequest<N>& request)
{
    return CallComponentDispatch(request.Record());
}

// The format cases start from this layout and spoil one property at a time, so it has to remain
// one that the unit accepts: Canonical(48000, 2) is expected to give noErr.
CAStreamBasicDescription Canonical(double rate, UInt32 channels) { return CAStreamBasicDescription(rate, channels); }

}  // namespace

// Walks one unit through its life, and the order matters. The slice size is set before
// initialising, because an initialised unit refuses it, and the input is connected before the
// first render.
TEST_F(AUKit, EverySelectorReachesTheUnitThroughTheEntry)
{
    // Version and can-do through raw records.
    KComponentRequest<1> version;
    // The version comes back as the call's own result, not through a pointer, hence the cast of
    // kToyVersion to OSStatus.
    version.what = kComponentVersionSelect;
    version.params[0] = reinterpret_cast<intptr_t>(unit);
    EXPECT_EQ(Dispatch(version), OSStatus(kToyVersion));
    KComponentRequest<2> canDo;
    // The second word names the selector being asked about. The result is an answer, 1 or 0, and
    // not an error code.
    canDo.what = kComponentCanDoSelect;
    canDo.params[0] = reinterpret_cast<intptr_t>(unit);
    for (int16_t selector : {kAudioUnitRenderSelect, kMusicDeviceMIDIEventSelect, kAudioUnitSetParameterSelect}) {
        canDo.params[1] = selector;
        EXPECT_EQ(Dispatch(canDo), 1) << selector;
    }
    // No unit function has this number, so the answer is a plain 0, not an error status.
    canDo.params[1] = 77;
    EXPECT_EQ(Dispatch(canDo), 0);

    UInt32 size = 0;
    Boolean writable = 0;
    // The toy has three parameters, so the list needs 3 IDs of room. The info call reports that
    // size before a caller allocates.
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, &writable), noErr);
    EXPECT_EQ(size, 3 * sizeof(AudioUnitParameterID));
    EXPECT_FALSE(writable);

    EXPECT_EQ(Set(kToyGain, 0.5f), noErr);
    EXPECT_FLOAT_EQ(Get(kToyGain), 0.5f);

    int propertyCalls = 0;
    // A lambda without captures converts to the C callback type. The counter therefore travels
    // through refCon, and the ID check keeps other properties from being counted.
    AudioUnitPropertyListenerProc onProperty = [](void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
        if (id == kAudioUnitProperty_MaximumFramesPerSlice) ++*static_cast<int*>(refCon);
    };
    EXPECT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_MaximumFramesPerSlice, onProperty, &propertyCalls), noErr);
    UInt32 frames = 256;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, sizeof frames), noErr);
    EXPECT_EQ(propertyCalls, 1);
    // Removal is given the same procedure and user data as the registration. The set that follows
    // must leave the count at 1.
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, kAudioUnitProperty_MaximumFramesPerSlice, onProperty, &propertyCalls), noErr);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, sizeof frames), noErr);
    EXPECT_EQ(propertyCalls, 1);

    // The address of this local is handed to the unit, so the notification has to be removed again
    // before the test body ends.
    struct Notes {
        std::vector<AudioUnitRenderActionFlags> flags;
    } notes;
    AURenderCallback onRender = [](void* refCon, AudioUnitRenderActionFlags* f, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) -> OSStatus {
        // The flags are copied during the call, because they are what later tells the two calls of
        // one render apart.
        static_cast<Notes*>(refCon)->flags.push_back(*f);
        return noErr;
    };
    EXPECT_EQ(AudioUnitAddRenderNotify(unit, onRender, &notes), noErr);

    ToySource source;
    // Without a connected input an initialised unit answers a render with
    // kAudioUnitErr_NoConnection.
    EXPECT_EQ(ConnectInput(source), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_TRUE(toy->IsInitialized());
    HostBuffers out(64);
    EXPECT_EQ(Render(out.list(), 64), noErr);
    // One render gives two notifications, first before and then after the processing. The
    // assertion stops the test before it indexes a vector that is too short.
    ASSERT_EQ(notes.flags.size(), 2u);
    EXPECT_TRUE(notes.flags[0] & kAudioUnitRenderAction_PreRender);
    EXPECT_TRUE(notes.flags[1] & kAudioUnitRenderAction_PostRender);
    EXPECT_EQ(AudioUnitRemoveRenderNotify(unit, onRender, &notes), noErr);
    EXPECT_EQ(Render(out.list(), 64), noErr);
    // The second render took place after the removal, so the size stays at 2 instead of growing to
    // 4.
    EXPECT_EQ(notes.flags.size(), 2u);

    // Status 0x90 is a note-on for channel 0. The same event is sent again after uninitialising
    // and is then refused, which shows that MIDI needs an initialised unit.
    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), noErr);
    const UInt8 sysex[] = {0xF0, 0x7E, 0xF7};
    EXPECT_EQ(MusicDeviceSysEx(unit, sysex, sizeof sysex), noErr);
    EXPECT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(AudioUnitUninitialize(unit), noErr);
    EXPECT_FALSE(toy->IsInitialized());
    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), kAudioUnitErr_Uninitialized);
}

// Each request here has one thing wrong and the rest valid, so the status that comes back can be
// traced to that one fault.
TEST_F(AUKit, BadRequestsAnswerAStatusAndReadNothingPastTheRecord)
{
    KComponentRequest<1> unknown;
    // The instance is valid, so the refusal can only come from the selector.
    unknown.what = 0x4242;
    unknown.params[0] = reinterpret_cast<intptr_t>(unit);
    EXPECT_EQ(Dispatch(unknown), badComponentSelector);

    // These calls go straight to the entry, whose second argument is the object. They try a good
    // record with no object, then no record with a good object. The ordinary call below them,
    // given a null instance, answers badComponentInstance instead.
    KComponentRequest<1> noObject;
    noObject.what = kAudioUnitInitializeSelect;
    noObject.params[0] = 0;
    EXPECT_EQ(ToyEffectEntry(noObject.Record(), nullptr), paramErr);
    noObject.what = kMusicDeviceMIDIEventSelect;
    EXPECT_EQ(ToyEffectEntry(noObject.Record(), nullptr), paramErr);
    EXPECT_EQ(ToyEffectEntry(nullptr, toy), paramErr);
    EXPECT_EQ(AudioUnitInitialize(nullptr), badComponentInstance);

    // Each selector with one word fewer than it needs; the words it would read hold poison.
    const std::pair<int16_t, unsigned> needs[] = {
        {kComponentCanDoSelect, 2},          {kAudioUnitGetPropertyInfoSelect, 6}, {kAudioUnitGetPropertySelect, 6},
        {kAudioUnitSetPropertySelect, 6},    {kAudioUnitGetParameterSelect, 5},    {kAudioUnitSetParameterSelect, 6},
        {kAudioUnitResetSelect, 3},          {kAudioUnitAddPropertyListenerSelect, 4},
        {kAudioUnitRemovePropertyListenerSelect, 4}, {kAudioUnitRenderSelect, 6},
        {kAudioUnitAddRenderNotifySelect, 3}, {kAudioUnitRemoveRenderNotifySelect, 3},
        {kMusicDeviceMIDIEventSelect, 5},    {kMusicDeviceSysExSelect, 3},
    };
    // Initialised first, so that render and MIDI requests cannot fail for being uninitialised and
    // paramErr must come from the short record.
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    for (auto [selector, words] : needs) {
        // The record has room for eight words whatever the selector needs, so only paramSize tells
        // the receiver how many of them count.
        KComponentRequest<8> request;
        request.what = selector;
        request.params[0] = reinterpret_cast<intptr_t>(unit);
        for (unsigned i = 1; i < 8; ++i) request.params[i] = 0x10;  // not a usable pointer
        // With 8-byte words, render needs 6 and is told of (6 - 1) * 8 = 40 bytes. The size has to
        // be checked before a word is used, since following a poison word as a pointer would crash
        // the test.
        request.paramSize = uint8_t((words - 1) * sizeof(intptr_t));
        EXPECT_EQ(Dispatch(request), paramErr) << "selector " << selector;
    }
    KComponentRequest<1> empty;
    empty.what = kAudioUnitInitializeSelect;
    // Initialise needs nothing but the instance word, and a size of 0 says that even this one is
    // absent.
    empty.paramSize = 0;
    EXPECT_EQ(Dispatch(empty), paramErr);

    // Short property data, bad parameter IDs, scopes and elements.
    const uint16_t twoBytes = 512;
    // The pointer is good and the size is truthful, but 2 bytes cannot hold a HostCallbackInfo.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &twoBytes, 2),
              kAudioUnitErr_InvalidPropertyValue);
    float v = 0;
    // Valid IDs are 0 to 2, so 3 is the first one past the end. 0xFFFFFFFF is the largest UInt32,
    // which would wrap to 0 if one were added to it.
    for (AudioUnitParameterID id : {3u, 32u, 0xFFFFFFFFu}) {
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, 1, 0), kAudioUnitErr_InvalidParameter);
        AudioUnitParameterInfo info;
        UInt32 size = sizeof info;
        // For this property the element argument carries the parameter ID, so a bad ID is reported
        // as an invalid parameter and not as an invalid element.
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &size),
                  kAudioUnitErr_InvalidParameter);
    }
    // Asks the global element itself, without going through the entry.
    EXPECT_FALSE(toy->Globals()->HasParameter(32));
    // Parameter 0 exists, so the next three calls differ only in the scope, the element and the
    // missing result pointer, and each gets its own status.
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, 7, 0, &v), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 1, &v), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, nullptr), paramErr);
    // A Float64 takes 8 bytes, so a buffer said to hold 2 must be refused and not partly filled.
    UInt32 size = 2;
    Float64 latency;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size), paramErr);
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, nullptr), paramErr);
    EXPECT_EQ(AudioUnitGetProperty(unit, 99999, kAudioUnitScope_Global, 0, &latency, &size), kAudioUnitErr_InvalidProperty);
    // Latency exists in the global scope only. A known property in the wrong scope gives a
    // different status from an unknown property.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Input, 0, &latency, &size),
              kAudioUnitErr_InvalidScope);
    // Output has a single element, number 0. Both result pointers are null here, yet the element
    // is still what gets reported.
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 3, nullptr, nullptr),
              kAudioUnitErr_InvalidElement);
    // The unit is still initialised at this point, so the refusal is about null data with a length
    // of 4.
    EXPECT_EQ(MusicDeviceSysEx(unit, nullptr, 4), paramErr);
}

// Sets formats on the input and reads them back. An accepted format must be returned exactly, and
// a refused one must leave the previous format standing.
TEST_F(AUKit, StreamFormatsAreCheckedAndARefusalChangesNothing)
{
    auto setFormat = [&](AudioUnitScope scope, const AudioStreamBasicDescription& f) {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
    };
    // Returns the wrapper type so that whole formats can be compared with ==. The check inside is
    // an EXPECT because a gtest ASSERT cannot be used in a lambda that returns a value.
    auto format = [&](AudioUnitScope scope) {
        AudioStreamBasicDescription f;
        UInt32 size = sizeof f;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &f, &size), noErr);
        return CAStreamBasicDescription(f);
    };
    EXPECT_EQ(format(kAudioUnitScope_Output), Canonical(44100, 2));

    // Two channels of 4 bytes share each frame, which gives 8 bytes per frame. The description is
    // consistent in itself and is refused for being interleaved.
    CAStreamBasicDescription interleaved(48000, kAudioFormatLinearPCM, 8, 1, 8, 2, 32, kAudioFormatFlagsNativeFloatPacked);
    // With one channel, interleaved and separate buffers have the same layout in memory, so this
    // is accepted although the non-interleaved flag is missing.
    CAStreamBasicDescription monoInterleaved(48000, kAudioFormatLinearPCM, 4, 1, 4, 1, 32, kAudioFormatFlagsNativeFloatPacked);
    CAStreamBasicDescription int16 = Canonical(48000, 2);
    // Non-interleaved buffers hold one channel each, so a 16-bit frame is 2 bytes whatever the
    // channel count. Only the sample type is then unacceptable.
    int16.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
    int16.mBitsPerChannel = 16;
    int16.mBytesPerFrame = int16.mBytesPerPacket = 2;
    CAStreamBasicDescription other = Canonical(48000, 2);
    // Everything but the format ID stays canonical.
    other.mFormatID = FourCC("aac ");
    const struct {
        const char* what;
        CAStreamBasicDescription f;
        OSStatus expect;
    } cases[] = {
        {"canonical stereo", Canonical(48000, 2), noErr},
        {"mono, interleaved flag absent", monoInterleaved, noErr},
        {"interleaved stereo", interleaved, kAudioUnitErr_FormatNotSupported},
        {"16-bit integer", int16, kAudioUnitErr_FormatNotSupported},
        {"not linear PCM", other, kAudioUnitErr_FormatNotSupported},
        {"no channels", Canonical(48000, 0), kAudioUnitErr_FormatNotSupported},
        {"zero rate", Canonical(0, 2), kAudioUnitErr_FormatNotSupported},
        {"negative rate", Canonical(-44100, 2), kAudioUnitErr_FormatNotSupported},
        {"NaN rate", Canonical(std::nan(""), 2), kAudioUnitErr_FormatNotSupported},
        {"infinite rate", Canonical(std::numeric_limits<double>::infinity(), 2), kAudioUnitErr_FormatNotSupported},
        {"1 Hz", Canonical(1, 2), kAudioUnitErr_FormatNotSupported},
        {"just under 8 kHz", Canonical(7999.999, 2), kAudioUnitErr_FormatNotSupported},
        {"8 kHz", Canonical(8000, 2), noErr},
        {"11025 Hz", Canonical(11025, 2), noErr},
        {"192 kHz", Canonical(192000, 2), noErr},
        {"768 kHz", Canonical(768000, 2), noErr},
        {"just over 768 kHz", Canonical(768000.001, 2), kAudioUnitErr_FormatNotSupported},
        {"67 MHz", Canonical(67108864, 2), kAudioUnitErr_FormatNotSupported},
    };
    for (const auto& c : cases) {
        // Read afresh on each pass, because accepted cases move the format on. The interleaved
        // case, for example, must leave the mono format accepted just before it, not the stereo
        // one from the first case.
        const CAStreamBasicDescription before = format(kAudioUnitScope_Input);
        EXPECT_EQ(setFormat(kAudioUnitScope_Input, c.f), c.expect) << c.what;
        // A refused format is compared with the earlier one and never with itself, which also
        // matters for the NaN case, since NaN does not equal NaN.
        EXPECT_EQ(format(kAudioUnitScope_Input), c.expect == noErr ? c.f : before) << c.what;
    }

    // The sample-rate property follows the same rule.
    for (Float64 bad : {0.0, -1.0, 1.0, 4000.0, 1e6, std::nan(""), std::numeric_limits<double>::infinity()}) {
        // The values include 4000 and 1e6, which are ordinary numbers outside the accepted span of
        // 8000 to 768000.
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &bad, sizeof bad),
                  kAudioUnitErr_FormatNotSupported);
    }
    Float64 rate = 96000;
    // This property replaces only the rate. The output keeps its two channels, as the format read
    // below confirms.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, sizeof rate), noErr);
    EXPECT_EQ(toy->GetSampleRate(), 96000);
    EXPECT_EQ(format(kAudioUnitScope_Output).NumberChannels(), 2u);

    // The channel table decides initialisation: 1 in / 2 out is refused, 2 / 2 is taken.
    ASSERT_EQ(setFormat(kAudioUnitScope_Input, Canonical(96000, 1)), noErr);
    // Both sides run at 96000 here, so the channel counts are the only mismatch. A failed
    // initialisation must also leave the unit uninitialised.
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
    EXPECT_FALSE(toy->IsInitialized());
    ASSERT_EQ(setFormat(kAudioUnitScope_Input, Canonical(96000, 2)), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    // Formats are fixed while initialised.
    EXPECT_EQ(setFormat(kAudioUnitScope_Input, Canonical(44100, 2)), kAudioUnitErr_PropertyNotWritable);
    // 44100 stereo is a valid format, so it was refused only because of the unit's state, and the
    // input still runs at 96000.
    EXPECT_EQ(format(kAudioUnitScope_Input).mSampleRate, 96000);
}

// Tries both ways of setting a parameter, the unit's own call and AUParameterSet. The value is
// read back each time, because a stored NaN would fail an equality check even against itself.
TEST_F(AUKit, NonFiniteParameterValuesAreRefusedAndChangeNothing)
{
    // 0.25 has an exact binary form, so the checks below can use plain equality.
    ASSERT_EQ(Set(kToyGain, 0.25f), noErr);
    const AudioUnitParameter parameter = {unit, kToyGain, kAudioUnitScope_Global, 0};
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(Set(kToyGain, bad), paramErr) << bad;
        EXPECT_EQ(AUParameterSet(nullptr, nullptr, &parameter, bad, 0), paramErr) << bad;
        EXPECT_EQ(Get(kToyGain), 0.25f) << bad;
    }
    // With two faults in one call, the unknown ID is reported ahead of the bad value.
    EXPECT_EQ(Set(99, std::numeric_limits<float>::quiet_NaN()), kAudioUnitErr_InvalidParameter);
    // Setting does not clamp: this value is far above the 2.0 to which a restored gain is limited,
    // and it is read back unchanged.
    const float largest = std::numeric_limits<float>::max();
    EXPECT_EQ(Set(kToyGain, largest), noErr) << "finite values are the unit's to judge";
    EXPECT_EQ(Get(kToyGain), largest);
}

// Follows samples from the source through the toy to the host's buffers. The process count is
// carried through the whole test, so a refused render that still processed would show up in it.
TEST_F(AUKit, RenderPullsTheInputAndProcessesOncePerSlice)
{
    ToySource source;
    source.base = 0.25f;
    HostBuffers out(128);
    // Two things are missing at first. The uninitialised state is reported before the missing
    // connection, which only appears once the unit is initialised.
    EXPECT_EQ(Render(out.list(), 128), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(Render(out.list(), 128), kAudioUnitErr_NoConnection);
    ASSERT_EQ(ConnectInput(source), noErr);
    Set(kToyGain, 2.0f);
    Set(kToyOffset, -0.5f);

    // Zeroed here so that the totals below, 1, 2 and 3, count just the renders that succeed.
    toy->processCalls = 0;
    // A flag is passed in so that lastFlags can show that it reached the processing code.
    EXPECT_EQ(Render(out.list(), 128, kAudioOfflineUnitRenderAction_Render), noErr);
    EXPECT_EQ(toy->processCalls, 1);
    EXPECT_EQ(source.calls, 1);
    EXPECT_EQ(source.lastBus, 0u);
    EXPECT_EQ(toy->lastFrames, 128u);
    EXPECT_EQ(toy->lastFlags, kAudioOfflineUnitRenderAction_Render);
    // The source delivers base + channel + 0.001 * frame, and the toy applies gain and then
    // offset. Channel 1, frame 31 gives (0.25 + 1 + 0.031) * 2 - 0.5 = 2.062. Steps of 31 sample
    // frames 0 to 124.
    for (UInt32 c = 0; c < 2; ++c)
        for (UInt32 i = 0; i < 128; i += 31)
            EXPECT_FLOAT_EQ(out.channel(c)[i], (0.25f + float(c) + 0.001f * float(i)) * 2.0f - 0.5f);

    // A list without memory gets the unit's own buffers.
    HostBuffers lent(100, 2, false);
    EXPECT_EQ(Render(lent.list(), 100), noErr);
    // The pointers were null before the render, so this shows that the unit filled them in. It
    // must hold before the sample is read.
    ASSERT_NE(lent.channel(1), nullptr);
    EXPECT_FLOAT_EQ(lent.channel(1)[0], (0.25f + 1.0f) * 2.0f - 0.5f);
    EXPECT_EQ(toy->processCalls, 2);

    // The default of 4096 frames per slice bounds a render.
    UInt32 max = 0, size = sizeof max;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &max, &size), noErr);
    EXPECT_EQ(max, 4096u);
    // The buffers are large enough for all 4097 frames, so the refusal comes from the slice limit,
    // which is passed by one frame.
    HostBuffers big(4097);
    EXPECT_EQ(Render(big.list(), 4097), kAudioUnitErr_TooManyFramesToProcess);
    UInt32 frames = 512;
    // 512 would be a valid limit, but the limit is fixed while the unit is initialised.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, sizeof frames),
              kAudioUnitErr_Initialized);

    // Malformed output lists.
    HostBuffers mono(128, 1);
    // One buffer is offered for an output of two channels.
    EXPECT_EQ(Render(mono.list(), 128), paramErr);
    HostBuffers shortList(64);
    // There are enough buffers, but each holds 64 frames while 128 are asked for.
    EXPECT_EQ(Render(shortList.list(), 128), paramErr);
    HostBuffers mixed(64);
    // The host must supply memory for all buffers or for none. A list that mixes the two is
    // refused.
    mixed.list()->mBuffers[1].mData = nullptr;
    EXPECT_EQ(Render(mixed.list(), 64), paramErr);
    // Still 2, from the first render and the lent one: each refusal above came before any
    // processing.
    EXPECT_EQ(toy->processCalls, 2);

    // A zero-frame slice still processes once.
    EXPECT_EQ(Render(out.list(), 0), noErr);
    EXPECT_EQ(toy->processCalls, 3);

    UInt32 zero = 0;
    // Uninitialised first, because otherwise the answer would be kAudioUnitErr_Initialized and
    // would hide the check of the value itself.
    AudioUnitUninitialize(unit);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &zero, sizeof zero),
              kAudioUnitErr_InvalidPropertyValue);
}

// Sends raw status and data bytes and compares the text that the toy's handlers log, which shows
// both the handler chosen and the decoded arguments.
TEST_F(AUKit, MidiReachesItsHandlerOnAnyChannel)
{
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // The high half of the status picks the message and the low half the channel, so 0x93 is a
    // note-on for channel 3. A note-on with velocity 0 arrives as a note-off, as 0x9F shows.
    // Controllers 120, 121 and 123 have handlers of their own, while 122 and 127 pass as ordinary
    // controllers.
    const struct {
        UInt32 status, d1, d2;
        const char* logged;
    } cases[] = {
        {0x93, 60, 100, "on 3 60 100"},     {0x9F, 61, 0, "off 15 61 0"},   {0x80, 62, 40, "off 0 62 40"},
        {0xB2, 7, 64, "cc 2 7 64"},         {0xB0, 120, 0, "sound-off 0"},  {0xB1, 121, 0, "reset-controllers 1"},
        {0xBE, 123, 0, "notes-off 14"},     {0xB0, 122, 1, "cc 0 122 1"},   {0xB0, 127, 127, "cc 0 127 127"},
    };
    for (const auto& c : cases) {
        // Cleared on each pass, so a size of 1 means that the event reached exactly one handler.
        toy->midiLog.clear();
        EXPECT_EQ(MusicDeviceMIDIEvent(unit, c.status, c.d1, c.d2, 0), noErr) << c.logged;
        ASSERT_EQ(toy->midiLog.size(), 1u) << c.logged;
        EXPECT_EQ(toy->midiLog[0], c.logged);
    }
    toy->midiLog.clear();
    // Data bytes go up to 127, so 128 and 200 are refused. 0x40 lacks the top bit that marks a
    // status, and 0x1B0 does not fit in a byte although its low byte alone would be a valid
    // controller message.
    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0xB0, 128, 0, 0), paramErr);
    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 200, 0), paramErr);
    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x40, 60, 1, 0), paramErr);
    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x1B0, 1, 1, 0), paramErr);
    // 0xF8 is the MIDI timing clock. It carries no channel, so it is accepted but reaches no
    // handler.
    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0xF8, 0, 0, 0), noErr);
    EXPECT_TRUE(toy->midiLog.empty());
}

// Reads properties as a host would. The size goes in as the room available and comes back as the
// bytes written, so it is set again before each call.
TEST_F(AUKit, StandardPropertiesAnswerFromTheUnit)
{
    Float64 latency = 0;
    UInt32 size = sizeof latency;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size), noErr);
    EXPECT_DOUBLE_EQ(latency, 0.001);

    AudioUnitParameterID ids[8];
    // Eight IDs of room go in, 32 bytes, and 12 come back for the three parameters.
    size = sizeof ids;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, &size), noErr);
    ASSERT_EQ(size, 3 * sizeof(AudioUnitParameterID));
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[2], 2u);
    size = sizeof ids;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Input, 0, ids, &size), noErr);
    // A scope without parameters answers with success and an empty list, not with an error.
    EXPECT_EQ(size, 0u);

    AudioUnitParameterInfo info;
    size = sizeof info;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, kToyOffset, &info, &size), noErr);
    EXPECT_STREQ(info.name, "Offset");
    EXPECT_EQ(info.minValue, -1.0f);

    CFArrayRef strings = nullptr;
    size = sizeof strings;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, kToyMode, &strings, &size), noErr);
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(CFArrayGetCount(strings), 3);
    // The array belongs to the caller once the property has been read, so the test releases it.
    CFRelease(strings);
    // A parameter without value strings reports the property as absent instead of giving an empty
    // list.
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, kToyGain, nullptr, nullptr),
              kAudioUnitErr_InvalidProperty);

    // Values to strings and back: value strings where the parameter has them, numbers elsewhere.
    auto toString = [&](AudioUnitParameterID id, float value) {
        // The structure carries the question in and the answer out. It points at value, which
        // therefore has to live until the call returns, and the string that comes back is the
        // caller's to release.
        AudioUnitParameterStringFromValue io{id, &value, nullptr};
        UInt32 n = sizeof io;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, &io, &n), noErr);
        std::string text = KCFStringToUTF8(io.outString);
        CFSafeRelease(io.outString);
        return text;
    };
    EXPECT_EQ(toString(kToyMode, 1), "Half");
    // A value between entries still gets a name: 2.4 gives entry 2, the same one that "Full" turns
    // back into below.
    EXPECT_EQ(toString(kToyMode, 2.4f), "Full");
    EXPECT_EQ(toString(kToyGain, 1.5f), "1.5");
    auto fromString = [&](AudioUnitParameterID id, const char* text, float& out) {
        // The holder keeps the string alive during the call and releases it afterwards. The -7 is
        // a starting mark that would show if a successful call wrote no value.
        KCFHolder<CFStringRef> s(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
        AudioUnitParameterValueFromString io{id, s.get(), -7};
        UInt32 n = sizeof io;
        OSStatus status = AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &io, &n);
        out = io.outValue;
        return status;
    };
    float v = 0;
    EXPECT_EQ(fromString(kToyMode, "Full", v), noErr);
    EXPECT_EQ(v, 2.0f);
    // Spaces around a number are accepted, but the rest must be a number in full: "1.5x" is
    // refused, not read as 1.5.
    EXPECT_EQ(fromString(kToyGain, " 0.25 ", v), noErr);
    EXPECT_EQ(v, 0.25f);
    EXPECT_EQ(fromString(kToyGain, "loud", v), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(fromString(kToyGain, "1.5x", v), kAudioUnitErr_InvalidPropertyValue);

    // Room for two is offered so that the returned size proves there is exactly one view.
    ComponentDescription views[2];
    size = sizeof views;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, 0, views, &size), noErr);
    EXPECT_EQ(size, sizeof(ComponentDescription));
    EXPECT_EQ(views[0].componentSubType, FourCC("Toyv"));

    AUChannelInfo channels[2];
    size = sizeof channels;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, channels, &size), noErr);
    EXPECT_EQ(size, sizeof(AUChannelInfo));
    EXPECT_EQ(channels[0].outChannels, 2);

    UInt32 count = 0;
    size = sizeof count;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, &count, &size), noErr);
    EXPECT_EQ(count, 1u);

    // Host callbacks: copied in; the beat-and-tempo query goes to the host.
    Float64 beat = -1, tempo = 120;
    // With no callbacks set, the query has nobody to ask and says so, instead of making up a
    // tempo.
    EXPECT_EQ(toy->CallHostBeatAndTempo(&beat, &tempo), kAudioUnitErr_PropertyNotInUse);
    EXPECT_FALSE(toy->HasBeatAndTempoCallback());
    double hostTempo = 97.5;
    // Zeroed so that the procedures not filled in below are null.
    HostCallbackInfo callbacks{};
    callbacks.hostUserData = &hostTempo;
    callbacks.beatAndTempoProc = [](void* user, Float64* b, Float64* t) -> OSStatus {
        if (b) *b = 3;
        if (t) *t = *static_cast<double*>(user);
        return noErr;
    };
    // The unit copies the structure but not what it points to, so hostTempo has to stay alive
    // while the callback can still be called.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks, sizeof callbacks), noErr);
    callbacks.hostUserData = nullptr;  // the unit kept its own copy
    EXPECT_EQ(toy->CallHostBeatAndTempo(&beat, &tempo), noErr);
    EXPECT_EQ(beat, 3);
    EXPECT_EQ(tempo, 97.5);
}

// ---------------------------------------------------------------------------------------------------------
// Saved state.

namespace {

// Returns the saved state, which the caller must release and which is null if the read failed. The
// property's data is the reference itself, so the size is that of a pointer.
CFPropertyListRef SaveState(AudioUnit unit)
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size), noErr);
    return state;
}

// Passes the address of the reference, not the dictionary, to match the form in which the state is
// read.
OSStatus RestoreState(AudioUnit unit, CFPropertyListRef state)
{
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
}

// The caller owns the result, so the tests put it straight into a holder.
CFNumberRef Number(double v) { return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v); }

}  // namespace

// Saves, converts to XML and back, then restores. The comparisons are exact, so the stored form
// has to keep full float precision: -0.123456789f would expose any rounding to a few digits.
TEST_F(AUKit, SavedStateRoundTripsThroughAPropertyListFile)
{
    Set(kToyGain, 0.3f);
    Set(kToyMode, 2.0f);
    Set(kToyOffset, -0.123456789f);
    KCFHolder<CFPropertyListRef> state(SaveState(unit));
    ASSERT_TRUE(state);

    // Through the XML form, as a host or wrapper stores it.
    KCFHolder<CFDataRef> xml(CFPropertyListCreateData(nullptr, state.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    ASSERT_TRUE(xml);
    KCFHolder<CFPropertyListRef> reread(CFPropertyListCreateWithData(nullptr, xml.get(), 0, nullptr, nullptr));
    ASSERT_TRUE(reread);

    // Other values are set first, so that the restore has to bring the saved ones back and cannot
    // pass by doing nothing.
    Set(kToyGain, 1.0f);
    Set(kToyMode, 0.0f);
    Set(kToyOffset, 0.0f);
    EXPECT_EQ(RestoreState(unit, reread.get()), noErr);
    EXPECT_EQ(Get(kToyGain), 0.3f);
    EXPECT_EQ(Get(kToyMode), 2.0f);
    EXPECT_EQ(Get(kToyOffset), -0.123456789f);

    CFDictionaryRef dict = static_cast<CFDictionaryRef>(state.get());
    SInt32 v = 0;
    // Values fetched from a dictionary are borrowed, so nothing is released here. The code is read
    // as a signed number and cast back for the comparison.
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("subtype"))), kCFNumberSInt32Type, &v);
    EXPECT_EQ(UInt32(v), FourCC("Toy "));
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("version"))), kCFNumberSInt32Type, &v);
    EXPECT_EQ(UInt32(v), kToyVersion);

    // A value beyond the parameter's range comes back clamped to it.
    KCFHolder<CFMutableDictionaryRef> loud(CFDictionaryCreateMutableCopy(nullptr, 0, dict));
    KCFHolder<CFMutableDictionaryRef> params(CFDictionaryCreateMutableCopy(
        nullptr, 0, static_cast<CFDictionaryRef>(CFDictionaryGetValue(dict, CFSTR("parameters")))));
    // Key "0" is the gain. The 50 stored here is restored as 2.0, the top of its range.
    CFDictionarySetValue(params.get(), CFSTR("0"), KCFHolder<CFNumberRef>(Number(50)).get());
    CFDictionarySetValue(loud.get(), CFSTR("parameters"), params.get());
    EXPECT_EQ(RestoreState(unit, loud.get()), noErr);
    EXPECT_EQ(Get(kToyGain), 2.0f);
}

// A state must be checked as a whole before any of it is applied, so all three parameters are read
// back after each refusal.
TEST_F(AUKit, BadSavedStatesAreRefusedAndChangeNothing)
{
    KCFHolder<CFPropertyListRef> good(SaveState(unit));
    CFDictionaryRef dict = static_cast<CFDictionaryRef>(good.get());
    // Set after the good state was saved, so a bad state that was applied in part can show up as a
    // changed value.
    Set(kToyGain, 0.7f);
    Set(kToyMode, 1.0f);
    Set(kToyOffset, 0.5f);

    // Each case edits a copy of a good state: a top-level key (set or, with null, removed), or one parameter.
    enum Where { kTop, kParam };
    // The digits are right but the type is text, which tests that strings are not converted to
    // numbers.
    KCFHolder<CFStringRef> text(CFStringCreateWithCString(nullptr, "1", kCFStringEncodingUTF8));
    KCFHolder<CFNumberRef> wrongType(Number(double(FourCC("Nope"))));
    // 1e300 is finite as a double but far beyond the largest float, about 3.4e38, so it must be
    // refused before it is narrowed.
    KCFHolder<CFNumberRef> half(Number(0.5)), nan(Number(std::nan(""))), newer(Number(2)), huge(Number(1e300));
    KCFHolder<CFNumberRef> fraction(Number(1.5));
    // Parameter keys must be the plain decimal form of a known ID. "01" would otherwise be a
    // second spelling of parameter 1, and two keys could then claim the same one.
    const struct {
        const char* what;
        Where where;
        const char* key;
        CFTypeRef value;
    } cases[] = {
        {"no state-version", kTop, "state-version", nullptr},
        {"newer state-version", kTop, "state-version", newer.get()},
        {"fractional state-version", kTop, "state-version", fraction.get()},
        {"state-version as text", kTop, "state-version", text.get()},
        {"no type", kTop, "type", nullptr},
        {"another component's subtype", kTop, "subtype", wrongType.get()},
        {"manufacturer as text", kTop, "manufacturer", text.get()},
        {"no version", kTop, "version", nullptr},
        {"no parameters", kTop, "parameters", nullptr},
        {"parameters as a number", kTop, "parameters", half.get()},
        {"unknown parameter 3", kParam, "3", half.get()},
        {"parameter 32", kParam, "32", half.get()},
        {"key not a number", kParam, "gain", half.get()},
        {"key with a sign", kParam, "-1", half.get()},
        {"key with a leading zero", kParam, "01", half.get()},
        {"value as text", kParam, "1", text.get()},
        {"NaN value", kParam, "2", nan.get()},
        {"value beyond a float", kParam, "0", huge.get()},
    };
    for (const auto& c : cases) {
        // Every case starts from a new copy of the good state, so one edit cannot carry over into
        // the next case.
        KCFHolder<CFMutableDictionaryRef> bad(CFDictionaryCreateMutableCopy(nullptr, 0, dict));
        KCFHolder<CFStringRef> key(CFStringCreateWithCString(nullptr, c.key, kCFStringEncodingUTF8));
        if (c.where == kTop) {
            if (c.value)
                CFDictionarySetValue(bad.get(), key.get(), c.value);
            else
                CFDictionaryRemoveValue(bad.get(), key.get());
        } else {
            // The inner dictionary is shared with the good state, so it is copied too before it is
            // changed.
            KCFHolder<CFMutableDictionaryRef> params(CFDictionaryCreateMutableCopy(
                nullptr, 0, static_cast<CFDictionaryRef>(CFDictionaryGetValue(dict, CFSTR("parameters")))));
            CFDictionarySetValue(params.get(), key.get(), c.value);
            CFDictionarySetValue(bad.get(), CFSTR("parameters"), params.get());
        }
        EXPECT_EQ(RestoreState(unit, bad.get()), kAudioUnitErr_InvalidPropertyValue) << c.what;
        EXPECT_EQ(Get(kToyGain), 0.7f) << c.what;
        EXPECT_EQ(Get(kToyMode), 1.0f) << c.what;
        EXPECT_EQ(Get(kToyOffset), 0.5f) << c.what;
    }

    // An array is a valid property list, but not the dictionary that a state has to be.
    KCFHolder<CFMutableArrayRef> notADictionary(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    EXPECT_EQ(RestoreState(unit, notADictionary.get()), kAudioUnitErr_InvalidPropertyValue);
    // The size is right and the reference itself is null, so the refusal is about the value.
    CFPropertyListRef none = nullptr;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &none, sizeof none),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(Get(kToyGain), 0.7f);
}
