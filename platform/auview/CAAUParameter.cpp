// The editor's parameter object: information and value names read once through the host API.
#include "platform/auview/CAAUParameter.h"

#include <algorithm>
#include <cstring>
#include <string>

// Caches a parameter's range, unit and value names from the audio unit at construction, and
// answers name lookups and clamping from that cache. Reading or setting the current value goes to
// the unit through the host API each time. Copies share one names array, each holding its own
// reference, which Release gives back. An object made by this default constructor has no unit and
// a zeroed range, so its Clamp gives 0.
CAAUParameter::CAAUParameter()
{
    mAudioUnit = nullptr;
    mParameterID = 0;
    mScope = kAudioUnitScope_Global;
    mElement = 0;
}

CAAUParameter::CAAUParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement)
{
    mAudioUnit = inUnit;
    mParameterID = inID;
    mScope = inScope;
    mElement = inElement;
    Load();
}

CAAUParameter::CAAUParameter(const CAAUParameter& inOther) : AudioUnitParameter(inOther)
{
    mInfo = inOther.mInfo;
    mNamedParams = inOther.mNamedParams;
    // The array is shared, not copied; this reference balances the Release in this object's
    // destructor.
    if (mNamedParams) CFRetain(mNamedParams);
    mNumIndexedValues = inOther.mNumIndexedValues;
    mValid = inOther.mValid;
}

CAAUParameter& CAAUParameter::operator=(const CAAUParameter& inOther)
{
    // Without this test, self-assignment would release the names array and then lose it.
    if (this == &inOther) return *this;
    Release();
    // Assigns just the inherited address (unit, ID, scope and element); the cached members follow
    // one by one.
    static_cast<AudioUnitParameter&>(*this) = inOther;
    mInfo = inOther.mInfo;
    mNamedParams = inOther.mNamedParams;
    if (mNamedParams) CFRetain(mNamedParams);
    mNumIndexedValues = inOther.mNumIndexedValues;
    mValid = inOther.mValid;
    return *this;
}

CAAUParameter::~CAAUParameter() { Release(); }

void CAAUParameter::Release()
{
    if (mNamedParams) CFRelease(mNamedParams);
    mNamedParams = nullptr;
}

// Both properties are asked for with the parameter ID in the element position, so mElement plays
// no part in them.
void CAAUParameter::Load()
{
    UInt32 size = sizeof mInfo;
    std::memset(&mInfo, 0, sizeof mInfo);
    mValid = AudioUnitGetProperty(mAudioUnit, kAudioUnitProperty_ParameterInfo, mScope, mParameterID, &mInfo,
                                  &size) == noErr;
    if (!mValid) {
        // A failed call may have written part of the structure; clearing it again leaves a range
        // of 0 to 0.
        std::memset(&mInfo, 0, sizeof mInfo);
        return;
    }
    CFArrayRef names = nullptr;
    size = sizeof names;
    if (AudioUnitGetProperty(mAudioUnit, kAudioUnitProperty_ParameterValueStrings, mScope, mParameterID, &names,
                             &size) == noErr &&
        names) {
        // The reference that came with the property is kept for a non-empty array and released
        // otherwise, so a non-null mNamedParams has at least one name.
        if (CFGetTypeID(names) == CFArrayGetTypeID() && CFArrayGetCount(names) > 0)
            mNamedParams = names;
        else
            CFRelease(names);
    }
    const auto unit = mInfo.unit;
    // Names decide the count when present. Without them a range of 0 to 3 gives 4 values, both
    // ends included.
    if (unit == kAudioUnitParameterUnit_Indexed)
        mNumIndexedValues = mNamedParams ? int(CFArrayGetCount(mNamedParams)) : int(mInfo.maxValue - mInfo.minValue + 1);
    else if (unit == kAudioUnitParameterUnit_MIDINoteNumber || unit == kAudioUnitParameterUnit_MIDIController)
        mNumIndexedValues = int(mInfo.maxValue - mInfo.minValue + 1);
}

Float32 CAAUParameter::GetValue() const
{
    AudioUnitParameterValue value = 0;
    if (AudioUnitGetParameter(mAudioUnit, mParameterID, mScope, mElement, &value) != noErr) return 0;
    return value;
}

void CAAUParameter::SetValue(AUParameterListenerRef inSender, void* inSendingObject, Float32 inValue) const
{
    // Clamped before it is sent, so callers may pass a value outside the range.
    AUParameterSet(inSender, inSendingObject, this, Clamp(inValue), 0);
}

Float32 CAAUParameter::Clamp(Float32 inValue) const
{
    // Only NaN differs from itself. It is caught here because std::clamp would hand it back
    // unchanged.
    if (!(inValue == inValue)) return mInfo.minValue;
    // std::clamp needs an upper bound no lower than the lower one. If the unit reports a minimum
    // of 1 and a maximum of 0, the result is 1.
    return std::clamp(inValue, mInfo.minValue, std::max(mInfo.minValue, mInfo.maxValue));
}

CFStringRef CAAUParameter::GetParamName(int inIndex) const
{
    if (!mNamedParams || inIndex < 0 || inIndex >= CFArrayGetCount(mNamedParams)) return nullptr;
    return static_cast<CFStringRef>(CFArrayGetValueAtIndex(mNamedParams, inIndex));
}

int CAAUParameter::IndexOfName(CFStringRef inName) const
{
    if (!mNamedParams || !inName) return -1;
    // When names repeat, the lowest index is returned.
    for (CFIndex i = 0; i < CFArrayGetCount(mNamedParams); ++i)
        if (CFStringCompare(inName, GetParamName(int(i)), kCFCompareCaseInsensitive) == kCFCompareEqualTo)
            return int(i);
    return -1;
}
