// Fuzz target: restoring a saved state into the effect: arbitrary bytes read as a property list and handed to
// an open, initialised instance through the state property, then one slice rendered. A state the effect takes
// must leave every parameter finite and the output finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/au/AudioUnitHost.h"
#include "platform/au/ComponentManager.h"
#include "plugin/CKordel.h"

namespace {

// Opens one effect instance when the fuzzer starts and reuses it for every input, so what one
// input restores is still in place when the next arrives. LLVMFuzzerInitialize makes the set-up
// once, in order: component, stream formats, render callback, initialisation. Each input is then
// parsed, handed over as state, checked through the parameters and rendered, with Input supplying
// the audio. An input that does not parse, or a state the effect refuses, ends the run early as a
// normal result.
AudioUnit gUnit = nullptr;
std::vector<float> gInput(512, 0.25f);

OSStatus Input(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* io)
{
    // Both channels point at the same 512 floats and the frame count is ignored, so gInput must be
    // at least as long as the slice the render asks for.
    for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch) io->mBuffers[ch].mData = gInput.data();
    (void)frames;
    return noErr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/kordel-fuzz-XXXXXX";
    if (mkdtemp(folder)) setenv("XDG_CONFIG_HOME", folder, 1);  // the learn table's file stays out of the user's
    const ComponentDescription desc = {kAudioUnitType_MusicEffect, FourCC("Kord"), FourCC("Vemo"), 0, 0};
    Component component = KComponentRegister(&desc, reinterpret_cast<ComponentEntryProc>(&CKordelEntry), "Kordel", 0x00010000);
    if (OpenAComponent(component, &gUnit) != noErr) std::abort();
    AudioStreamBasicDescription f{};
    f.mSampleRate = 44100;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    f.mFramesPerPacket = 1;
    // Non-interleaved: a frame counts one channel's float, 4 bytes, although there are two
    // channels.
    f.mBytesPerPacket = f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 32;
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        AudioUnitSetProperty(gUnit, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
    AURenderCallbackStruct callback = {&Input, nullptr};
    AudioUnitSetProperty(gUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof callback);
    if (AudioUnitInitialize(gUnit) != noErr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KCFHolder<CFDataRef> bytes(CFDataCreate(nullptr, data, CFIndex(size)));
    KCFHolder<CFPropertyListRef> state(CFPropertyListCreateWithData(nullptr, bytes, kCFPropertyListImmutable, nullptr, nullptr));
    if (!state) return 0;
    // The property's value is the reference itself, so the call gets the address of a pointer
    // variable; state keeps the object alive meanwhile.
    CFPropertyListRef raw = state.get();
    if (AudioUnitSetProperty(gUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &raw, sizeof raw) != noErr)
        return 0;
    for (AudioUnitParameterID id = 0; id < 32; ++id) {
        AudioUnitParameterValue v = 0;
        if (AudioUnitGetParameter(gUnit, id, kAudioUnitScope_Global, 0, &v) == noErr && !std::isfinite(v)) std::abort();
    }
    std::vector<float> left(512), right(512);
    // AudioBufferList declares room for one buffer, so a list of two needs this larger block.
    std::vector<unsigned char> storage(AudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = {1, UInt32(left.size() * 4), left.data()};
    list->mBuffers[1] = {1, UInt32(right.size() * 4), right.data()};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRender(gUnit, &flags, &ts, 0, UInt32(left.size()), list);
    for (float x : left)
        if (!std::isfinite(x)) std::abort();
    return 0;
}
