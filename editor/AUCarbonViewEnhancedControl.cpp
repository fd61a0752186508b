// Typed control-data exchange and formatted text for the editor's bindings.
#include "editor/AUCarbonViewEnhancedControl.h"

#include <cmath>

AUCarbonViewEnhancedControl::AUCarbonViewEnhancedControl(AUCarbonViewBase* inOwnerView, AUParameterListenerRef inListener,
                                                         ControlType inType, const CAAUParameter& inParameter,
                                                         ControlRef inControl, short inPart, UInt32 inTag, int inDigits)
    : AUCarbonViewControl(inOwnerView, inListener, inType, inParameter, inControl),
      mPart(inPart),
      mDataTag(inType == kTypeText && inTag == 0 ? UInt32(kControlEditTextCFStringTag) : inTag),
      mDigits(inDigits)
{
}

void AUCarbonViewEnhancedControl::ParameterToControl(Float32 inValue)
{
    if (mType != kTypeText) {
        AUCarbonViewControl::ParameterToControl(inValue);
        return;
    }
    ++mInControlInitialization;
    if (mParam.GetNumIndexedValues() != 0 && mParam.ValuesHaveStrings()) {
        const int index = int(std::trunc(inValue - mParam.GetMinValue() + 0.5f));
        SetTextValue(mParam.GetParamName(index));
    } else {
        char text[64];
        AUParameterFormatValue(inValue, &mParam, text, UInt32(mDigits));
        CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
        SetTextValue(string);
        if (string) CFRelease(string);
    }
    --mInControlInitialization;
}

void AUCarbonViewEnhancedControl::SetValueFract(double inValue)
{
    if (!mDataTag) {
        AUCarbonViewControl::SetValueFract(inValue);
        return;
    }
    SetControlData(mControl, mPart, mDataTag, sizeof inValue, &inValue);
}

double AUCarbonViewEnhancedControl::GetValueFract()
{
    if (!mDataTag) return AUCarbonViewControl::GetValueFract();
    double value = 0;
    GetControlData(mControl, mPart, mDataTag, sizeof value, &value, nullptr);
    return value;
}

void AUCarbonViewEnhancedControl::SetTextValue(CFStringRef inString)
{
    SetControlData(mControl, mPart, mDataTag, sizeof inString, &inString);
    Draw1Control(mControl);
}

CFStringRef AUCarbonViewEnhancedControl::GetTextValue()
{
    CFStringRef string = nullptr;
    if (GetControlData(mControl, mPart, mDataTag, sizeof string, &string, nullptr) != noErr) return nullptr;
    return string;
}

void AUCarbonViewEnhancedControl::SetValue(long inValue)
{
    if (!mDataTag) {
        AUCarbonViewControl::SetValue(inValue);
        return;
    }
    SInt32 value = SInt32(inValue);
    SetControlData(mControl, mPart, mDataTag, sizeof value, &value);
}

long AUCarbonViewEnhancedControl::GetValue()
{
    if (!mDataTag) return AUCarbonViewControl::GetValue();
    SInt32 value = 0;
    GetControlData(mControl, mPart, mDataTag, sizeof value, &value, nullptr);
    return value;
}
