// The command line's host of the effect.
#include "hosts/cli/EffectHost.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/au/AudioUnitHost.h"
#include "platform/au/ComponentManager.h"
#include "platform/core/Bundle.h"

namespace {

// The type, subtype and manufacturer that Open searches for. The two zeros are the flags and their
// mask, so component flags play no part in the match.
const ComponentDescription kEffectDescription = {kAudioUnitType_MusicEffect, FourCC("Kord"), FourCC("Vemo"), 0, 0};

// Because the channels are not interleaved, the byte counts describe one channel's buffer: a frame
// is one 4-byte float there, although the format has two channels.
AudioStreamBasicDescription StereoFloat(double sampleRate)
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 32;
    return f;
}

}  // namespace

// Builds a colon-separated list: the bundle beside the program, the user's own folder, then the
// system ones. A program at /x/build/bin/kordel puts /x/build/bin/../kordel.lv2 first.
void ConfigureBundleSearchPath()
{
    // Being set is enough, even to an empty value: the search path is then left alone.
    if (std::getenv("KORDEL_BUNDLE_PATH")) return;
    char exe[PATH_MAX];
    // readlink adds no terminating zero, so one byte is kept back for it. If the call fails, the
    // list simply starts with the next folder.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path;
    if (n > 0) {
        exe[n] = 0;
        std::string dir(exe);
        dir.erase(dir.rfind('/'));
        path = dir + "/../kordel.lv2:";
    }
    const char* home = std::getenv("HOME");
    if (home && *home) path += std::string(home) + "/.lv2:";
    path += "/usr/local/lib/lv2:/usr/lib/lv2";
    KBundleSetSearchPath(path.c_str());
}

std::unique_ptr<EffectHost> EffectHost::Open(std::string& error)
{
    // Must come before the component lookup, which searches the folders set here.
    ConfigureBundleSearchPath();
    ComponentDescription description = kEffectDescription;
    Component component = FindNextComponent(nullptr, &description);
    if (!component) {
        error = "the Kordel effect was not found on the bundle search path (" + KBundleGetSearchPath() + ")";
        if (const char* why = KComponentManagerLastError(); why && *why) error += ": " + std::string(why);
        return nullptr;
    }
    std::unique_ptr<EffectHost> host(new EffectHost);
    const OSStatus status = OpenAComponent(component, &host->mUnit);
    if (status != noErr || !host->mUnit) {
        error = "the Kordel effect could not be opened (status " + std::to_string(status) + ")";
        if (const char* why = KComponentManagerLastError(); why && *why) error += ": " + std::string(why);
        // Keeps the destructor from closing a unit that did not open.
        host->mUnit = nullptr;
        return nullptr;
    }
    return host;
}

EffectHost::~EffectHost()
{
    if (mUnit) {
        AudioUnitUninitialize(mUnit);
        CloseComponent(mUnit);
    }
}

// Asks for the size of the ID list, fetches the list, then queries each ID. If the list cannot be
// read the result is empty; a parameter whose info cannot be read is left out, so positions need
// not match the effect's own list.
std::vector<ParameterDescription> EffectHost::Parameters() const
{
    std::vector<ParameterDescription> out;
    UInt32 size = 0;
    Boolean writable = false;
    if (AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                                 &writable) != noErr)
        return out;
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size) !=
        noErr)
        return out;
    for (AudioUnitParameterID id : ids) {
        ParameterDescription d{};
        d.id = id;
        UInt32 infoSize = sizeof d.info;
        if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &d.info,
                                 &infoSize) != noErr)
            continue;
        // Prefers the CFString name. The plain name is a fixed array that may be filled to its
        // last byte, so its length is bounded by the array's size.
        d.name = d.info.cfNameString ? KCFStringToUTF8(d.info.cfNameString)
                                     : std::string(d.info.name, strnlen(d.info.name, sizeof d.info.name));
        CFArrayRef names = nullptr;
        UInt32 namesSize = sizeof names;
        if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, id, &names,
                                 &namesSize) == noErr &&
            names) {
            // The strings are copied into valueNames before the array is released. A parameter
            // without value strings keeps an empty list.
            for (CFIndex i = 0; i < CFArrayGetCount(names); ++i)
                d.valueNames.push_back(KCFStringToUTF8(CFStringRef(CFArrayGetValueAtIndex(names, i))));
            CFRelease(names);
        }
        out.push_back(std::move(d));
    }
    return out;
}

// The call's status is not passed on; value starts at 0, so that is what a caller sees if the unit
// leaves it unset.
Float32 EffectHost::GetParameter(AudioUnitParameterID id) const
{
    AudioUnitParameterValue value = 0;
    AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &value);
    return value;
}

