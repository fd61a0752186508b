// The LV2 interface's stand-in for the effect: the component entry and the selectors the editor uses.
#include "hosts/lv2/ui/KordelUiProxy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "engine/CKordelParameters.h"
#include "hosts/lv2/KordelLv2Plugins.h"
#include "hosts/lv2/ui/KordelLv2Ui.h"
#include "plugin/CKordel.h"

using namespace kordel_lv2;

namespace {

constexpr UInt32 kVersion = 0x00010000;

// Word 0 is the component instance, so a selector's own arguments start at index 1. Pointers are
// reinterpreted and other types converted as integers, which is why a float argument needs
// KComponentFloatFromWord instead.
template <typename T>
T Word(ComponentParameters* params, unsigned index)
{
    const intptr_t w = KComponentParamWord(params, index);
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(w);
    else
        return T(w);
}

// Words after the instance that each selector needs; -1 for the selectors the proxy does not answer.
int WordsFor(int16_t selector)
{
    // This one table serves both the can-do answer and the length check in Dispatch, so a new
    // selector needs a row here as well as a case there. Open and close have no row because Entry
    // handles them first.
    switch (selector) {
    case kComponentCanDoSelect: return 1;
    case kComponentVersionSelect:
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect: return 0;
    case kAudioUnitGetPropertyInfoSelect:
    case kAudioUnitGetPropertySelect:
    case kAudioUnitSetPropertySelect: return 5;
    case kAudioUnitGetParameterSelect: return 4;
    case kAudioUnitSetParameterSelect: return 5;
    case kAudioUnitResetSelect: return 2;
    default: return -1;
    }
}

// These identifiers are forwarded to the sink when set; other properties cannot be written.
bool IsRequest(AudioUnitPropertyID id)
{
    return id == kProperty_Sync || id == kProperty_Phase || id == kProperty_MidiLearn;
}

}  // namespace

Component KordelUiProxy::Registered(size_t row)
{
    // The first call registers every row and later calls read the cached array, so a refused
    // registration stays null and is not retried.
    static const auto components = [] {
        std::array<Component, kLv2PluginCount> out{};
        for (size_t i = 0; i < kLv2PluginCount; ++i) {
            // The row is added to the subtype to keep descriptions distinct: row 1 gets
            // 0x4b6f7251, 'KorQ'.
            ComponentDescription description{kProxyType, kProxySubType + uint32_t(i), kProxyManufacturer, 0, 0};
            // Components are named "Maker: Name"; the editor's header shows the name.
            const std::string name = std::string("Vemo: ") + kLv2Plugins[i].name;
            out[i] = KComponentRegister(&description, Entry, name.c_str(), kVersion);
        }
        return out;
    }();
    return row < components.size() ? components[row] : nullptr;
}

KordelUiProxy* KordelUiProxy::FromInstance(AudioUnit unit)
{
    if (!unit) return nullptr;
    const Component component = KComponentInstanceGetComponent(unit);
    // Storage is cast only after the component matches a registered one, since another component's
    // storage holds a different type. The null test matters because a refused registration is also
    // null and would otherwise match.
    for (size_t row = 0; row < kLv2PluginCount; ++row)
        if (component && component == Registered(row))
            return static_cast<KordelUiProxy*>(GetComponentInstanceStorage(unit));
    return nullptr;
}

KordelUiProxy::KordelUiProxy(AudioUnit unit) : mUnit(unit)
{
    for (UInt32 id = 0; id < kCount; ++id) mValues[id] = kKordelParameters[id].defaultValue;
    // The fill value is -1 because 0 is a valid parameter identifier.
    std::fill(std::begin(mLearnTable), std::end(mLearnTable), SInt16(-1));
}

bool KordelUiProxy::HostChangedParameter(AudioUnitParameterID id, Float32 value)
{
    // This test must come before the clamp, which would let a NaN through unchanged.
    if (id >= kCount || !std::isfinite(value)) return false;
    const AudioUnitParameterInfo& info = CKordel::s_asParInfo[id];
    value = std::clamp(value, info.minValue, info.maxValue);
    // An unchanged value still counts as accepted but is not announced. With a range of 0 to 1, a
    // first 1.5 is stored as 1 and announced; a second 1.5 clamps to 1 and stops here.
    if (value == mValues[id]) return true;
    // Stored before the notification, so a listener that reads the parameter back gets the new
    // value.
    mValues[id] = value;
    const AudioUnitParameter parameter{mUnit, id, kAudioUnitScope_Global, 0};
    AUParameterListenerNotify(nullptr, nullptr, &parameter);
    return true;
}

