// One parameter of an edited unit as the editor sees it: the host API's parameter address with the
// parameter's information (range, default, flags, unit) and its value names cached at construction.
#pragma once

#include "platform/au/AudioUnitHost.h"

class CAAUParameter : public AudioUnitParameter {
public:
    CAAUParameter();
    CAAUParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement);
    CAAUParameter(const CAAUParameter& inOther);
    CAAUParameter& operator=(const CAAUParameter& inOther);
    ~CAAUParameter();

    // The unit's current value (0 when it cannot be read).
    Float32 GetValue() const;
    // Sets the value through the host, notifying every listener but the sender's registration.
    void SetValue(AUParameterListenerRef inSender, void* inSendingObject, Float32 inValue) const;

    const AudioUnitParameterInfo& ParamInfo() const { return mInfo; }
    bool IsValid() const { return mValid; }
    Float32 GetMinValue() const { return mInfo.minValue; }
    Float32 GetMaxValue() const { return mInfo.maxValue; }
    Float32 GetDefaultValue() const { return mInfo.defaultValue; }
    UInt32 GetFlags() const { return mInfo.flags; }
    // Indexed values: the number of value names when the unit has them, else max - min + 1, for the
    // indexed and MIDI units; 0 for every other unit.
    int GetNumIndexedValues() const { return mNumIndexedValues; }
    bool HasNamedParams() const { return mNamedParams != nullptr; }
    bool ValuesHaveStrings() const { return mNamedParams != nullptr; }
    // The name of value index inIndex (borrowed), or null outside the names.
    CFStringRef GetParamName(int inIndex) const;
    // The index of the value name equal to inName (ignoring case), or -1.
    int IndexOfName(CFStringRef inName) const;
    CFStringRef GetName() const { return mInfo.cfNameString; }
    Float32 Clamp(Float32 inValue) const;

private:
    void Load();
    void Release();

    AudioUnitParameterInfo mInfo{};
    CFArrayRef mNamedParams = nullptr;
    int mNumIndexedValues = 0;
    bool mValid = false;
};
