// The unit base: element set-up, the standard properties, saved state, listeners, render checks and the
// dispatch of request records.
#include "platform/au/AUBase.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/au/AudioUnitHost.h"
#include "platform/au/SavedState.h"

// Turns component requests into virtual calls on an audio unit and supplies the default behaviour.
// ComponentEntryDispatch catches exceptions around DispatchSelector, which checks the word count
// and picks a method. Property requests go through GetPropertyInfo first, and GetProperty and
// SetProperty rely on its checks. Rendering needs a successful DoInitialize, which also sizes the
// output buffers. Host callbacks and render notifies sit in atomics so that the render path reads
// them without a lock, while property listeners use a mutex. Inputs and outputs start with no
// elements here; PostConstructor creates them.
AUBase::AUBase(ComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements)
    : mComponentInstance(inInstance), mNumInputElements(numInputElements), mNumOutputElements(numOutputElements)
{
    mGlobal.Initialize(this, kAudioUnitScope_Global, 1);
    mInput.Initialize(this, kAudioUnitScope_Input, 0);
    mOutput.Initialize(this, kAudioUnitScope_Output, 0);
}

AUBase::~AUBase() = default;

// Creates the input and output elements with the counts the constructor kept. Virtual calls made
// during the base constructor would not reach a derived class, while calls made from here do. The
// flag turns a second call into a no-op, so existing elements and their formats are not replaced.
void AUBase::PostConstructor()
{
    if (mElementsCreated) return;
    mInput.Initialize(this, kAudioUnitScope_Input, mNumInputElements);
    mOutput.Initialize(this, kAudioUnitScope_Output, mNumOutputElements);
    mElementsCreated = true;
}

// Runs the clean-up while the derived object is still whole. From the base destructor, the virtual
// Cleanup would resolve to the empty version of this class.
void AUBase::PreDestructor() { DoCleanup(); }

OSStatus AUBase::Initialize() { return noErr; }
void AUBase::Cleanup() {}
OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

// The flag is set last, after the derived set-up and the buffers, so a render that sees it set
// also sees the finished buffers. When Initialize fails, its status is returned and the unit stays
// uninitialised. A repeated call succeeds without doing the work again.
OSStatus AUBase::DoInitialize()
{
    if (IsInitialized()) return noErr;
    OSStatus status = Initialize();
    if (status != noErr) return status;
    ReallocateBuffers();
    mInitialized.store(true, std::memory_order_release);
    return noErr;
}

void AUBase::DoCleanup()
{
    if (!IsInitialized()) return;
    // Cleared before Cleanup runs, so a render that starts from now on is refused before it
    // touches what Cleanup takes away.
    mInitialized.store(false, std::memory_order_release);
    Cleanup();
}

OSStatus AUBase::DoReset(AudioUnitScope inScope, AudioUnitElement inElement) { return Reset(inScope, inElement); }

void AUBase::ReallocateBuffers()
{
    // Sizes every output for the largest slice allowed. The maximum cannot change while the unit
    // is initialised, so the buffers stay large enough until the next initialise.
    for (UInt32 i = 0; i < mOutput.GetNumberOfElements(); ++i) mOutput.GetElement(i)->AllocateBuffers(GetMaxFramesPerSlice());
}

AUScope* AUBase::GetScope(AudioUnitScope inScope)
{
    switch (inScope) {
    case kAudioUnitScope_Global: return &mGlobal;
    case kAudioUnitScope_Input: return &mInput;
    case kAudioUnitScope_Output: return &mOutput;
    default: return nullptr;
    }
}

AUElement* AUBase::GetElement(AudioUnitScope inScope, AudioUnitElement inElement)
{
    AUScope* scope = GetScope(inScope);
    return scope ? scope->GetElement(inElement) : nullptr;
}

const CAStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement)
{
    // The method returns a reference, so a missing element needs an object that outlives the call.
    // Callers then read an empty format and need no null check.
    static constinit const CAStreamBasicDescription kNone;
    AUElement* element = GetElement(inScope, inElement);
    return element ? element->GetStreamFormat() : kNone;
}

Float64 AUBase::GetSampleRate()
{
    AUElement* output = GetOutput(0);
    // The unit's rate is that of its first output; a unit without outputs gets the default.
    return output ? output->GetStreamFormat().mSampleRate : kDefaultSampleRate;
}