OSStatus KordelUiProxy::Entry(ComponentParameters* params, void* storage)
{
    if (!params) return paramErr;
    if (params->what == kComponentOpenSelect) {
        if (KComponentParamCount(params) < 1) return paramErr;
        ComponentInstance instance = Word<ComponentInstance>(params, 0);
        // The non-throwing form turns a failed allocation into a status, -108 (out of memory),
        // instead of an exception leaving the entry point.
        auto* proxy = new (std::nothrow) KordelUiProxy(instance);
        if (!proxy) return -108;
        SetComponentInstanceStorage(instance, proxy);
        return noErr;
    }
    auto* proxy = static_cast<KordelUiProxy*>(storage);
    if (!proxy) return paramErr;
    if (params->what == kComponentCloseSelect) {
        delete proxy;
        return noErr;
    }
    return proxy->Dispatch(params);
}

OSStatus KordelUiProxy::Dispatch(ComponentParameters* params)
{
    const int words = WordsFor(params->what);
    if (words < 0) return badComponentSelector;
    // The extra one is the instance word. Getting a parameter needs 1 + 4 = 5 words, as its output
    // pointer is at index 4.
    if (KComponentParamCount(params) < unsigned(1 + words)) return paramErr;
    switch (params->what) {
    // The result is a yes or no carried in the status, not an error code.
    case kComponentCanDoSelect: return WordsFor(int16_t(Word<intptr_t>(params, 1))) >= 0 ? 1 : 0;
    case kComponentVersionSelect: return OSStatus(kVersion);
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
    case kAudioUnitResetSelect: return noErr;
    case kAudioUnitGetPropertyInfoSelect:
        return PropertyInfo(Word<AudioUnitPropertyID>(params, 1), Word<AudioUnitScope>(params, 2),
                            Word<AudioUnitElement>(params, 3), Word<UInt32*>(params, 4), Word<Boolean*>(params, 5));
    case kAudioUnitGetPropertySelect:
        return GetProperty(Word<AudioUnitPropertyID>(params, 1), Word<AudioUnitScope>(params, 2),
                           Word<AudioUnitElement>(params, 3), Word<void*>(params, 4), Word<UInt32*>(params, 5));
    case kAudioUnitSetPropertySelect:
        // Scope and element, words 2 and 3, are ignored for requests.
        return SetProperty(Word<AudioUnitPropertyID>(params, 1), Word<const void*>(params, 4),
                           Word<UInt32>(params, 5));
    case kAudioUnitGetParameterSelect: {
        const auto id = Word<AudioUnitParameterID>(params, 1);
        auto* out = Word<Float32*>(params, 4);
        if (Word<AudioUnitScope>(params, 2) != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        if (id >= kCount) return kAudioUnitErr_InvalidParameter;
        if (!out) return paramErr;
        *out = mValues[id];
        return noErr;
    }
    case kAudioUnitSetParameterSelect:
        // Word 5, the buffer offset, is required by the count but not used, as the value takes
        // effect at once.
        return SetParameter(Word<AudioUnitParameterID>(params, 1), Word<AudioUnitScope>(params, 2),
                            KComponentFloatFromWord(KComponentParamWord(params, 4)));
    default: return badComponentSelector;
    }
}

// GetProperty also relies on this for its checks and sizes, so both calls agree. Either output
// pointer may be null.
OSStatus KordelUiProxy::PropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32* outSize, Boolean* outWritable) const
{
    UInt32 size = 0;
    bool writable = false;
    if (IsRequest(id)) {
        size = id == kProperty_MidiLearn ? sizeof(SInt32) : 0;
        writable = true;
    } else if (id == kProperty_MidiLearnTable) {
        size = sizeof mLearnTable;
    } else if (id == kAudioUnitProperty_ParameterList) {
        // Other scopes report an empty list rather than an error.
        size = scope == kAudioUnitScope_Global ? kCount * sizeof(AudioUnitParameterID) : 0;
    } else if (id == kAudioUnitProperty_ParameterInfo) {
        if (scope != kAudioUnitScope_Global || element >= kCount) return kAudioUnitErr_InvalidParameter;
        size = sizeof(AudioUnitParameterInfo);
    } else if (id == kAudioUnitProperty_ParameterValueStrings) {
        if (scope != kAudioUnitScope_Global || element != kKordelParSync) return kAudioUnitErr_InvalidProperty;
        size = sizeof(CFArrayRef);
    } else {
        return kAudioUnitErr_InvalidProperty;
    }
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return noErr;
}

