// The effect opened from one bundle folder and driven through the kit's host calls.
#include "hosts/lv2/BundleEffect.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>

#include "hosts/lv2/KordelLv2.h"
#include "platform/au/AudioUnitHost.h"
#include "platform/au/ComponentManager.h"
#include "platform/core/Bundle.h"

namespace {

struct ComponentEntryInfo {
    ComponentDescription desc{};
    std::string name;
    UInt32 version = 0;
    std::string objectFile;
    std::string entrySymbol;
};

std::string StringValue(CFDictionaryRef dict, const char* key)
{
    CFTypeRef value = static_cast<CFTypeRef>(
        CFDictionaryGetValue(dict, KCFHolder<CFStringRef>(KCFStringCreateWithUTF8(key)).get()));
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return std::string();
    return KCFStringToUTF8(static_cast<CFStringRef>(value));
}

bool FourCharCode(const std::string& s, uint32_t& out)
{
    if (s.size() != 4) return false;
    out = 0;
    for (unsigned char c : s) out = (out << 8) | c;
    return true;
}

// A file inside the bundle folder: relative, without "." or ".." parts or control characters.
bool InsideBundle(const std::string& path)
{
    if (path.empty() || path[0] == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    for (unsigned char c : path)
        if (c < 0x20) return false;
    return true;
}

bool FindEffectComponent(const std::string& bundleDir, ComponentEntryInfo& out, std::string& error)
{
    KCFHolder<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const uint8_t*>(bundleDir.c_str()), CFIndex(bundleDir.size()), true));
    KCFHolder<CFBundleRef> bundle(url ? CFBundleCreate(nullptr, url) : nullptr);
    if (!bundle) {
        error = bundleDir + ": no readable bundle (Info.plist missing or malformed)";
        return false;
    }
    CFTypeRef list = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("Components"));
    if (!list || CFGetTypeID(list) != CFArrayGetTypeID()) {
        error = bundleDir + "/Info.plist: no \"Components\" array";
        return false;
    }
    CFArrayRef array = static_cast<CFArrayRef>(list);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        CFTypeRef item = static_cast<CFTypeRef>(CFArrayGetValueAtIndex(array, i));
        if (!item || CFGetTypeID(item) != CFDictionaryGetTypeID()) continue;
        CFDictionaryRef dict = static_cast<CFDictionaryRef>(item);
        ComponentEntryInfo c;
        if (!FourCharCode(StringValue(dict, "Type"), c.desc.componentType) ||
            !FourCharCode(StringValue(dict, "SubType"), c.desc.componentSubType) ||
            !FourCharCode(StringValue(dict, "Manufacturer"), c.desc.componentManufacturer))
            continue;
        if (c.desc.componentType != kordel_lv2::kEffectType || c.desc.componentSubType != kordel_lv2::kEffectSubType ||
            c.desc.componentManufacturer != kordel_lv2::kEffectManufacturer)
            continue;
        c.name = StringValue(dict, "Name");
        c.objectFile = StringValue(dict, "ObjectFile");
        c.entrySymbol = StringValue(dict, "Entry");
        CFTypeRef version = static_cast<CFTypeRef>(CFDictionaryGetValue(dict, CFSTR("Version")));
        if (version && CFGetTypeID(version) == CFNumberGetTypeID()) {
            SInt32 v = 0;
            CFNumberGetValue(static_cast<CFNumberRef>(version), kCFNumberSInt32Type, &v);
            c.version = UInt32(v);
        }
        if (!InsideBundle(c.objectFile) || c.entrySymbol.empty()) {
            error = bundleDir + "/Info.plist: the effect's ObjectFile or Entry is missing or leaves the bundle";
            return false;
        }
        out = std::move(c);
        return true;
    }
    error = bundleDir + "/Info.plist: no component of type 'aumf', subtype 'Kord', manufacturer 'Vemo'";
    return false;
}