OSStatus EffectHost::SetParameter(AudioUnitParameterID id, Float32 value)
{
    const AudioUnitParameter parameter = {mUnit, id, kAudioUnitScope_Global, 0};
    return AUParameterSet(nullptr, nullptr, &parameter, value, 0);
}

// Formats, slice size and input callback are set before AudioUnitInitialize, since a unit
// allocates for them at that point. The first error is returned at once and leaves the unit
// uninitialised.
OSStatus EffectHost::Prepare(double sampleRate, UInt32 maxFrames)
{
    mSampleRate = sampleRate;
    const AudioStreamBasicDescription format = StereoFloat(sampleRate);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format))
            return s;
    }
    if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                          &maxFrames, sizeof maxFrames))
        return s;
    // The unit keeps this pointer and hands it back to InputProc, so the host must stay at one
    // address while the unit is open. Copying is disabled, and Open returns it on the heap.
    AURenderCallbackStruct input = {&EffectHost::InputProc, this};
    if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                          &input, sizeof input))
        return s;
    // Raw bytes for an AudioBufferList with two buffers, since the struct itself declares only
    // one. Render uses this storage, so Prepare must have run before it.
    mOutputList.assign(AudioBufferListSize(2), 0);
    return AudioUnitInitialize(mUnit);
}

OSStatus EffectHost::SetHostTempo(double bpm)
{
    mHostTempo = bpm;
    HostCallbackInfo callbacks{};
    callbacks.hostUserData = this;
    callbacks.beatAndTempoProc = &EffectHost::BeatAndTempo;
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                                sizeof callbacks);
}

// Works out the beat from the frames rendered so far: 66150 frames at 44100 Hz are 1.5 seconds,
// which at 120 BPM is beat 3. Either pointer may be null when the caller wants only the other
// value.
OSStatus EffectHost::BeatAndTempo(void* userData, Float64* beat, Float64* tempo)
{
    auto* self = static_cast<EffectHost*>(userData);
    if (tempo) *tempo = self->mHostTempo;
    if (beat) *beat = self->mSampleTime / self->mSampleRate * self->mHostTempo / 60.0;
    return noErr;
}

// Called by the unit from within AudioUnitRender to fetch its input, which Render has just placed
// in mInput.
OSStatus EffectHost::InputProc(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                               AudioBufferList* ioData)
{
    auto* self = static_cast<EffectHost*>(refCon);
    for (UInt32 ch = 0; ch < ioData->mNumberBuffers && ch < 2; ++ch) {
        AudioBuffer& buffer = ioData->mBuffers[ch];
        // A unit that supplies a buffer gets a copy. One that passes null is pointed straight at
        // the caller's samples, which saves the copy but ties the data to the current Render call.
        if (buffer.mData)
            std::memcpy(buffer.mData, self->mInput[ch], frames * sizeof(float));
        else
            buffer.mData = const_cast<float*>(self->mInput[ch]);
        buffer.mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

// Pulls one slice through the effect. frames must not exceed the maxFrames given to Prepare, and
// all four buffers must hold that many samples. The input pointers are needed only until the call
// returns.
OSStatus EffectHost::Render(const float* inLeft, const float* inRight, float* outLeft, float* outRight, UInt32 frames)
{
    mInput[0] = inLeft;
    mInput[1] = inRight;
    auto* list = reinterpret_cast<AudioBufferList*>(mOutputList.data());
    list->mNumberBuffers = 2;
    float* outs[2] = {outLeft, outRight};
    for (int ch = 0; ch < 2; ++ch) {
        list->mBuffers[ch].mNumberChannels = 1;
        list->mBuffers[ch].mDataByteSize = frames * sizeof(float);
        list->mBuffers[ch].mData = outs[ch];
    }
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timeStamp{};
    timeStamp.mSampleTime = mSampleTime;
    timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    const OSStatus status = AudioUnitRender(mUnit, &flags, &timeStamp, 0, frames, list);
    // Moved on after the call, so that during it BeatAndTempo and the time stamp both give the
    // position of the slice's first frame.
    mSampleTime += frames;
    return status;
}

// offsetFrames counts from the start of the next slice to be rendered, so send events before the
// Render call they belong to.
OSStatus EffectHost::MidiEvent(UInt8 status, UInt8 data1, UInt8 data2, UInt32 offsetFrames)
{
    return MusicDeviceMIDIEvent(mUnit, status, data1, data2, offsetFrames);
}

OSStatus EffectHost::SetPropertyInt(AudioUnitPropertyID id, SInt32 value)
{
    return AudioUnitSetProperty(mUnit, id, kAudioUnitScope_Global, 0, &value, sizeof value);
}

OSStatus EffectHost::GetPropertyInt(AudioUnitPropertyID id, SInt32& value) const
{
    UInt32 size = sizeof value;
    return AudioUnitGetProperty(mUnit, id, kAudioUnitScope_Global, 0, &value, &size);
}
