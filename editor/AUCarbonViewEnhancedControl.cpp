// Typed control-data exchange and formatted text for the editor's bindings.
#include "editor/AUCarbonViewEnhancedControl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "controls/TTransparentEditText.h"
#include "controls/TViewNoCompositingCompatible.h"
#include "editor/CAUCarbonViewNib.h"

// Carries one parameter's value to and from one control. With a zero data tag the value travels
// through the base class; otherwise it is typed control data under that tag and part. A text
// binding given no tag takes the edit-text string tag, so SetTextValue and GetTextValue have a tag
// to use. Parameter changes enter at ParameterToControl, and user input returns through
// ControlToParameter or TextToParameter. PositionOf and ValueAt must stay inverses, because one
// places the control and the other reads it.
AUCarbonViewEnhancedControl::AUCarbonViewEnhancedControl(AUCarbonViewBase* inOwnerView, AUParameterListenerRef inListener,
                                                         ControlType inType, const CAAUParameter& inParameter,
                                                         ControlRef inControl, short inPart, UInt32 inTag, int inDigits)
    : AUCarbonViewControl(inOwnerView, inListener, inType, inParameter, inControl),
      mPart(inPart),
      mDataTag(inType == kTypeText && inTag == 0 ? UInt32(kControlEditTextCFStringTag) : inTag),
      mDigits(inDigits)
{
}

bool AUCarbonViewEnhancedControl::Logarithmic() const
{
    auto* view = dynamic_cast<CAUCarbonViewNib*>(mOwnerView);
    // Both bounds must be positive for a ratio scale, and unequal, since log(hi / lo) is a divisor
    // in PositionOf. The view is asked last, once the range qualifies.
    return view && mParam.GetMinValue() > 0 && mParam.GetMaxValue() > mParam.GetMinValue() &&
           view->IsLogarithmic(mParam);
}

double AUCarbonViewEnhancedControl::PositionOf(Float32 inValue) const
{
    if (!Logarithmic()) return AUParameterValueToLinear(inValue, &mParam);
    const double lo = mParam.GetMinValue(), hi = mParam.GetMaxValue();
    // Clamping keeps the result within 0 to 1. For a range of 20 to 20000, 632.46 gives log(31.6)
    // / log(1000), about 0.5.
    const double v = std::clamp(double(inValue), lo, hi);
    return std::log(v / lo) / std::log(hi / lo);
}

Float32 AUCarbonViewEnhancedControl::ValueAt(double inPosition) const
{
    if (!Logarithmic()) return AUParameterValueFromLinear(Float32(inPosition), &mParam);
    const double lo = mParam.GetMinValue(), hi = mParam.GetMaxValue();
    // The reverse of PositionOf: position 0.5 in 20 to 20000 gives 20 * 1000^0.5, about 632.46.
    return mParam.Clamp(Float32(lo * std::pow(hi / lo, std::clamp(inPosition, 0.0, 1.0))));
}

void AUCarbonViewEnhancedControl::Bind()
{
    AUCarbonViewControl::Bind();
    // The value a double-click returns the control to, on the control's own scale.
    const SInt32 minimum = GetControl32BitMinimum(mControl), maximum = GetControl32BitMaximum(mControl);
    SInt32 home = 0;
    // Tagged and text bindings are left out: the home value is an integer on the control's 32-bit
    // scale, which they do not use.
    if (mDataTag != 0 || mType == kTypeText) return;
    if (mType == kTypeContinuous)
        home = SInt32(std::llround(double(minimum) + PositionOf(mParam.GetDefaultValue()) * (double(maximum) - double(minimum))));
    else
        home = SInt32(std::lround(mParam.GetDefaultValue()));
    SetControlData(mControl, 0, TViewNoCompositingCompatible::kDefaultValueTag, sizeof home, &home);
}

