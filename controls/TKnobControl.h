// The rotary knob: a fixed back image and a knob image that turns with the value between a start and an
// end angle; dragging right or up turns it, Option, Shift and Control give finer steps, the wheel steps it
// and a double-click returns it to its default.
#pragma once

#include "controls/ControlKinds.h"
#include "controls/TViewNoCompositingCompatible.h"

class TKnobControl : public TViewNoCompositingCompatible {
public:
    static constexpr const char* kClassSuffix = "knob";

    ControlKind GetKind() override { return ToolkitKind(kKindKnob); }
    OSStatus Initialize(TCarbonEvent& inEvent) override;
    void TitleChanged() override;
    void ValueChanged() override;
    void DrawStaticBackground(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    OSStatus StartTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    OSStatus StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    OSStatus MouseWheelMoved(SInt32 inDelta, UInt32 inModifiers) override { return StepValueByWheel(inDelta, inModifiers); }
    bool UseNonblockingTracking() override { return true; }

    // The value a drag of (dx, dy) points leads to from inValue, clamped to the range.
    static SInt32 DragValue(SInt32 inValue, SInt32 inMinimum, SInt32 inMaximum, float inDX, float inDY,
                            UInt32 inModifiers);
    // The angle in degrees the knob image turns to at a value; a range of one value stands at the start.
    static float AngleForValue(SInt32 inValue, SInt32 inMinimum, SInt32 inMaximum, float inStart, float inEnd);

    float GetStartAngle() const { return mStartAngle; }
    float GetEndAngle() const { return mEndAngle; }
    float GetCenterOffsetX() const { return mCenterOffsetX; }
    float GetCenterOffsetY() const { return mCenterOffsetY; }
    CGImageRef GetKnobImage() const { return mKnobImage; }
    CGImageRef GetBackImage() const { return mBackImage; }

protected:
    friend class TViewNoCompositingCompatible;
    explicit TKnobControl(HIViewRef inControl) : TViewNoCompositingCompatible(inControl) {}
    ~TKnobControl() override;

private:
    CGImageRef mKnobImage = nullptr;
    CGImageRef mBackImage = nullptr;
    float mCenterOffsetX = 0;
    float mCenterOffsetY = 0;
    float mStartAngle = -135;
    float mEndAngle = 135;
};
