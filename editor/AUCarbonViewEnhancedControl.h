// A binding that can exchange the control's value as typed control data under a tag (a fraction as a
// double, an integer, a string) instead of only its 32-bit value, and that shows value names or numbers
// with a chosen count of digits in text controls. The editor view it belongs to says how values read as
// text and which parameters move by ratios; a text field is marked when typed input was not taken as typed,
// and a bound control is told the value a double-click returns it to.
#pragma once

#include "platform/auview/AUCarbonViewControl.h"

class AUCarbonViewEnhancedControl : public AUCarbonViewControl {
public:
    AUCarbonViewEnhancedControl(AUCarbonViewBase* inOwnerView, AUParameterListenerRef inListener, ControlType inType,
                                const CAAUParameter& inParameter, ControlRef inControl, short inPart, UInt32 inTag,
                                int inDigits);

    void Bind() override;
    void ParameterToControl(Float32 inValue) override;
    void ControlToParameter() override;
    bool TextToParameter() override;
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
    // The parameter's position 0..1 as the control shows it (by ratios when logarithmic), and back.
    double PositionOf(Float32 inValue) const;
    Float32 ValueAt(double inPosition) const;
    bool Logarithmic() const;

    short mPart;
    UInt32 mDataTag;
    int mDigits;
};