void AUCarbonViewEnhancedControl::ParameterToControl(Float32 inValue)
{
    if (mType == kTypeContinuous && Logarithmic()) {
        // A counter rather than a flag, so that nested updates work; while it is raised,
        // ControlToParameter does not take its own logarithmic path.
        ++mInControlInitialization;
        SetValueFract(PositionOf(inValue));
        --mInControlInitialization;
        return;
    }
    if (mType != kTypeText) {
        AUCarbonViewControl::ParameterToControl(inValue);
        return;
    }
    ++mInControlInitialization;
    if (mParam.GetNumIndexedValues() != 0 && mParam.ValuesHaveStrings()) {
        // Adding 0.5 before truncation rounds to the nearest index: with minimum 1, value 3 gives
        // 2.5 and so index 2. TextToParameter adds the minimum back.
        const int index = int(std::trunc(inValue - mParam.GetMinValue() + 0.5f));
        SetTextValue(mParam.GetParamName(index));
    } else {
        auto* view = dynamic_cast<CAUCarbonViewNib*>(mOwnerView);
        char digits[64];
        const std::string text = view ? view->FormatParameterValue(mParam, inValue, mDigits)
                                      : AUParameterFormatValue(inValue, &mParam, digits, UInt32(mDigits));
        CFStringRef string = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
        SetTextValue(string);
        // CFRelease must not be given null, which the creation returns when the text is not valid
        // UTF-8.
        if (string) CFRelease(string);
    }
    --mInControlInitialization;
}

void AUCarbonViewEnhancedControl::ControlToParameter()
{
    if (mInControlInitialization || mType != kTypeContinuous || !Logarithmic()) {
        AUCarbonViewControl::ControlToParameter();
        return;
    }
    mParam.SetValue(mListener, this, ValueAt(GetValueFract()));
}

bool AUCarbonViewEnhancedControl::TextToParameter()
{
    auto* view = dynamic_cast<CAUCarbonViewNib*>(mOwnerView);
    if (!view || mType != kTypeText) return AUCarbonViewControl::TextToParameter();
    CFStringRef string = GetTextValue();
    const std::string text = string ? KCFStringToUTF8(string) : std::string();
    if (string) CFRelease(string);
    Float32 value = mParam.GetValue();
    CAUCarbonViewNib::TextReading reading = CAUCarbonViewNib::TextReading::kRefused;
    // Value names are tried before numbers, so a name made of digits wins over its numeric
    // reading.
    if (string && mParam.ValuesHaveStrings()) {
        KCFHolder<CFStringRef> typed(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
        if (const int index = typed ? mParam.IndexOfName(typed) : -1; index >= 0) {
            value = Float32(index) + mParam.GetMinValue();
            reading = CAUCarbonViewNib::TextReading::kTaken;
        }
    }
    if (reading == CAUCarbonViewNib::TextReading::kRefused) reading = view->ReadParameterText(mParam, text, value);
    const bool taken = reading != CAUCarbonViewNib::TextReading::kRefused;
    if (taken) mParam.SetValue(mListener, this, value);
    // The field is rewritten in either case: with the accepted value in standard form, or with the
    // parameter's current value when the input was refused.
    ParameterToControl(taken ? value : mParam.GetValue());
    // A clamped value is marked too, although it was set. In a range of 0 to 100, typing 150 sets
    // 100, marks the field and still returns true.
    const uint8_t refused = reading != CAUCarbonViewNib::TextReading::kTaken ? 1 : 0;
    SetControlData(mControl, mPart, TTransparentEditText::kInputRefusedTag, sizeof refused, &refused);
    return taken;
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
    // A failed read leaves this at 0, which is then the position returned.
    double value = 0;
    GetControlData(mControl, mPart, mDataTag, sizeof value, &value, nullptr);
    return value;
}

void AUCarbonViewEnhancedControl::SetTextValue(CFStringRef inString)
{
    SetControlData(mControl, mPart, mDataTag, sizeof inString, &inString);
    Draw1Control(mControl);
}

// The caller releases the string, as TextToParameter does; null means that the control gave none.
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
    // The tagged data is four bytes wide, so the value is narrowed first; long may be wider.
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