// One registration per loaded entry in this process, so that two instances (or two plug-in slots) of the
// same object share it. The objects stay loaded for the life of the process, like the kit's own loads:
// their code outlives any one instance and the registry keeps pointing at it.
std::mutex gRegistryMutex;
std::map<ComponentEntryProc, Component> gRegistered;

Component LoadAndRegister(const std::string& bundleDir, std::string& error)
{
    ComponentEntryInfo info;
    if (!FindEffectComponent(bundleDir, info, error)) return nullptr;
    const std::string file = bundleDir + "/" + info.objectFile;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        error = file + ": cannot load (" + (why ? why : "unknown reason") + ")";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(handle, info.entrySymbol.c_str());
    if (!symbol) {
        error = file + ": no entry symbol \"" + info.entrySymbol + "\"";
        return nullptr;
    }
    const auto entry = reinterpret_cast<ComponentEntryProc>(symbol);
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = gRegistered.find(entry);
    if (it != gRegistered.end()) return it->second;
    Component component = KComponentRegister(&info.desc, entry, info.name.c_str(), info.version);
    if (!component) {
        error = file + ": the component manager refused the entry";
        return nullptr;
    }
    gRegistered.emplace(entry, component);
    return component;
}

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

std::unique_ptr<BundleEffect> BundleEffect::Open(const std::string& bundleDir, std::string& error)
{
    std::string dir = bundleDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    Component component = LoadAndRegister(dir, error);
    if (!component) return nullptr;
    std::unique_ptr<BundleEffect> effect(new BundleEffect);
    const OSStatus status = OpenAComponent(component, &effect->mUnit);
    if (status != noErr || !effect->mUnit) {
        error = "the effect of " + dir + " could not be opened (status " + std::to_string(status) + ")";
        if (const char* why = KComponentManagerLastError(); why && *why) error += ": " + std::string(why);
        effect->mUnit = nullptr;
        return nullptr;
    }
    return effect;
}

BundleEffect::~BundleEffect()
{
    if (!mUnit) return;
    AudioUnitUninitialize(mUnit);
    CloseComponent(mUnit);
}

OSStatus BundleEffect::Prepare(double sampleRate, UInt32 maxFrames)
{
    if (!(sampleRate > 0) || maxFrames == 0) return paramErr;
    mSampleRate = sampleRate;
    mMaxFrames = maxFrames;
    const AudioStreamBasicDescription format = StereoFloat(sampleRate);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format))
            return s;
    if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                          &maxFrames, sizeof maxFrames))
        return s;
    const AURenderCallbackStruct input = {&BundleEffect::InputProc, this};
    if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                          &input, sizeof input))
        return s;
    HostCallbackInfo callbacks{};
    callbacks.hostUserData = this;
    callbacks.beatAndTempoProc = &BundleEffect::BeatAndTempo;
    if (OSStatus s = AudioUnitSetProperty(mUnit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0,
                                          &callbacks, sizeof callbacks))
        return s;
    mOutputList.assign(AudioBufferListSize(2), 0);
    return AudioUnitInitialize(mUnit);
}

OSStatus BundleEffect::Reset() { return AudioUnitReset(mUnit, kAudioUnitScope_Global, 0); }

// Until the host has told a tempo the query leaves the preset (the effect's own tempo), which the effect
// treats like a host without the callback.
OSStatus BundleEffect::BeatAndTempo(void* userData, Float64* beat, Float64* tempo)
{
    auto* self = static_cast<BundleEffect*>(userData);
    const double bpm = self->HostTempo();
    if (!(bpm > 0)) return kAudioUnitErr_PropertyNotInUse;
    if (tempo) *tempo = bpm;
    if (beat) *beat = self->mBeat;
    return noErr;
}

