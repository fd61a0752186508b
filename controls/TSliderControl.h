// The image-skinned linear fader: a track image stretched over the view and a thumb image sliding along it.
// Taller than wide is vertical; an image drawn for the other direction is turned a quarter. Control and
// Option give fine steps, and an optional detent holds the value until the pointer has moved 15 points.
#pragma once

#include "controls/ControlKinds.h"
#include "controls/TViewNoCompositingCompatible.h"

class TSliderControl : public TViewNoCompositingCompatible {
public:
    static constexpr const char* kClassSuffix = "slider";
    static constexpr OSType kUseDetentTag = FourCC("UDet");
    static constexpr OSType kDetentValueTag = FourCC("CDet");
    static constexpr OSType kDetentRangeTag = FourCC("RDet");
    static constexpr float kDetentEscape = 15;

    OSStatus Initialize(TCarbonEvent& inEvent) override;
    ControlKind GetKind() override { return ToolkitKind(kKindSlider); }
    UInt32 GetBehaviors() override
    {
        return TViewNoCompositingCompatible::GetBehaviors() | kControlSupportsEmbedding | kControlHasSpecialBackground;
    }
    void TitleChanged() override;
    void ValueChanged() override { Invalidate(); }
    OSStatus GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr) override;
    OSStatus SetData(OSType inTag, ControlPartCode inPart, Size inSize, const void* inPtr) override;
    void DrawStaticBackground(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    OSStatus StartTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    OSStatus StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    OSStatus MouseWheelMoved(SInt32 inDelta, UInt32 inModifiers) override { return StepValueByWheel(inDelta, inModifiers); }
    bool UseNonblockingTracking() override { return true; }
    virtual float ScaleX();
    virtual float ScaleY();

    // 1 (vertical) when the rectangle is taller than wide, else 0 (a square is horizontal).
    static int OrientationForRect(const HIRect& inRect) { return inRect.size.height > inRect.size.width ? 1 : 0; }
    HIRect ScaledThumbBounds();

    bool IsVertical() const { return OrientationForRect(Bounds()) == 1; }
    bool IsRotated() const { return OrientationForRect(Bounds()) != mTrackOrientation; }
    // The absolute fraction of the travel at a view-local point (0 at the minimum end).
    float TrackingFraction(const HIPoint& inPoint);
    CGImageRef GetThumbImage() const { return mThumbImage; }
    CGImageRef GetTrackImage() const { return mTrackImage; }
    float GetCrossOffset() const { return mCrossOffset; }
    float GetLeadingInset() const { return mLeadingInset; }
    float GetTrailingInset() const { return mTrailingInset; }
    float GetDetentTravel() const { return mDetentTravel; }

protected:
    friend class TViewNoCompositingCompatible;
    explicit TSliderControl(HIViewRef inControl) : TViewNoCompositingCompatible(inControl) {}
    ~TSliderControl() override;

    // The thumb's footprint as drawn (the scaled thumb, its sides exchanged when the slider is turned).
    HIRect ThumbFootprint();
    float AlongAxis(const HIRect& inRect) const { return IsVertical() ? inRect.size.height : inRect.size.width; }
    // One drag step shared with the meters: the detent, the fine modes (Control or Option alone: the
    // relative fraction times inSteps over 50 or 10) and the absolute mapping (inFraction × inSteps + the
    // minimum); the step start moves only when the value changes.
    OSStatus DragStep(TCarbonEvent& inEvent, HIPoint& ioLast, float inAbsoluteFraction, float inTravel,
                      float inSteps);
    void SetValueIfChanged(SInt32 inValue)
    {
        if (inValue != GetValue()) SetValue(inValue);
    }

    CGImageRef mThumbImage = nullptr;
    CGImageRef mTrackImage = nullptr;
    float mCrossOffset = 0;
    float mLeadingInset = 0;
    float mTrailingInset = 0;
    SInt32 mTrackOrientation = 1;
    SInt32 mUseDetent = 0;
    SInt32 mDetentValue = 0;
    SInt32 mDetentRange = 100;
    float mDetentTravel = 0;
};