OSStatus KordelUiProxy::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    void* outData, UInt32* ioSize) const
{
    UInt32 size = 0;
    // Sync and phase can be set but not read. PropertyInfo accepts them with size 0, so they have
    // to be refused before it is asked.
    if (id == kProperty_Sync || id == kProperty_Phase) return kAudioUnitErr_InvalidProperty;
    if (OSStatus status = PropertyInfo(id, scope, element, &size, nullptr); status != noErr) return status;
    if (!ioSize) return paramErr;
    // A null buffer is a size query.
    if (!outData) {
        *ioSize = size;
        return noErr;
    }
    if (*ioSize < size) return paramErr;
    switch (id) {
    case kProperty_MidiLearn: std::memcpy(outData, &mMidiLearn, sizeof mMidiLearn); break;
    case kProperty_MidiLearnTable: std::memcpy(outData, mLearnTable, sizeof mLearnTable); break;
    case kAudioUnitProperty_ParameterList: {
        auto* ids = static_cast<AudioUnitParameterID*>(outData);
        // Identifiers are the table indices 0 to kCount - 1; outside the global scope size is 0
        // and nothing is written.
        for (UInt32 i = 0; i < size / sizeof(AudioUnitParameterID); ++i) ids[i] = i;
        break;
    }
    case kAudioUnitProperty_ParameterInfo:
        std::memcpy(outData, &CKordel::s_asParInfo[element], sizeof(AudioUnitParameterInfo));
        break;
    case kAudioUnitProperty_ParameterValueStrings: {
        // Constant strings live as long as the process; the caller releases the array.
        CFStringRef names[kKordelSyncValueCount];
        for (uint32_t i = 0; i < kKordelSyncValueCount; ++i) names[i] = KCFStringMakeConstant(kKordelSyncValueNames[i]);
        CFArrayRef array = CFArrayCreate(nullptr, reinterpret_cast<const void**>(names), kKordelSyncValueCount,
                                         &kCFTypeArrayCallBacks);
        if (!array) return -108;
        // The property's value is the array reference itself, so the pointer is copied out, not
        // the contents.
        std::memcpy(outData, &array, sizeof array);
        break;
    }
    default: return kAudioUnitErr_InvalidProperty;
    }
    *ioSize = size;
    return noErr;
}

OSStatus KordelUiProxy::SetProperty(AudioUnitPropertyID id, const void* data, UInt32 size)
{
    if (!IsRequest(id)) return kAudioUnitErr_InvalidProperty;
    // The kit takes a set without data for a removal, which the requests do not have.
    if (!data || size == 0) return kAudioUnitErr_InvalidPropertyValue;
    SInt32 value = 0;
    // Only this request carries a number; sync and phase reach the sink with 0 whatever their data
    // holds.
    if (id == kProperty_MidiLearn) {
        if (size < sizeof value) return kAudioUnitErr_InvalidPropertyValue;
        std::memcpy(&value, data, sizeof value);
    }
    // Without a sink the request is dropped and still succeeds. mMidiLearn is left alone: it
    // changes when HostChangedMidiLearn reports the new state.
    if (mSink) mSink->PropertySet(id, value);
    return noErr;
}

OSStatus KordelUiProxy::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, Float32 value)
{
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id >= kCount) return kAudioUnitErr_InvalidParameter;
    if (!std::isfinite(value)) return paramErr;
    const AudioUnitParameterInfo& info = CKordel::s_asParInfo[id];
    mValues[id] = std::clamp(value, info.minValue, info.maxValue);
    // The sink gets the clamped value, so it matches what a later read returns. Listeners are not
    // notified on this path.
    if (mSink) mSink->ParameterSet(id, mValues[id]);
    return noErr;
}
