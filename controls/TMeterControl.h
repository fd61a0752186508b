// The bar meter: the slider's track is the unlit bar, its thumb image the lit bar, revealed from the low
// end over a length proportional to the value; a click or drag along the bar sets the value.
#pragma once

#include "controls/TSliderControl.h"

class TMeterControl : public TSliderControl {
public:
    static constexpr const char* kClassSuffix = "meter";

    void CompatibleDraw(RgnHandle inLimitRgn, CGContextRef inContext, bool inCompositing) override;
    OSStatus StartTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    OSStatus StillTracking(TCarbonEvent& inEvent, HIPoint& ioFrom) override;
    float ScaleY() override;

    // Where the bar lies in the view and how it is drawn there.
    struct BarGeometry {
        HIRect footprint;  // the bar as drawn, view coordinates
        HIRect image;      // the scaled bar before it is turned
        float turn;        // radians: 0, a quarter (a tall bar in a horizontal meter) or minus a quarter
        float length;      // the footprint's along-axis length
        float travel;      // the lit travel: the length less the scaled insets
    };
    BarGeometry GetBarGeometry();
    // The absolute fraction along the bar at a view-local point.
    float BarFraction(const HIPoint& inPoint);

protected:
    friend class TViewNoCompositingCompatible;
    explicit TMeterControl(HIViewRef inControl) : TSliderControl(inControl) {}
    ~TMeterControl() override = default;

    // Draws the bar clipped to the part of the footprint that starts inFrom and runs inLength from the low end.
    void DrawLit(CGContextRef inContext, const BarGeometry& inBar, float inFrom, float inLength);
    float ValueSteps() const { return RangeOf(GetMinimum(), GetMaximum()) + 1; }
};
