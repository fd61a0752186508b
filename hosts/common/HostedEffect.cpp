// The effect as the hosts open and drive it: through the component manager and the kit's host calls only.
#include "hosts/common/HostedEffect.h"

#include <cmath>
#include <cstring>

#include "engine/KordelIdentifiers.h"
#include "platform/au/AudioUnitHost.h"
#include "platform/au/ComponentManager.h"
#include "platform/core/Bundle.h"

namespace {

// Opens the effect as a component, configures it, and passes audio, MIDI, parameters and saved
// state between a host program and the unit. One of the open functions looks up a component and
// wraps the opened unit; Prepare must then succeed before Render is called. Rendering is
// pull-based: Render stores the caller's input pointers, and the unit fetches them back through
// InputProc while AudioUnitRender runs. The sample time and beat position kept here advance after
// each slice, so BeatAndTempo answers with the beat at the slice's start. Both finders copy this
// description and replace its subtype; the zero flags and mask leave component flags out of the
// match.
const ComponentDescription kEffectDescription = {kAudioUnitType_MusicEffect, HostedEffect::kDefaultSubType,
                                                 FourCC("Vemo"), 0, 0};

AudioStreamBasicDescription StereoFloat(double sampleRate)
{
    // In a non-interleaved format the byte counts describe one channel's buffer, so a frame is 4
    // bytes (one 32-bit float) although there are 2 channels.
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

std::unique_ptr<HostedEffect> HostedEffect::Open(Component component, const std::string& where, std::string& error)
{
    // A failed lookup arrives here as a null component, so both finders share this error text;
    // where only says which place was searched.
    if (!component) {
        error = "the Kordel effect was not found in " + where;
        if (const char* why = KComponentManagerLastError(); why && *why) error += ": " + std::string(why);
        return nullptr;
    }
    std::unique_ptr<HostedEffect> effect(new HostedEffect);
    const OSStatus status = OpenAComponent(component, &effect->mUnit);
    if (status != noErr || !effect->mUnit) {
        error = "the Kordel effect of " + where + " could not be opened (status " + std::to_string(status) + ")";
        if (const char* why = KComponentManagerLastError(); why && *why) error += ": " + std::string(why);
        // The destructor closes whatever mUnit holds, so it is cleared before the half-built
        // object is destroyed on return.
        effect->mUnit = nullptr;
        return nullptr;
    }
    return effect;
}

std::unique_ptr<HostedEffect> HostedEffect::OpenFromBundle(const std::string& bundleDir, std::string& error,
                                                           OSType subType)
{
    ComponentDescription description = kEffectDescription;
    description.componentSubType = subType;
    return Open(KComponentFindInBundle(bundleDir.c_str(), &description), bundleDir, error);
}

std::unique_ptr<HostedEffect> HostedEffect::OpenFromSearchPath(std::string& error, OSType subType)
{
    ComponentDescription description = kEffectDescription;
    description.componentSubType = subType;
    // Passing nullptr starts the search at the beginning, so the first component that matches the
    // description is taken.
    return Open(FindNextComponent(nullptr, &description), "the bundle search path (" + KBundleGetSearchPath() + ")",
                error);
}

HostedEffect::~HostedEffect()
{
    // mUnit is null when Open gave up, and then there is nothing to close. Otherwise the unit is
    // uninitialized before its component is closed.
    if (!mUnit) return;
    AudioUnitUninitialize(mUnit);
    CloseComponent(mUnit);
}

OSStatus HostedEffect::Prepare(double sampleRate, UInt32 maxFrames)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(sampleRate > 0) || maxFrames == 0) return paramErr;
    mSampleRate = sampleRate;
    mMaxFrames = maxFrames;
    // Stream formats and the slice limit go in before AudioUnitInitialize, because a unit sizes
    // its resources from them when it initializes. The first property refused ends the sequence,
    // and its status goes back to the caller.
    const AudioStreamBasicDescription format = StereoFloat(sampleRate);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format))
            return s;
    if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                          &maxFrames, sizeof maxFrames))
        return s;
    // The unit keeps this raw pointer as the callback's refCon, so the object must stay at the
    // same address for as long as the unit can render. The same holds for hostUserData below.
    const AURenderCallbackStruct input = {&HostedEffect::InputProc, this};
    if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                          &input, sizeof input))
        return s;
    // Zeroed first, so the callbacks this host does not offer stay null and only the
    // beat-and-tempo query is answered.
    HostCallbackInfo callbacks{};
    callbacks.hostUserData = this;
    callbacks.beatAndTempoProc = &HostedEffect::BeatAndTempo;
    if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0,
                                          &callbacks, sizeof callbacks))
        return s;
    // AudioBufferList ends in a variable-length array, so the list lives in a byte buffer sized
    // for two channels. Render takes an empty buffer to mean that the properties above have not
    // been accepted yet.
    mOutputList.assign(AudioBufferListSize(2), 0);
    return AudioUnitInitialize(mUnit);
}

