// The two-dimensional pad: a background image fills the view and a handle marks a point whose horizontal
// and vertical positions are two fractions between 0 and 1, carried as control data ('posY' horizontal,
// 'posX' vertical). Each movement flips the control value between 0 and 1 so that observers hear of it.
#pragma once

#include "controls/ControlKinds.h"
#include "controls/TViewNoCompositingCompatible.h"

class TXYControl : public TViewNoCompositingCompatible {
public:
    static constexpr const char* kClassSuffix = "xy";
    static constexpr OSType kVerticalTag = FourCC("posX");
    static constexpr OSType kHorizontalTag = FourCC("posY");

    OSStatus Initialize(TCarbonEvent& inEvent) override;
    ControlKind GetKind() override { return ToolkitKind(kKindXYPad); }
    void TitleChanged() override;
    void ValueChanged() override { Invalidate(); }
    OSStatus GetData(OSType inTag, ControlPartCode inPart, Size inSize, Size* outSize, void* inPtr) override;
    OSStatus SetData(OSType inTag, ControlPartCode inPart, Size inSize, const void* inPtr) override;
    void DrawStaticBackground(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    OSStatus StartTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    OSStatus StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    bool UseNonblockingTracking() override { return true; }

    double GetXFraction() const { return mXFraction; }
    double GetYFraction() const { return mYFraction; }
    // Where the handle image of w × h is drawn for the current fractions: its centre travels over the pad
    // less half the handle on every side, so that it is always drawn whole.
    HIRect HandleRect(float inWidth, float inHeight) const;
    // The fractions a view-local point stands for, over that same travel (unclamped).
    void FractionsForPoint(const HIPoint& inPoint, double& outX, double& outY) const;

protected:
    friend class TViewNoCompositingCompatible;
    explicit TXYControl(HIViewRef inControl) : TViewNoCompositingCompatible(inControl) {}
    ~TXYControl() override;

private:
    void FlipValue() { SetValue(GetValue() == 0 ? 1 : 0); }
    HISize HandleSize() const;
    void Redraw();

    CGImageRef mBackImage = nullptr;
    CGImageRef mHandleImage = nullptr;
    double mXFraction = 0.0;
    double mYFraction = 0.0;
};