OSStatus BundleEffect::InputProc(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                 UInt32 frames, AudioBufferList* ioData)
{
    auto* self = static_cast<BundleEffect*>(refCon);
    for (UInt32 ch = 0; ch < ioData->mNumberBuffers && ch < 2; ++ch) {
        AudioBuffer& buffer = ioData->mBuffers[ch];
        if (buffer.mData)
            std::memmove(buffer.mData, self->mInput[ch], frames * sizeof(float));
        else
            buffer.mData = const_cast<float*>(self->mInput[ch]);
        buffer.mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

OSStatus BundleEffect::Render(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                              UInt32 frames)
{
    if (frames > mMaxFrames || mOutputList.empty()) return kAudioUnitErr_TooManyFramesToProcess;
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
    mSampleTime += frames;
    const double bpm = HostTempo();
    if (bpm > 0) mBeat += frames / mSampleRate * bpm / 60.0;
    return status;
}

OSStatus BundleEffect::MidiEvent(const uint8_t* message, uint32_t size, UInt32 offsetFrames)
{
    if (!message || size == 0 || size > 3 || message[0] < 0x80 || message[0] >= 0xF0) return paramErr;
    const UInt32 data1 = size > 1 ? message[1] : 0;
    const UInt32 data2 = size > 2 ? message[2] : 0;
    return MusicDeviceMIDIEvent(mUnit, message[0], data1, data2, offsetFrames);
}

Float32 BundleEffect::GetParameter(AudioUnitParameterID id) const
{
    AudioUnitParameterValue value = 0;
    AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &value);
    return value;
}

OSStatus BundleEffect::SetParameter(AudioUnitParameterID id, Float32 value)
{
    return AudioUnitSetParameter(mUnit, id, kAudioUnitScope_Global, 0, value, 0);
}

OSStatus BundleEffect::SetPropertyInt(AudioUnitPropertyID id, SInt32 value)
{
    return AudioUnitSetProperty(mUnit, id, kAudioUnitScope_Global, 0, &value, sizeof value);
}

OSStatus BundleEffect::GetPropertyInt(AudioUnitPropertyID id, SInt32& value) const
{
    UInt32 size = sizeof value;
    return AudioUnitGetProperty(mUnit, id, kAudioUnitScope_Global, 0, &value, &size);
}

std::vector<BundleEffect::Parameter> BundleEffect::Parameters() const
{
    std::vector<Parameter> out;
    UInt32 size = 0;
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
        if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &p.info,
                                 &infoSize) != noErr ||
            !(p.info.flags & kAudioUnitParameterFlag_IsWritable))
            continue;
        p.name = p.info.cfNameString ? KCFStringToUTF8(p.info.cfNameString)
                                     : std::string(p.info.name, strnlen(p.info.name, sizeof p.info.name));
        CFArrayRef names = nullptr;
        UInt32 namesSize = sizeof names;
        if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, id, &names,
                                 &namesSize) == noErr &&
            names) {
            for (CFIndex i = 0; i < CFArrayGetCount(names); ++i) {
                CFTypeRef name = static_cast<CFTypeRef>(CFArrayGetValueAtIndex(names, i));
                p.valueNames.push_back(name && CFGetTypeID(name) == CFStringGetTypeID()
                                           ? KCFStringToUTF8(static_cast<CFStringRef>(name))
                                           : std::string());
            }
            CFRelease(names);
        }
        out.push_back(std::move(p));
    }
    return out;
}

OSStatus BundleEffect::SaveState(std::string& xml) const
{
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    if (OSStatus s = AudioUnitGetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                          &size))
        return s;
    if (!state) return kGenericFailure;
    KCFHolder<CFPropertyListRef> hold(state);
    KCFHolder<CFDataRef> data(CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    if (!data) return kGenericFailure;
    xml.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
    return noErr;
}

OSStatus BundleEffect::RestoreState(const void* xml, size_t size)
{
    if (!xml || size == 0) return paramErr;
    KCFHolder<CFDataRef> data(CFDataCreate(nullptr, static_cast<const uint8_t*>(xml), CFIndex(size)));
    KCFHolder<CFPropertyListRef> state(
        data ? CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr) : nullptr);
    if (!state) return kAudioUnitErr_InvalidPropertyValue;
    CFPropertyListRef ref = state.get();
    return AudioUnitSetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &ref, sizeof ref);
}