std::string HostedEffect::PrepareFailure(double sampleRate, OSStatus status) const
{
    std::string line = "the effect refused stereo float at " + std::to_string(std::llround(sampleRate)) +
                       " Hz (status " + std::to_string(status) + ")";
    SInt32 index = -1;
    // The index comes from the unit, so it is checked against the table before use; the test for a
    // negative value has to precede the cast to size_t, which would turn -1 into a huge number.
    // Without a usable index the plain line is returned.
    if (GetPropertyInt(kProperty_Engine, index) != noErr || index < 0 || size_t(index) >= std::size(kKordelEngines))
        return line;
    const KordelEngineIdentity& engine = kKordelEngines[index];
    // The range is added only when the rate lies outside it; a refusal for another reason keeps
    // just the status.
    if (!engine.RunsAt(sampleRate))
        line += ": " + std::string(engine.name) + " runs at " + std::to_string(std::llround(engine.lowestRate)) +
                " Hz to " + std::to_string(std::llround(engine.highestRate)) + " Hz";
    return line;
}

// Only the unit is reset; mSampleTime and mBeat keep their values, so the timeline told to the
// effect does not jump back.
OSStatus HostedEffect::Reset() { return AudioUnitReset(mUnit, kAudioUnitScope_Global, 0); }

// Until the host has told a tempo the query leaves the preset (the effect's own tempo), which the effect
// treats like a host without the callback.
OSStatus HostedEffect::BeatAndTempo(void* userData, Float64* beat, Float64* tempo)
{
    auto* self = static_cast<HostedEffect*>(userData);
    const double bpm = self->HostTempo();
    // A tempo of zero, a negative one or NaN counts as no tempo, and neither output is written.
    if (!(bpm > 0)) return kAudioUnitErr_PropertyNotInUse;
    if (tempo) *tempo = bpm;
    if (beat) *beat = self->mBeat;
    return noErr;
}

