// A binding that can exchange the control's value as typed control data under a tag (a fraction as a
// double, an integer, a string) instead of only its 32-bit value, and that shows value names or numbers
// with a chosen count of digits in text controls.
#pragma once

#include "platform/auview/AUCarbonViewControl.h"

class AUCarbonViewEnhancedControl : public AUCarbonViewControl {
public:
    AUCarbonViewEnhancedControl(AUCarbonViewBase* inOwnerView, AUParameterListenerRef inListener, ControlType inType,
                                const CAAUParameter& inParameter, ControlRef inControl, short inPart, UInt32 inTag,
                                int inDigits);

    void ParameterToControl(Float32 inValue) override;
    void SetValueFract(double inValue) override;
    double GetValueFract() override;
    void SetTextValue(CFStringRef inString) override;
    CFStringRef GetTextValue() override;
    void SetValue(long inValue) override;
    long GetValue() override;

    short GetPart() const { return mPart; }
    UInt32 GetDataTag() const { return mDataTag; }
    int GetDigits() const { return mDigits; }

private:
    short mPart;
    UInt32 mDataTag;
    int mDigits;
};