// Returns noErr only when both scope and element exist. With globalOnly, another scope is refused
// before it is looked up, even if it is a valid one.
OSStatus AUBase::ValidateScopeElement(AudioUnitScope inScope, AudioUnitElement inElement, bool globalOnly)
{
    if (globalOnly && inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    AUScope* scope = GetScope(inScope);
    if (!scope) return kAudioUnitErr_InvalidScope;
    return scope->GetElement(inElement) ? OSStatus(noErr) : OSStatus(kAudioUnitErr_InvalidElement);
}

// ---------------------------------------------------------------------------------------------------------
// Properties.

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 UInt32& outDataSize, Boolean& outWritable)
{
    // Properties are read-only unless their case says otherwise. Dispatch calls this method before
    // each get and set, so the scope and element checks made here are the ones that GetProperty
    // and SetProperty build on. In the conditions below, s is assigned and tested at once, and any
    // status but 0 is returned.
    outWritable = false;
    OSStatus s;
    switch (inID) {
    case kAudioUnitProperty_ClassInfo:
        if ((s = ValidateScopeElement(inScope, inElement, true))) return s;
        outDataSize = sizeof(CFPropertyListRef);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
        if (inScope != kAudioUnitScope_Input && inScope != kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
        if ((s = ValidateScopeElement(inScope, inElement, false))) return s;
        outDataSize = inID == kAudioUnitProperty_SampleRate ? sizeof(Float64) : sizeof(AudioStreamBasicDescription);
        // Asked through a virtual, so a derived unit can decide which formats stay changeable.
        outWritable = StreamFormatWritable(inScope, inElement);
        return noErr;
    case kAudioUnitProperty_ParameterList:
        if ((s = ValidateScopeElement(inScope, inElement, false))) return s;
        // An id takes 4 bytes, so an element with 5 parameters reports 20. Validation has shown
        // that the element exists.
        outDataSize = GetElement(inScope, inElement)->GetNumberOfParameters() * UInt32(sizeof(AudioUnitParameterID));
        return noErr;
    case kAudioUnitProperty_ParameterInfo:
    case kAudioUnitProperty_ParameterStringFromValue:
    case kAudioUnitProperty_ParameterValueFromString:
        // For these three only the scope can be checked, since the parameter is named by the
        // element number or inside the data. An unknown parameter is found when the value is
        // fetched.
        if (!GetScope(inScope)) return kAudioUnitErr_InvalidScope;
        outDataSize = inID == kAudioUnitProperty_ParameterInfo ? sizeof(AudioUnitParameterInfo)
                      : inID == kAudioUnitProperty_ParameterStringFromValue
                          ? sizeof(AudioUnitParameterStringFromValue)
                          : sizeof(AudioUnitParameterValueFromString);
        return noErr;
    case kAudioUnitProperty_ParameterValueStrings:
        if (!GetScope(inScope)) return kAudioUnitErr_InvalidScope;
        // A null array pointer only asks whether the parameter has strings. An override must
        // accept that and return noErr without building an array.
        if ((s = GetParameterValueStrings(inScope, inElement, nullptr))) return s;
        outDataSize = sizeof(CFArrayRef);
        return noErr;
    case kAudioUnitProperty_ElementCount:
        if (!GetScope(inScope)) return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(UInt32);
        return noErr;
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime:
        if ((s = ValidateScopeElement(inScope, inElement, true))) return s;
        outDataSize = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        if ((s = ValidateScopeElement(inScope, inElement, true))) return s;
        // The null argument asks for the count alone. A count of 0 makes the property look absent,
        // so a host does not take it for an empty table.
        UInt32 n = SupportedNumChannels(nullptr);
        if (n == 0) return kAudioUnitErr_InvalidProperty;
        outDataSize = n * UInt32(sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        if ((s = ValidateScopeElement(inScope, inElement, true))) return s;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_GetUIComponentList: {
        if ((s = ValidateScopeElement(inScope, inElement, true))) return s;
        int n = GetNumCustomUIComponents();
        // A unit without an editor of its own reports the property as unsupported and not as a
        // list of length 0.
        if (n <= 0) return kAudioUnitErr_InvalidProperty;
        outDataSize = UInt32(n) * UInt32(sizeof(ComponentDescription));
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
        if (inScope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
        if ((s = ValidateScopeElement(inScope, inElement, false))) return s;
        outDataSize = sizeof(AURenderCallbackStruct);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_HostCallbacks:
        if ((s = ValidateScopeElement(inScope, inElement, true))) return s;
        outDataSize = sizeof(HostCallbackInfo);
        outWritable = true;
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Expects the checks of GetPropertyInfo to have passed and outData to have room for the size it
// gave, which DispatchGetProperty sees to. It does no size checks of its own.
OSStatus AUBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             void* outData)
{
    switch (inID) {
    case kAudioUnitProperty_ClassInfo:
        return SaveState(static_cast<CFPropertyListRef*>(outData));
    case kAudioUnitProperty_SampleRate: {
        Float64 rate = GetStreamFormat(inScope, inElement).mSampleRate;
        // Copied bytewise here and in the cases below, because the caller's buffer need not be
        // aligned for the type.
        std::memcpy(outData, &rate, sizeof rate);
        return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
        AudioStreamBasicDescription format = GetStreamFormat(inScope, inElement);
        std::memcpy(outData, &format, sizeof format);
        return noErr;
    }
    case kAudioUnitProperty_ParameterList: {
        AUElement* element = GetElement(inScope, inElement);
        if (!element) return kAudioUnitErr_InvalidElement;
        element->GetParameterList(static_cast<AudioUnitParameterID*>(outData));
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo info;
        // Zeroed first, so fields that an override leaves alone do not carry stray memory to the
        // host. The result is copied out only on success.
        std::memset(&info, 0, sizeof info);
        OSStatus s = GetParameterInfo(inScope, inElement, info);
        if (s == noErr) std::memcpy(outData, &info, sizeof info);
        return s;
    }
    case kAudioUnitProperty_ParameterValueStrings:
        return GetParameterValueStrings(inScope, inElement, static_cast<CFArrayRef*>(outData));
    case kAudioUnitProperty_ParameterStringFromValue:
        // The caller's buffer is both input and output: the parameter and value are read from it,
        // and the string is written back into the same struct.
        return ParameterStringFromValue(inScope, *static_cast<AudioUnitParameterStringFromValue*>(outData));
    case kAudioUnitProperty_ParameterValueFromString:
        return ParameterValueFromString(inScope, *static_cast<AudioUnitParameterValueFromString*>(outData));
    case kAudioUnitProperty_ElementCount: {
        AUScope* scope = GetScope(inScope);
        if (!scope) return kAudioUnitErr_InvalidScope;
        UInt32 n = scope->GetNumberOfElements();
        std::memcpy(outData, &n, sizeof n);
        return noErr;
    }
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime: {
        // Both are times in seconds and not in frames.
        Float64 seconds = inID == kAudioUnitProperty_Latency ? GetLatency() : GetTailTime();
        std::memcpy(outData, &seconds, sizeof seconds);
        return noErr;
    }
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* table = nullptr;
        UInt32 n = SupportedNumChannels(&table);
        // The count comes from a second call with a table pointer. An override must give the same
        // count as for the null call, because the caller's buffer was checked against that one.
        if (n == 0 || !table) return kAudioUnitErr_InvalidProperty;
        std::memcpy(outData, table, n * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        UInt32 frames = GetMaxFramesPerSlice();
        std::memcpy(outData, &frames, sizeof frames);
        return noErr;
    }
    case kAudioUnitProperty_GetUIComponentList:
        GetUIComponentDescs(static_cast<ComponentDescription*>(outData));
        return noErr;
    case kAudioUnitProperty_HostCallbacks: {
        HostCallbackInfo info;
        info.hostUserData = mHostUserData.load(std::memory_order_relaxed);
        info.beatAndTempoProc = mBeatAndTempoProc.load(std::memory_order_acquire);
        info.musicalTimeLocationProc = mMusicalTimeLocationProc.load(std::memory_order_acquire);
        info.transportStateProc = mTransportStateProc.load(std::memory_order_acquire);
        std::memcpy(outData, &info, sizeof info);
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Relies on DispatchSetProperty having checked that the property is writable and that the data is
// at least as long as its type. The size is therefore not needed again.
OSStatus AUBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             const void* inData, UInt32)
{
    switch (inID) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef state;
        std::memcpy(&state, inData, sizeof state);
        if (!state) return kAudioUnitErr_InvalidPropertyValue;
        return RestoreState(state);
    }
    case kAudioUnitProperty_SampleRate: {
        Float64 rate;
        std::memcpy(&rate, inData, sizeof rate);
        // Takes the current format and changes the rate alone, so the new rate passes the same
        // checks and the same change hook as a full format.
        CAStreamBasicDescription format = GetStreamFormat(inScope, inElement);
        format.mSampleRate = rate;
        return SetStreamFormatProperty(inScope, inElement, format);
    }
    case kAudioUnitProperty_StreamFormat: {
        AudioStreamBasicDescription format;
        std::memcpy(&format, inData, sizeof format);
        return SetStreamFormatProperty(inScope, inElement, format);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        UInt32 frames;
        std::memcpy(&frames, inData, sizeof frames);
        if (IsInitialized()) return kAudioUnitErr_Initialized;  // the render buffers are sized at initialise
        // Accepts 1 up to and including the limit. A value of 0 would make every render of one
        // frame or more fail.
        if (frames == 0 || frames > kMaxFramesPerSliceLimit) return kAudioUnitErr_InvalidPropertyValue;
        mMaxFramesPerSlice.store(frames, std::memory_order_relaxed);
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback: {
        AURenderCallbackStruct callback;
        std::memcpy(&callback, inData, sizeof callback);
        // Used without a null check because GetPropertyInfo has already confirmed the input scope
        // and the element.
        GetInput(inElement)->SetRenderCallback(callback);
        return noErr;
    }
    case kAudioUnitProperty_HostCallbacks: {
        HostCallbackInfo info;
        std::memcpy(&info, inData, sizeof info);
        // The user data is stored before the procedures. A reader that acquires a new procedure
        // then also sees the data that belongs to it; in the other order, a new procedure could be
        // called with the old data.
        mHostUserData.store(info.hostUserData, std::memory_order_relaxed);
        mBeatAndTempoProc.store(info.beatAndTempoProc, std::memory_order_release);
        mMusicalTimeLocationProc.store(info.musicalTimeLocationProc, std::memory_order_release);
        mTransportStateProc.store(info.transportStateProc, std::memory_order_release);
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUBase::RemovePropertyValue(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement)
{
    // Looks the property up only for its error, so an unknown id keeps its own status. A known one
    // is refused too, since nothing has a removable value here; a derived class overrides this to
    // allow it.
    UInt32 size = 0;
    Boolean writable = false;
    OSStatus s = GetPropertyInfo(inID, inScope, inElement, size, writable);
    return s ? s : OSStatus(kAudioUnitErr_InvalidPropertyValue);
}

// Formats are fixed while the unit is initialised, because the buffers were allocated for them.
bool AUBase::StreamFormatWritable(AudioUnitScope, AudioUnitElement) { return !IsInitialized(); }

OSStatus AUBase::SetStreamFormatProperty(AudioUnitScope inScope, AudioUnitElement inElement,
                                         const AudioStreamBasicDescription& format)
{
    AUElement* element = GetElement(inScope, inElement);
    if (!element) return kAudioUnitErr_InvalidElement;
    CAStreamBasicDescription newFormat(format);
    // An unsupported format is reported as such even while formats are locked, because this test
    // comes before the one for writability.
    if (!newFormat.IsKitFormat()) return kAudioUnitErr_FormatNotSupported;
    if (!StreamFormatWritable(inScope, inElement)) return kAudioUnitErr_PropertyNotWritable;
    const CAStreamBasicDescription prevFormat = element->GetStreamFormat();
    // Setting the same format again succeeds without calling ChangeStreamFormat, so an override
    // sees real changes only. It comes after the writability test, so an initialised unit refuses
    // even an identical format.
    if (prevFormat == newFormat) return noErr;
    return ChangeStreamFormat(inScope, inElement, prevFormat, newFormat);
}

// The hook for a change that has passed the checks. The base stores the format and ignores the
// previous one, which is there for overrides.
OSStatus AUBase::ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                    const CAStreamBasicDescription&, const CAStreamBasicDescription& inNewFormat)
{
    AUElement* element = GetElement(inScope, inElement);
    if (!element) return kAudioUnitErr_InvalidElement;
    element->SetStreamFormat(inNewFormat);
    return noErr;
}

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable)
{
    UInt32 size = 0;
    Boolean writable = false;
    OSStatus s = GetPropertyInfo(inID, inScope, inElement, size, writable);
    if (s) return s;
    // Either output may be null if the caller does not want it. On an error neither is written.
    if (outDataSize) *outDataSize = size;
    if (outWritable) *outWritable = writable;
    return noErr;
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     void* outData, UInt32* ioDataSize)
{
    // The size pointer is needed even for a plain size query, because the answer is returned
    // through it.
    if (!ioDataSize) return paramErr;
    UInt32 size = 0;
    Boolean writable = false;
    OSStatus s = GetPropertyInfo(inID, inScope, inElement, size, writable);
    if (s) return s;
    if (!outData) {
        *ioDataSize = size;
        return noErr;
    }
    // The buffer may be larger than needed but not smaller. For the latency, a Float64, 4 bytes
    // give paramErr, while 16 are accepted and the size comes back as 8.
    if (*ioDataSize < size) return paramErr;
    s = GetProperty(inID, inScope, inElement, outData);
    if (s == noErr) *ioDataSize = size;
    return s;
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     const void* inData, UInt32 inDataSize)
{
    OSStatus s;
    // A set without data is a request to remove the value and skips the writability test.
    if (!inData || inDataSize == 0) {
        s = RemovePropertyValue(inID, inScope, inElement);
    } else {
        UInt32 size = 0;
        Boolean writable = false;
        if ((s = GetPropertyInfo(inID, inScope, inElement, size, writable))) return s;
        if (!writable) return kAudioUnitErr_PropertyNotWritable;
        // Protects the fixed-size copies in SetProperty from reading past the data. Extra bytes
        // are accepted.
        if (inDataSize < size) return kAudioUnitErr_InvalidPropertyValue;
        s = SetProperty(inID, inScope, inElement, inData, inDataSize);
    }
    // Listeners hear of each successful set or removal, even one that left the value as it was,
    // such as an identical stream format.
    if (s == noErr) PropertyChanged(inID, inScope, inElement);
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// Parameters.

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&)
{
    // By default no parameter is described. The text conversions then work on plain numbers, and
    // RestoreState does not clamp.
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*)
{
    // By default no parameter has named values, which makes GetPropertyInfo refuse the strings
    // property.
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              Float32& outValue)
{
    // Scope, element and parameter are tested in turn, so the status names the first one that does
    // not exist. On an error outValue is left alone.
    if (!GetScope(inScope)) return kAudioUnitErr_InvalidScope;
    AUElement* element = GetElement(inScope, inElement);
    if (!element) return kAudioUnitErr_InvalidElement;
    if (!element->HasParameter(inID)) return kAudioUnitErr_InvalidParameter;
    outValue = element->GetParameter(inID);
    return noErr;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              Float32 inValue, UInt32)
{
    if (!GetScope(inScope)) return kAudioUnitErr_InvalidScope;
    AUElement* element = GetElement(inScope, inElement);
    if (!element) return kAudioUnitErr_InvalidElement;
    if (!element->HasParameter(inID)) return kAudioUnitErr_InvalidParameter;
    // No stored value may be NaN or infinite: the render path reads them unchecked once per block.
    if (!std::isfinite(inValue)) return paramErr;
    // Stores the value as it is given, without clamping it to the range from GetParameterInfo. The
    // buffer offset is ignored, so the value applies at once.
    element->SetExistingParameter(inID, inValue);
    return noErr;
}

namespace {

// Whole text parsed as a finite number, surrounding blanks allowed.
bool ParseNumber(const std::string& text, double& out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    double v = std::strtod(begin, &end);
    // Three ways to fail: no digits at all, a number out of range, and the words for infinity or
    // NaN, which strtod accepts.
    if (end == begin || errno == ERANGE || !std::isfinite(v)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Something other than blanks follows the number, so "12 dB" is refused while " 1.5 " gives
    // 1.5.
    if (*end) return false;
    out = v;
    return true;
}

}  // namespace

// Gives the value's name if the parameter has named values, and otherwise the number as text. On
// success the caller owns the string in both cases.
OSStatus AUBase::ParameterStringFromValue(AudioUnitScope inScope, AudioUnitParameterStringFromValue& io)
{
    // Cleared first, so a caller never finds a stale pointer after an error.
    io.outString = nullptr;
    Float32 value;
    // A null value pointer means the parameter's current value, read from element 0.
    if (io.inValue) {
        value = *io.inValue;
    } else if (OSStatus s = GetParameter(io.inParamID, inScope, 0, value)) {
        return s;
    }
    AudioUnitParameterInfo info;
    std::memset(&info, 0, sizeof info);
    const bool hasInfo = GetParameterInfo(inScope, io.inParamID, info) == noErr;
    CFArrayRef strings = nullptr;
    if (hasInfo && GetParameterValueStrings(inScope, io.inParamID, &strings) == noErr && strings) {
        KCFHolder<CFArrayRef> hold(strings);
        // Names count up from the minimum: with a minimum of 1, a value of 2.7 gives floor(1.7) =
        // 1, the second name. The arithmetic stays in double until the range is checked, since
        // converting a huge value or a NaN to an integer is undefined; those fall through to the
        // number text.
        const double index = std::floor(double(value) - double(info.minValue));
        if (index >= 0 && index < double(CFArrayGetCount(strings))) {
            CFTypeRef s = static_cast<CFTypeRef>(CFArrayGetValueAtIndex(strings, CFIndex(index)));
            if (s && CFGetTypeID(s) == CFStringGetTypeID()) {
                // Retained because the array lends its strings, and the caller's one must outlive
                // the array.
                io.outString = static_cast<CFStringRef>(CFRetain(s));
                return noErr;
            }
        }
    }
    char text[32];
    // Up to six significant digits, so 0.5 becomes "0.5". The buffer is ample for this format.
    std::snprintf(text, sizeof text, "%g", double(value));
    io.outString = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    return io.outString ? OSStatus(noErr) : OSStatus(memFullErr);
}

// The reverse of ParameterStringFromValue. Names are tried before numbers, so a name that looks
// like a number is taken as a name.
OSStatus AUBase::ParameterValueFromString(AudioUnitScope inScope, AudioUnitParameterValueFromString& io)
{
    if (!io.inString) return paramErr;
    AudioUnitParameterInfo info;
    std::memset(&info, 0, sizeof info);
    const bool hasInfo = GetParameterInfo(inScope, io.inParamID, info) == noErr;
    CFArrayRef strings = nullptr;
    if (hasInfo && GetParameterValueStrings(inScope, io.inParamID, &strings) == noErr && strings) {
        KCFHolder<CFArrayRef> hold(strings);
        for (CFIndex i = 0; i < CFArrayGetCount(strings); ++i) {
            CFTypeRef s = static_cast<CFTypeRef>(CFArrayGetValueAtIndex(strings, i));
            if (s && CFGetTypeID(s) == CFStringGetTypeID() &&
                CFStringCompare(static_cast<CFStringRef>(s), io.inString, 0) == kCFCompareEqualTo) {
                // With a minimum of 1, the third name (i = 2) gives 3, and the other conversion
                // turns 3 back into index 2. The comparison has no options set, so upper and lower
                // case must match.
                io.outValue = info.minValue + Float32(i);
                return noErr;
            }
        }
    }
    double v;
    // Reached when no name matches or there are none. The number is not checked against the
    // parameter's range.
    if (!ParseNumber(KCFStringToUTF8(io.inString), v)) return kAudioUnitErr_InvalidPropertyValue;
    io.outValue = Float32(v);
    return noErr;
}

// ---------------------------------------------------------------------------------------------------------
// Saved state.

OSStatus AUBase::SaveState(CFPropertyListRef* outData)
{
    if (!outData) return paramErr;
    ComponentDescription desc{};
    KComponentInstanceGetDescription(mComponentInstance, &desc);
    AUElement* globals = Globals();
    // The ids are fetched in one go into a list sized by the same count and then paired with their
    // values. Only the global scope is saved.
    std::vector<KSavedStateParameter> values(globals->GetNumberOfParameters());
    std::vector<AudioUnitParameterID> ids(values.size());
    globals->GetParameterList(ids.data());
    for (size_t i = 0; i < ids.size(); ++i) values[i] = {ids[i], globals->GetParameter(ids[i])};
    *outData = KSavedStateCreate(desc, Version(), values);
    return *outData ? OSStatus(noErr) : OSStatus(memFullErr);
}

OSStatus AUBase::RestoreState(CFPropertyListRef inData)
{
    ComponentDescription desc{};
    KComponentInstanceGetDescription(mComponentInstance, &desc);
    std::vector<KSavedStateParameter> values;
    // The unit's own description goes along so that the reader can compare it with the one in the
    // state. An error ends the restore with no parameter touched.
    if (OSStatus s = KSavedStateRead(inData, desc, values)) return s;

    // Everything is checked before anything is applied.
    AUElement* globals = Globals();
    for (auto& v : values) {
        // One unknown id rejects the whole state.
        if (!globals->HasParameter(v.id)) return kAudioUnitErr_InvalidPropertyValue;
        AudioUnitParameterInfo info;
        std::memset(&info, 0, sizeof info);
        // Old or edited states may hold values outside today's range: with a range of 0 to 1, a
        // saved 1.4 becomes 1. std::clamp is undefined when the minimum exceeds the maximum, hence
        // the test. A parameter without information keeps the saved value.
        if (GetParameterInfo(kAudioUnitScope_Global, v.id, info) == noErr && info.minValue <= info.maxValue)
            v.value = std::clamp(v.value, info.minValue, info.maxValue);
    }
    // All values are stored before the first listener is told, so a listener that reads other
    // parameters sees the complete new state. Parameters missing from the list keep their current
    // values.
    for (const auto& v : values) globals->SetExistingParameter(v.id, v.value);
    for (const auto& v : values) {
        AudioUnitParameter p{mComponentInstance, v.id, kAudioUnitScope_Global, 0};
        if (mComponentInstance) AUParameterListenerNotify(nullptr, nullptr, &p);
    }
    return noErr;
}

// ---------------------------------------------------------------------------------------------------------
// Defaults of the descriptive virtuals.

int AUBase::GetNumCustomUIComponents() { return 0; }
void AUBase::GetUIComponentDescs(ComponentDescription*) {}
Float64 AUBase::GetLatency() { return 0; }
Float64 AUBase::GetTailTime() { return 0; }
UInt32 AUBase::SupportedNumChannels(const AUChannelInfo**) { return 0; }

UInt32 AUBase::Version()
{
    // Stays 0 when no component stands behind the instance. Otherwise it is the version the
    // component was registered with, which is also written into saved states.
    UInt32 version = 0;
    if (Component c = KComponentInstanceGetComponent(mComponentInstance)) GetComponentInfo(c, nullptr, nullptr, &version);
    return version;
}

// Succeeds without touching the output, so a derived unit has to supply the sound.
OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32) { return noErr; }

// ---------------------------------------------------------------------------------------------------------
// Host callbacks and listeners.

OSStatus AUBase::CallHostBeatAndTempo(Float64* outCurrentBeat, Float64* outCurrentTempo)
{
    // The procedure is loaded before its user data, matching the store order in SetProperty.
    // Without a procedure the outputs are left unwritten, so a caller must look at the status
    // before using them.
    HostCallback_GetBeatAndTempo proc = mBeatAndTempoProc.load(std::memory_order_acquire);
    if (!proc) return kAudioUnitErr_PropertyNotInUse;
    return proc(mHostUserData.load(std::memory_order_relaxed), outCurrentBeat, outCurrentTempo);
}

// A relaxed load is enough for a null test, because nothing stored along with the pointer is read.
bool AUBase::HasBeatAndTempoCallback() const { return mBeatAndTempoProc.load(std::memory_order_relaxed) != nullptr; }

void AUBase::PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement)
{
    // Matching entries are copied under the lock and called afterwards. A listener that is removed
    // by an earlier one in the same round is therefore still called once more.
    std::vector<PropertyListener> matching;
    {
        std::lock_guard<std::mutex> lock(mPropertyListenersMutex);
        for (const auto& l : mPropertyListeners)
            if (l.id == inID) matching.push_back(l);
    }
    // Called unlocked, so a listener may add or remove listeners.
    for (const auto& l : matching) l.proc(l.refCon, mComponentInstance, inID, inScope, inElement);
}

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc, void* inRefCon)
{
    if (!inProc) return paramErr;
    std::lock_guard<std::mutex> lock(mPropertyListenersMutex);
    // Duplicates are kept, so a listener added twice is called twice for each change.
    mPropertyListeners.push_back({inID, inProc, inRefCon});
    return noErr;
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                        void* inRefCon)
{
    std::lock_guard<std::mutex> lock(mPropertyListenersMutex);
    auto& v = mPropertyListeners;
    // Id, procedure and refCon must all match. Every duplicate goes at once, and finding none
    // still counts as success.
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const PropertyListener& l) {
                               return l.id == inID && l.proc == inProc && l.refCon == inRefCon;
                           }),
            v.end());
    return noErr;
}

// Notifies live in a fixed set of slots, so the render path can walk them without a lock and
// without memory moving under it. The mutex only keeps adds and removals apart.
OSStatus AUBase::AddRenderNotify(AURenderCallback inProc, void* inRefCon)
{
    if (!inProc) return paramErr;
    std::lock_guard<std::mutex> lock(mRenderNotifyMutex);
    // A slot that never held a procedure first, so that a render racing a removal does not pair a new refCon
    // with an old procedure while unused slots remain.
    RenderNotifySlot* slot = nullptr;
    for (auto& s : mRenderNotifies)
        if (!s.used) {
            slot = &s;
            break;
        }
    // With every slot used at least once, one that a removal has emptied is taken again. If none
    // is empty either, the add fails.
    if (!slot)
        for (auto& s : mRenderNotifies)
            if (!s.proc.load(std::memory_order_relaxed)) {
                slot = &s;
                break;
            }
    if (!slot) return memFullErr;
    slot->used = true;
    // The refCon goes in first and the procedure is published after it, so a render that sees the
    // new procedure also sees its refCon.
    slot->refCon.store(inRefCon, std::memory_order_relaxed);
    slot->proc.store(inProc, std::memory_order_release);
    return noErr;
}

OSStatus AUBase::RemoveRenderNotify(AURenderCallback inProc, void* inRefCon)
{
    std::lock_guard<std::mutex> lock(mRenderNotifyMutex);
    for (auto& s : mRenderNotifies) {
        if (s.proc.load(std::memory_order_relaxed) == inProc && s.refCon.load(std::memory_order_relaxed) == inRefCon) {
            // Only the procedure is cleared. The refCon stays, so a render that has just loaded
            // the procedure still finds the matching one. A pair that was added twice needs two
            // removals, unlike a property listener.
            s.proc.store(nullptr, std::memory_order_release);
            break;
        }
    }
    return noErr;
}

void AUBase::CallRenderNotifies(AudioUnitRenderActionFlags flags, const AudioTimeStamp& inTimeStamp,
                                UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData)
{
    for (auto& s : mRenderNotifies) {
        AURenderCallback proc = s.proc.load(std::memory_order_acquire);
        if (!proc) continue;
        // Each callback gets a copy of the flags, so its changes reach neither the next callback
        // nor the render.
        AudioUnitRenderActionFlags f = flags;
        proc(s.refCon.load(std::memory_order_relaxed), &f, &inTimeStamp, inBusNumber, inNumberFrames, &ioData);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Render.

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                          UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData)
{
    if (!IsInitialized()) return kAudioUnitErr_Uninitialized;
    AUElement* output = GetOutput(inBusNumber);
    if (!output) return kAudioUnitErr_InvalidElement;
    // The slice must fit both the announced maximum and the memory actually allocated, because the
    // unit may lend its own buffers below.
    if (inNumberFrames > GetMaxFramesPerSlice() || inNumberFrames > output->GetAllocatedFrames())
        return kAudioUnitErr_TooManyFramesToProcess;
    const UInt32 streams = output->GetStreamFormat().NumberChannelStreams();
    // The caller's list needs exactly one buffer for each stream of the output format.
    if (ioData.mNumberBuffers != streams) return paramErr;

    // Either every buffer comes with memory, or none does and the unit lends its own.
    UInt32 withData = 0;
    // Adds 1 for each buffer that has memory. For two streams, 2 means the caller supplies the
    // memory, 0 means the unit lends its own, and 1 is an error.
    for (UInt32 c = 0; c < streams; ++c) withData += ioData.mBuffers[c].mData != nullptr;
    const UInt32 bytes = inNumberFrames * UInt32(sizeof(Float32));
    if (withData == 0) {
        AudioBufferList& own = output->PrepareBuffer(inNumberFrames);
        // Copies the buffer descriptions and not the samples: the caller's list then points into
        // the unit's own memory.
        for (UInt32 c = 0; c < streams; ++c) ioData.mBuffers[c] = own.mBuffers[c];
    } else if (withData == streams) {
        // Each buffer is checked before any size is changed, so a refused list comes back as it
        // was. A slice of 512 frames needs 2048 bytes per buffer.
        for (UInt32 c = 0; c < streams; ++c)
            if (ioData.mBuffers[c].mDataByteSize < bytes) return paramErr;
        for (UInt32 c = 0; c < streams; ++c) ioData.mBuffers[c].mDataByteSize = bytes;
    } else {
        return paramErr;
    }
    // Makes the caller's list reachable through the output element, since Render itself receives
    // no buffer list. It is taken back at the end because the list belongs to the caller.
    output->SetRenderList(&ioData);

    CallRenderNotifies(ioActionFlags | kAudioUnitRenderAction_PreRender, inTimeStamp, inBusNumber, inNumberFrames,
                       ioData);
    OSStatus status = Render(ioActionFlags, inTimeStamp, inNumberFrames);
    // Built after Render, so flags that it set are passed on to the callbacks. They are called
    // after a failure too, with the error flag added.
    AudioUnitRenderActionFlags post = ioActionFlags | kAudioUnitRenderAction_PostRender;
    if (status != noErr) post |= kAudioUnitRenderAction_PostRenderError;
    CallRenderNotifies(post, inTimeStamp, inBusNumber, inNumberFrames, ioData);
    output->SetRenderList(nullptr);
    return status;
}

// ---------------------------------------------------------------------------------------------------------
// Dispatch.

OSStatus AUBase::StatusFromCurrentException()
{
    try {
        // Rethrows the exception being handled in order to sort it by type. This works only from
        // inside a catch block; with no exception in flight, a bare throw ends the process.
        throw;
    } catch (OSStatus status) {
        return status;
    } catch (OSErr err) {
        // The older 16-bit codes need their own handler, because a catch clause does not convert
        // between number types.
        return OSStatus(err);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (...) {
        return kGenericFailure;
    }
}

// Keeps C++ exceptions from leaving the component, since the caller expects a status. Without an
// object there is nothing to dispatch to, so opening has to be handled before this point.
OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* This)
{
    if (!params || !This) return paramErr;
    try {
        return This->DispatchSelector(params);
    } catch (...) {
        return StatusFromCurrentException();
    }
}

namespace {

template <typename T>
T* Ptr(intptr_t word)
{
    return reinterpret_cast<T*>(word);
}

// Must be kept in step with the switch in DispatchSelector, since a host asks here whether it may
// send a selector.
bool KnownSelector(int16_t what)
{
    switch (what) {
    case kComponentCloseSelect:
    case kComponentCanDoSelect:
    case kComponentVersionSelect:
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
    case kAudioUnitGetPropertyInfoSelect:
    case kAudioUnitGetPropertySelect:
    case kAudioUnitSetPropertySelect:
    case kAudioUnitGetParameterSelect:
    case kAudioUnitSetParameterSelect:
    case kAudioUnitResetSelect:
    case kAudioUnitAddPropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerSelect:
    case kAudioUnitRenderSelect:
    case kAudioUnitAddRenderNotifySelect:
    case kAudioUnitRemoveRenderNotifySelect:
        return true;
    default:
        return false;
    }
}

}  // namespace

OSStatus AUBase::DispatchSelector(ComponentParameters* params)
{
    // Counts the instance in word 0 as well, so a case that reads up to word 5 requires n to be at
    // least 6. The two lambdas read a word only when called, which each case does after its count
    // check.
    const unsigned n = KComponentParamCount(params);
    auto w = [params](unsigned i) { return KComponentParamWord(params, i); };
    auto u32 = [&](unsigned i) { return UInt32(uintptr_t(w(i))); };

    switch (params->what) {
    case kComponentCloseSelect:
        // Has to come before the delete, as the clean-up needs the derived object. Nothing may use
        // the object after the delete, so the case returns at once.
        PreDestructor();
        delete this;
        return noErr;
    case kComponentVersionSelect:
        return OSStatus(Version());
    case kComponentCanDoSelect:
        if (n < 2) return paramErr;
        // The answer is 1 or 0 and not an error status.
        return KnownSelector(int16_t(w(1))) ? 1 : 0;
    case kAudioUnitInitializeSelect:
        return DoInitialize();
    case kAudioUnitUninitializeSelect:
        DoCleanup();
        return noErr;
    case kAudioUnitGetPropertyInfoSelect:
        if (n < 6) return paramErr;
        return DispatchGetPropertyInfo(u32(1), u32(2), u32(3), Ptr<UInt32>(w(4)), Ptr<Boolean>(w(5)));
    case kAudioUnitGetPropertySelect:
        if (n < 6) return paramErr;
        return DispatchGetProperty(u32(1), u32(2), u32(3), Ptr<void>(w(4)), Ptr<UInt32>(w(5)));
    case kAudioUnitSetPropertySelect:
        if (n < 6) return paramErr;
        return DispatchSetProperty(u32(1), u32(2), u32(3), Ptr<const void>(w(4)), u32(5));
    case kAudioUnitGetParameterSelect: {
        if (n < 5) return paramErr;
        Float32* out = Ptr<Float32>(w(4));
        // Tested here because GetParameter takes a reference, which must not be made from a null
        // pointer.
        if (!out) return paramErr;
        return GetParameter(u32(1), u32(2), u32(3), *out);
    }
    case kAudioUnitSetParameterSelect:
        if (n < 6) return paramErr;
        // The value arrives as the bits of a float in an integer word, so a plain cast would give
        // a wrong number.
        return SetParameter(u32(1), u32(2), u32(3), KComponentFloatFromWord(w(4)), u32(5));
    case kAudioUnitResetSelect:
        if (n < 3) return paramErr;
        return DoReset(u32(1), u32(2));
    case kAudioUnitAddPropertyListenerSelect:
        if (n < 4) return paramErr;
        return AddPropertyListener(u32(1), reinterpret_cast<AudioUnitPropertyListenerProc>(w(2)), Ptr<void>(w(3)));
    case kAudioUnitRemovePropertyListenerSelect:
        if (n < 4) return paramErr;
        return RemovePropertyListener(u32(1), reinterpret_cast<AudioUnitPropertyListenerProc>(w(2)),
                                      Ptr<void>(w(3)));
    case kAudioUnitRenderSelect: {
        if (n < 6) return paramErr;
        auto* flags = Ptr<AudioUnitRenderActionFlags>(w(1));
        auto* timeStamp = Ptr<const AudioTimeStamp>(w(2));
        auto* data = Ptr<AudioBufferList>(w(5));
        // All three are turned into references for DoRender, which does not test them again.
        if (!flags || !timeStamp || !data) return paramErr;
        return DoRender(*flags, *timeStamp, u32(3), u32(4), *data);
    }
    case kAudioUnitAddRenderNotifySelect:
        if (n < 3) return paramErr;
        return AddRenderNotify(reinterpret_cast<AURenderCallback>(w(1)), Ptr<void>(w(2)));
    case kAudioUnitRemoveRenderNotifySelect:
        if (n < 3) return paramErr;
        return RemoveRenderNotify(reinterpret_cast<AURenderCallback>(w(1)), Ptr<void>(w(2)));
    default:
        return badComponentSelector;
    }
}