// Called by the unit from inside AudioUnitRender to fetch the slice's input. The pointers in
// mInput are those of the current Render call, so they need to stay valid only until it returns.
OSStatus HostedEffect::InputProc(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                 UInt32 frames, AudioBufferList* ioData)
{
    auto* self = static_cast<HostedEffect*>(refCon);
    for (UInt32 ch = 0; ch < ioData->mNumberBuffers && ch < 2; ++ch) {
        AudioBuffer& buffer = ioData->mBuffers[ch];
        // A unit that brings its own buffer gets a copy, with memmove because that buffer may
        // overlap the input. One that passes null is pointed at the caller's samples directly,
        // which saves the copy.
        if (buffer.mData)
            std::memmove(buffer.mData, self->mInput[ch], frames * sizeof(float));
        else
            buffer.mData = const_cast<float*>(self->mInput[ch]);
        buffer.mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

OSStatus HostedEffect::Render(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                              UInt32 frames)
{
    // A slice longer than the limit given to Prepare is refused before the unit sees it, and so is
    // a call made before the output list exists.
    if (frames > mMaxFrames || mOutputList.empty()) return kAudioUnitErr_TooManyFramesToProcess;
    mInput[0] = inLeft;
    mInput[1] = inRight;
    // The list is filled in again on every call because the unit may have changed its pointers or
    // sizes during the previous slice. Each buffer carries one channel and starts out pointing at
    // the caller's output.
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
    // Time moves on even when the render failed, so the next slice still gets a later sample time.
    mSampleTime += frames;
    const double bpm = HostTempo();
    // Advanced after the render, so the effect sees the beat of the slice's first frame. At 48000
    // Hz and 120 bpm, 24000 frames are 0.5 s, which adds 0.5 * 120 / 60 = 1 beat. With no tempo
    // the beat stands still.
    if (bpm > 0) mBeat += frames / mSampleRate * bpm / 60.0;
    return status;
}

OSStatus HostedEffect::MidiEvent(const uint8_t* message, uint32_t size, UInt32 offsetFrames)
{
    // Only channel messages pass: a first byte below 0x80 is data without a status, and 0xF0
    // upwards are system messages. Data bytes the message lacks are sent as 0, so the two bytes C0
    // 05 go out with data2 = 0.
    if (!message || size == 0 || size > 3 || message[0] < 0x80 || message[0] >= 0xF0) return paramErr;
    const UInt32 data1 = size > 1 ? message[1] : 0;
    const UInt32 data2 = size > 2 ? message[2] : 0;
    return MusicDeviceMIDIEvent(mUnit, message[0], data1, data2, offsetFrames);
}

Float32 HostedEffect::GetParameter(AudioUnitParameterID id) const
{
    AudioUnitParameterValue value = 0;
    AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &value);
    return value;
}

OSStatus HostedEffect::SetParameter(AudioUnitParameterID id, Float32 value)
{
    return AudioUnitSetParameter(mUnit, id, kAudioUnitScope_Global, 0, value, 0);
}

OSStatus HostedEffect::SetPropertyInt(AudioUnitPropertyID id, SInt32 value)
{
    return AudioUnitSetProperty(mUnit, id, kAudioUnitScope_Global, 0, &value, sizeof value);
}

OSStatus HostedEffect::GetPropertyInt(AudioUnitPropertyID id, SInt32& value) const
{
    UInt32 size = sizeof value;
    return AudioUnitGetProperty(mUnit, id, kAudioUnitScope_Global, 0, &value, &size);
}

UInt32 HostedEffect::LatencyFrames() const
{
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    // A unit that does not report a latency, or reports zero, a negative value or NaN, counts as
    // having none.
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size) ||
        !(seconds > 0))
        return 0;
    // The unit reports seconds, so the result depends on the rate given to Prepare: 0.01 s is 441
    // frames at 44100 Hz. Rounding keeps a product such as 440.9999 from losing a frame.
    return UInt32(std::lround(seconds * mSampleRate));
}

std::vector<HostedEffect::Parameter> HostedEffect::Parameters(bool includeReadOnly) const
{
    std::vector<Parameter> out;
    UInt32 size = 0;
    // The list is read in two steps, first its size in bytes and then the IDs themselves. A
    // failure in either step gives an empty result.
    if (AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr))
        return out;
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    if (ids.empty() ||
        AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size))
        return out;
    for (AudioUnitParameterID id : ids) {
        Parameter p{};
        p.id = id;
        UInt32 infoSize = sizeof p.info;
        // For this property the element argument carries the parameter ID. A parameter whose info
        // cannot be read is left out rather than ending the list.
        if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &p.info,
                                 &infoSize) != noErr ||
            (!includeReadOnly && !(p.info.flags & kAudioUnitParameterFlag_IsWritable)))
            continue;
        // The CFString name is preferred; the fixed char array may be filled to its end without a
        // terminator, hence strnlen.
        p.name = p.info.cfNameString ? KCFStringToUTF8(p.info.cfNameString)
                                     : std::string(p.info.name, strnlen(p.info.name, sizeof p.info.name));
        CFArrayRef names = nullptr;
        UInt32 namesSize = sizeof names;
        if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, id, &names,
                                 &namesSize) == noErr &&
            names) {
            for (CFIndex i = 0; i < CFArrayGetCount(names); ++i) {
                CFTypeRef name = static_cast<CFTypeRef>(CFArrayGetValueAtIndex(names, i));
                // An entry that is not a string still adds an empty name, so that positions in
                // valueNames keep matching the parameter's values.
                p.valueNames.push_back(name && CFGetTypeID(name) == CFStringGetTypeID()
                                           ? KCFStringToUTF8(static_cast<CFStringRef>(name))
                                           : std::string());
            }
            // The array from this property belongs to the caller, so it is released once the names
            // are copied out.
            CFRelease(names);
        }
        out.push_back(std::move(p));
    }
    return out;
}

OSStatus HostedEffect::SaveState(std::string& xml) const { return SaveState(xml, {}); }

// Writes the unit's state as an XML property list, with the given values replacing the saved ones.
// The replacements touch only copies of the dictionaries, so the running effect keeps its
// parameters. On failure xml is left as it was.
OSStatus HostedEffect::SaveState(std::string& xml,
                                 const std::vector<std::pair<AudioUnitParameterID, Float32>>& values) const
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    if (OSStatus s = AudioUnitGetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                          &size))
        return s;
    if (!state) return kGenericFailure;
    // The caller owns the state it receives, so the holder releases it on every return below.
    KCFHolder<CFPropertyListRef> hold(state);
    if (!values.empty()) {
        if (CFGetTypeID(state) != CFDictionaryGetTypeID()) return kGenericFailure;
        const auto parametersKey = CFSTR("parameters");
        const void* saved = CFDictionaryGetValue(CFDictionaryRef(state), parametersKey);
        if (!saved || CFGetTypeID(CFTypeRef(saved)) != CFDictionaryGetTypeID()) return kGenericFailure;
        // Both levels are copied because the saved dictionaries may be immutable: the inner one
        // takes the new values, then replaces the old one in the outer copy.
        KCFHolder<CFMutableDictionaryRef> parameters(CFDictionaryCreateMutableCopy(nullptr, 0, CFDictionaryRef(saved)));
        KCFHolder<CFMutableDictionaryRef> replaced(CFDictionaryCreateMutableCopy(nullptr, 0, CFDictionaryRef(state)));
        if (!parameters || !replaced) return kGenericFailure;
        for (const auto& [id, value] : values) {
            // Parameters are keyed by their ID in decimal text, so ID 7 is stored under "7". An ID
            // already saved is overwritten and a new one is added.
            KCFHolder<CFStringRef> key(CFStringCreateWithCString(nullptr, std::to_string(id).c_str(),
                                                                 kCFStringEncodingUTF8));
            KCFHolder<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberFloat32Type, &value));
            if (!key || !number) return kGenericFailure;
            CFDictionarySetValue(parameters.get(), key.get(), number.get());
        }
        CFDictionarySetValue(replaced.get(), parametersKey, parameters.get());
        // Ownership of the edited copy moves to hold, which drops the original state; from here
        // state refers to the copy.
        state = replaced.release();
        hold.reset(state);
    }
    KCFHolder<CFDataRef> data(CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (!data) return kGenericFailure;
    xml.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
    return noErr;
}

OSStatus HostedEffect::RestoreState(const void* xml, size_t size)
{
    if (!xml || size == 0) return paramErr;
    // Each step yields null when the one before it failed, so the single test of state covers both
    // a failed allocation and text that does not parse as a property list.
    KCFHolder<CFDataRef> data(CFDataCreate(nullptr, static_cast<const uint8_t*>(xml), CFIndex(size)));
    KCFHolder<CFPropertyListRef> state(
        data ? CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr) : nullptr);
    if (!state) return kAudioUnitErr_InvalidPropertyValue;
    // The property's value is the reference itself, so the unit is given the address and size of a
    // local pointer, not of the dictionary. The holder keeps the dictionary alive until the call
    // returns.
    CFPropertyListRef ref = state.get();
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &ref, sizeof ref);
}
